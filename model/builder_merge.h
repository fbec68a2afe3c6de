// Appending the events of one builder to another with their ids translated:
// how files read apart, each into a builder of its own, join one story. For
// the loader's parallel load; the model's own interface is story_model.h.
#pragma once

#include <cstdint>
#include <span>

#include "model/story_model.h"

namespace plotweave::model {

// How the ids of one builder become those of another: aspect a becomes
// aspects[a], and value v of aspect a becomes values[value_starts[a] + v].
// The receiving builder had `aspect_count` aspects when the translation was made.
struct IdTranslation {
  std::span<const std::uint32_t> aspects;
  std::span<const std::uint32_t> value_starts;
  std::span<const std::uint32_t> values;
  std::size_t aspect_count = 0;
};
// A translated value that no entry may hold.
inline constexpr std::uint32_t kNoValue = 0xFFFFFFFFU;

// The events of a builder taken out of it and rewritten in another's ids.
class TranslatedEvents {
 public:
  [[nodiscard]] std::size_t event_count() const { return store_.event_count(); }

 private:
  friend struct detail::BuilderAccess;
  detail::AlternativeStore store_;
};

// The appending in two steps, so that the translation, the part that reads
// every entry, runs on any thread while the receiving builder takes aspects
// or other events: translate_events takes `from`'s events and rewrites
// their ids in place, touching nothing of the receiver; append_events then
// adds them after `to`'s events (a copy of each list with its positions
// moved) and frees them. `from` checked each alternative when it took it,
// and a translation that is one-to-one on the ids the entries hold keeps
// every one valid, so none is checked again. An entry whose aspect
// translates to one at or beyond translation.aspect_count, or whose value
// translates to kNoValue, stops the program.
[[nodiscard]] TranslatedEvents translate_events(StoryBuilder&& from,
                                                const IdTranslation& translation);
void append_events(StoryBuilder& to, TranslatedEvents events);

// Appending without copying on one thread: room is reserved for the events
// of several builders at once, each builder's events are written,
// translated, into their part of it on any thread, and the lists then adopt
// them in order. An extent counts entries, alternatives and events: the
// lengths of a builder's lists, or a place in them.
struct Extent {
  std::uint64_t entries = 0;
  std::uint64_t alternatives = 0;
  std::uint64_t events = 0;

  [[nodiscard]] bool within(const Extent& room) const {
    return entries <= room.entries && alternatives <= room.alternatives && events <= room.events;
  }
  friend Extent operator+(const Extent& a, const Extent& b) {
    return {a.entries + b.entries, a.alternatives + b.alternatives, a.events + b.events};
  }
  friend bool operator==(const Extent&, const Extent&) = default;
};
// The lengths of `builder`'s lists, and what they can hold without moving.
[[nodiscard]] Extent extent(const StoryBuilder& builder);
[[nodiscard]] Extent room(const StoryBuilder& builder);
// Makes room for lists of these lengths; the lists may move.
void reserve(StoryBuilder& builder, const Extent& room);
// Writes the events of `from`, their ids translated, at `at` in the room
// beyond `to`'s lists, which keep their lengths: `at` must be at or beyond
// their ends when the events are adopted, and `at` + extent(from) within
// the room (else the program stops, as it does on the ids that
// translate_events refuses). Reads nothing of `to` but where its lists are,
// so it may run on any thread while nothing moves them: while the events
// before `at` are appended or adopted.
void write_in_room(StoryBuilder& to, const StoryBuilder& from, const IdTranslation& translation,
                   const Extent& at);
// Lengthens `to`'s lists up to `end` over events written in the room, all of
// them from the lists' ends on, as add_event would have added them.
void adopt_room(StoryBuilder& to, const Extent& end);

}  // namespace plotweave::model
