// Helpers shared by the model's tests: readable printing of entries and a
// complete copy of everything a finished model and its relations show to
// their readers.
#pragma once

#include <ostream>
#include <span>
#include <vector>

#include "model/relations.h"
#include "model/story_model.h"

namespace plotweave::model {

inline void PrintTo(const Entry& entry, std::ostream* out) {
  *out << "{aspect " << entry.aspect << ": " << entry.from << " > " << entry.to << "}";
}

namespace testing_support {

inline std::vector<EventId> to_vector(EventIdList ids) { return {ids.begin(), ids.end()}; }

// Everything a reader can see of a model, by id.
struct Snapshot {
  std::vector<std::vector<EventId>> mentioned_by;
  std::vector<std::vector<EventId>> changed_by;
  std::vector<std::vector<EventId>> affected;
  std::vector<std::vector<std::vector<Entry>>> alternatives;

  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

inline Snapshot snapshot(const StoryModel& model, const Relations& relations) {
  Snapshot result;
  for (AspectId id = 0; id < model.aspect_count(); ++id) {
    result.mentioned_by.push_back(to_vector(relations.mentioned_by(id)));
    result.changed_by.push_back(to_vector(relations.changed_by(id)));
  }
  for (EventId id = 0; id < model.event_count(); ++id) {
    const Event event = model.event(id);
    result.affected.push_back(relations.affected(id));
    auto& alternatives = result.alternatives.emplace_back();
    for (const Alternative& alternative : event.alternatives()) {
      alternatives.emplace_back(alternative.begin(), alternative.end());
    }
  }
  return result;
}

inline Snapshot snapshot(const StoryModel& model) { return snapshot(model, Relations(model)); }

}  // namespace testing_support
}  // namespace plotweave::model
