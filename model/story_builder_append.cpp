// Appending the events of one builder to another with their ids translated:
// how files read apart join one story. The translation reads and rewrites
// every entry, so it is kept apart from the append, which only copies.
#include <algorithm>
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
  if (room() == Extent{}) {
    // Nothing here yet, nor room reserved: the lists themselves.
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

void StoryBuilder::reserve(const Extent& room) {
  store_.entries.reserve(room.entries);
  store_.alternative_ends.reserve(room.alternatives);
  store_.event_starts.reserve(room.events);
}

void StoryBuilder::write_in_room(const StoryBuilder& other, const IdTranslation& translation,
                                 const Extent& at) {
  const detail::AlternativeStore& from = other.store_;
  const Extent end = at + other.extent();
  (void)support::to_stored(end.events, "events");
  (void)support::to_stored(end.alternatives, "alternatives");
  (void)support::to_stored(end.entries, "entries");
  // Not checked against the lists' lengths, which may meanwhile grow on
  // another thread; adopt_room checks that they only grow.
  if (!end.within(room())) support::fatal("events written outside the room of the model");
  StoredEntry* const entries = store_.entries.data() + at.entries;
  std::copy(from.entries.begin(), from.entries.end(), entries);
  translate_entries({entries, from.entries.size()}, translation);
  const auto entry_base = static_cast<std::uint32_t>(at.entries);
  std::uint32_t* const ends = store_.alternative_ends.data() + at.alternatives;
  for (std::size_t i = 0; i < from.alternative_ends.size(); ++i) {
    ends[i] = from.alternative_ends[i] + entry_base;
  }
  const auto alternative_base = static_cast<std::uint32_t>(at.alternatives);
  std::uint32_t* const starts = store_.event_starts.data() + at.events;
  for (std::size_t i = 0; i < from.event_starts.size(); ++i) {
    starts[i] = from.event_starts[i] + alternative_base;
  }
}

void StoryBuilder::adopt_room(const Extent& end) {
  if (!extent().within(end) || !end.within(room())) {
    support::fatal("events adopted outside the room of the model");
  }
  store_.entries.adopt_room(end.entries);
  store_.alternative_ends.adopt_room(end.alternatives);
  store_.event_starts.adopt_room(end.events);
  // The newest event is another one now; its index starts empty.
  compatibility_.clear();
}

void StoryBuilder::append_checked(const StoryBuilder& other, const IdTranslation& translation) {
  StoryBuilder copy;
  copy.store_ = other.store_;
  append(translate(std::move(copy), translation));
}

}  // namespace plotweave::model
