// A story's end of loading.
#include "loader/story.h"

#include <string>
#include <utility>

#include "support/fatal.h"

namespace plotweave::loader {

// Both counts are compared before anything is moved, while the tables are still whole. Position is
// the id in the name tables, so a missing or extra entry would give events or aspects the wrong
// names; a mismatch stops the program instead.
Story StoryDraft::finish() && {
  support::require(event_names.size() == model.event_count(),
                   "the event-name table and the model disagree on the number of events");
  support::require(names.aspect_count() == model.aspect_count(),
                   "the name table and the model disagree on the number of aspects");
  Story story;
  story.model_ = std::move(model).finish();
  story.event_names_ = std::move(event_names);
  story.name_tree_ = std::move(name_segments);
  story.names_ = std::move(names).finish();
  story.sources_ = std::move(sources);
  return story;
}

// Kept out of event_node(), which calls it only for an id past the table's end.
void Story::unknown_event(model::EventId id) const {
  support::fatal("event " + std::to_string(id) + " is not in the event-name table of " +
                 std::to_string(event_names_.size()) + " events");
}

}  // namespace plotweave::loader
