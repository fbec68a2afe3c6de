// Appending the events of one builder to another with their ids translated:
// how files read apart join one story. The translation reads and rewrites
// every entry, so it is kept apart from the append, which only copies.
#include <cstdint>
#include <utility>

#include "model/story_model.h"
#include "support/fatal.h"
#include "support/stored_id.h"

namespace plotweave::model {

namespace {

// Rewrites `entries` from the ids of the builder they were made in to those
// of `translation`.
void translate_entries(std::span<StoredEntry> entries,
                       const StoryBuilder::IdTranslation& translation) {
  for (StoredEntry& entry : entries) {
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
    if (value_from == StoryBuilder::kNoValue || value_to == StoryBuilder::kNoValue) {
      support::fatal("an entry holds a value that has no counterpart");
    }
    entry = StoredEntry{.aspect = aspect, .from = value_from, .to = value_to};
  }
}

// Appends `from` to `to` with `base` added to each.
void append_moved(support::PodVector<std::uint32_t>& to,
                  const support::PodVector<std::uint32_t>& from, std::uint32_t base) {
  const std::size_t first = to.size();
  to.resize(first + from.size());
  std::uint32_t* out = to.data() + first;
  const std::uint32_t* in = from.data();
  for (std::size_t i = 0; i < from.size(); ++i) out[i] = in[i] + base;
}

}  // namespace

StoryBuilder::TranslatedEvents StoryBuilder::translate(StoryBuilder&& other,
                                                       const IdTranslation& translation) {
  TranslatedEvents events;
  events.store_ = std::move(other.store_);
  other.store_ = detail::AlternativeStore{};
  other.compatibility_.clear();
  translate_entries({events.store_.entries.data(), events.store_.entries.size()}, translation);
  return events;
}

void StoryBuilder::append(TranslatedEvents events) {
  const detail::AlternativeStore& from = events.store_;
  const std::uint64_t entry_base = store_.entries.size();
  const std::uint64_t alternative_base = store_.alternative_count();
  (void)support::to_stored(store_.event_count() + from.event_count(), "events");
  (void)support::to_stored(alternative_base + from.alternative_count(), "alternatives");
  (void)support::to_stored(entry_base + from.entries.size(), "entries");
  if (store_.event_count() == 0 && entry_base == 0 && alternative_base == 0) {
    store_ = std::move(events.store_);
  } else {
    store_.entries.append(from.entries.data(), from.entries.size());
    append_moved(store_.alternative_ends, from.alternative_ends,
                 static_cast<std::uint32_t>(entry_base));
    append_moved(store_.event_starts, from.event_starts,
                 static_cast<std::uint32_t>(alternative_base));
  }
  // The newest event is another one now; its index starts empty.
  compatibility_.clear();
}

void StoryBuilder::append_checked(const StoryBuilder& other, const IdTranslation& translation) {
  StoryBuilder copy;
  copy.store_ = other.store_;
  append(translate(std::move(copy), translation));
}

}  // namespace plotweave::model
