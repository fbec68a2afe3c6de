// A story's end of loading, and its lookups by name once loaded.
#include "loader/story.h"

#include <string>
#include <utility>

#include "support/fatal.h"

namespace plotweave::loader {

std::optional<model::ValueId> Story::find_value(model::AspectId aspect,
                                                std::string_view name) const {
  if (aspect >= aspects.size()) {
    support::fatal("aspect " + std::to_string(aspect) + " is not in the aspect table of " +
                   std::to_string(aspects.size()) + " aspects");
  }
  return names.find_value(aspect, name);
}

Story StoryDraft::finish() && {
  names.complete(aspects);
  return Story{.model = std::move(model).finish(),
               .event_names = std::move(event_names),
               .aspects = std::move(aspects),
               .name_segments = std::move(name_segments),
               .names = std::move(names),
               .sources = std::move(sources)};
}

}  // namespace plotweave::loader
