// Appending the events of one builder to another with their ids translated:
// how files read apart join one story. The translation reads and rewrites
// every entry, so it is kept apart from the append, which only copies.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "model/builder_merge.h"
#include "support/fatal.h"
#include "support/stored_id.h"

namespace plotweave::model {

namespace detail {

// What the appending reaches of a builder and of translated events.
struct BuilderAccess {
  static AlternativeStore& store(StoryBuilder& builder) { return builder.store_; }
  static const AlternativeStore& store(const StoryBuilder& builder) { return builder.store_; }
  static AlternativeStore& store(TranslatedEvents& events) { return events.store_; }
  // The newest event is another one now; its index starts empty.
  static void new_newest_event(StoryBuilder& builder) { builder.compatibility_.clear(); }
};

}  // namespace detail

namespace {

using detail::BuilderAccess;

// Rewrites `entries` from the ids of the builder they were made in to those
// of `translation`.
void translate_entries(std::span<StoredEntry> entries, const IdTranslation& translation) {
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
    if (value_from == kNoValue || value_to == kNoValue) {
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

Extent extent(const StoryBuilder& builder) {
  const detail::AlternativeStore& store = BuilderAccess::store(builder);
  return {store.entries.size(), store.alternative_count(), store.event_count()};
}

Extent room(const StoryBuilder& builder) {
  const detail::AlternativeStore& store = BuilderAccess::store(builder);
  return {store.entries.capacity(), store.alternative_ends.capacity(),
          store.event_starts.capacity()};
}

TranslatedEvents translate_events(StoryBuilder&& from, const IdTranslation& translation) {
  TranslatedEvents events;
  detail::AlternativeStore& store = BuilderAccess::store(events);
  store = std::move(BuilderAccess::store(from));
  BuilderAccess::store(from) = detail::AlternativeStore{};
  BuilderAccess::new_newest_event(from);
  translate_entries({store.entries.data(), store.entries.size()}, translation);
  return events;
}

void append_events(StoryBuilder& to, TranslatedEvents events) {
  detail::AlternativeStore& store = BuilderAccess::store(to);
  detail::AlternativeStore& from = BuilderAccess::store(events);
  const std::uint64_t entry_base = store.entries.size();
  const std::uint64_t alternative_base = store.alternative_count();
  (void)support::to_stored(store.event_count() + from.event_count(), "events");
  (void)support::to_stored(alternative_base + from.alternative_count(), "alternatives");
  (void)support::to_stored(entry_base + from.entries.size(), "entries");
  if (room(to) == Extent{}) {
    // Nothing here yet, nor room reserved: the lists themselves.
    store = std::move(from);
  } else {
    store.entries.append(from.entries.data(), from.entries.size());
    append_moved(store.alternative_ends, from.alternative_ends,
                 static_cast<std::uint32_t>(entry_base));
    append_moved(store.event_starts, from.event_starts,
                 static_cast<std::uint32_t>(alternative_base));
  }
  BuilderAccess::new_newest_event(to);
}

void reserve(StoryBuilder& builder, const Extent& room) {
  detail::AlternativeStore& store = BuilderAccess::store(builder);
  store.entries.reserve(room.entries);
  store.alternative_ends.reserve(room.alternatives);
  store.event_starts.reserve(room.events);
}

void write_in_room(StoryBuilder& to, const StoryBuilder& from_builder,
                   const IdTranslation& translation, const Extent& at) {
  detail::AlternativeStore& store = BuilderAccess::store(to);
  const detail::AlternativeStore& from = BuilderAccess::store(from_builder);
  const Extent end = at + extent(from_builder);
  (void)support::to_stored(end.events, "events");
  (void)support::to_stored(end.alternatives, "alternatives");
  (void)support::to_stored(end.entries, "entries");
  // Not checked against the lists' lengths, which may meanwhile grow on
  // another thread; adopt_room checks that they only grow.
  if (!end.within(room(to))) support::fatal("events written outside the room of the model");
  StoredEntry* const entries = store.entries.data() + at.entries;
  std::copy(from.entries.begin(), from.entries.end(), entries);
  translate_entries({entries, from.entries.size()}, translation);
  const auto entry_base = static_cast<std::uint32_t>(at.entries);
  std::uint32_t* const ends = store.alternative_ends.data() + at.alternatives;
  for (std::size_t i = 0; i < from.alternative_ends.size(); ++i) {
    ends[i] = from.alternative_ends[i] + entry_base;
  }
  const auto alternative_base = static_cast<std::uint32_t>(at.alternatives);
  std::uint32_t* const starts = store.event_starts.data() + at.events;
  for (std::size_t i = 0; i < from.event_starts.size(); ++i) {
    starts[i] = from.event_starts[i] + alternative_base;
  }
}

void adopt_room(StoryBuilder& to, const Extent& end) {
  if (!extent(to).within(end) || !end.within(room(to))) {
    support::fatal("events adopted outside the room of the model");
  }
  detail::AlternativeStore& store = BuilderAccess::store(to);
  store.entries.adopt_room(end.entries);
  store.alternative_ends.adopt_room(end.alternatives);
  store.event_starts.adopt_room(end.events);
  BuilderAccess::new_newest_event(to);
}

}  // namespace plotweave::model
