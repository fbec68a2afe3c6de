// Appending the events of one builder to another with their ids translated:
// how files read apart join one story.
#include <cstdint>

#include "model/story_model.h"
#include "support/fatal.h"
#include "support/stored_id.h"

namespace plotweave::model {

void StoryBuilder::append_checked(const StoryBuilder& other, const IdTranslation& translation) {
  const detail::AlternativeStore& from = other.store_;
  const std::uint64_t entry_base = store_.entries.size();
  const std::uint64_t alternative_base = store_.alternative_count();
  (void)support::to_stored(store_.event_count() + from.event_count(), "events");
  (void)support::to_stored(alternative_base + from.alternative_count(), "alternatives");
  (void)support::to_stored(entry_base + from.entries.size(), "entries");

  const std::size_t first_entry = store_.entries.size();
  store_.entries.resize(first_entry + from.entries.size());
  StoredEntry* out = store_.entries.data() + first_entry;
  for (const StoredEntry& entry : from.entries.span()) {
    if (entry.aspect >= translation.aspects.size()) {
      support::fatal("aspect id that the model never handed out");
    }
    const std::uint32_t aspect = translation.aspects[entry.aspect];
    const std::uint32_t start = translation.value_starts[entry.aspect];
    const std::uint32_t value_from = translation.values[start + entry.from];
    const std::uint32_t value_to = translation.values[start + entry.to];
    if (aspect >= translation.aspect_count) {
      support::fatal("aspect id that the model never handed out");
    }
    if (value_from == kNoValue || value_to == kNoValue) {
      support::fatal("an entry holds a value that has no counterpart");
    }
    *out++ = StoredEntry{.aspect = aspect, .from = value_from, .to = value_to};
  }
  for (const std::uint32_t end : from.alternative_ends.span()) {
    store_.alternative_ends.push_back(static_cast<std::uint32_t>(entry_base + end));
  }
  for (const std::uint32_t start : from.event_starts.span()) {
    store_.event_starts.push_back(static_cast<std::uint32_t>(alternative_base + start));
  }
  // The newest event is another one now; its index starts empty.
  compatibility_.clear();
}

}  // namespace plotweave::model
