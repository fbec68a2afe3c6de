// The in-memory story model: aspects, events and their alternatives, known
// only by dense ids, together with the relations between aspects and events.
// It holds no names; the loader keeps those beside it.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "model/pod_vector.h"

namespace plotweave::model {

using AspectId = std::uint64_t;
using EventId = std::uint64_t;
// The position of a value's name in its aspect's value list; 0 is the default.
using ValueId = std::uint64_t;

// One condition of an alternative as the loader describes it: the aspect must
// have `from` before the event and has `to` after it (equal for a pure test).
struct Change {
  ValueId from = 0;
  ValueId to = 0;
  AspectId aspect = 0;

  friend bool operator==(const Change&, const Change&) = default;
};

// One stored entry of an alternative, in the order of the changes it was made from.
struct Entry {
  AspectId aspect = 0;
  ValueId from = 0;
  ValueId to = 0;

  friend bool operator==(const Entry&, const Entry&) = default;
};

enum class ChangeError : std::uint8_t {
  MultipleChangesForAspect,
  ConflictingChanges,
};

// "Only one change per aspect is allowed for each event" and
// "Conflicting changes might cause ambiguous behavior".
[[nodiscard]] std::string_view to_string(ChangeError error);

// How the model stores an entry: three 32-bit numbers, 12 bytes instead of 24.
// Readers never see it; they get `Entry` with the interface's 64-bit ids.
struct StoredEntry {
  std::uint32_t aspect = 0;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
};

constexpr Entry widen_entry(const StoredEntry& stored) {
  return Entry{stored.aspect, stored.from, stored.to};
}
constexpr EventId widen_event_id(const std::uint32_t& stored) { return stored; }

// A random-access iterator over records stored in 32 bits that yields them
// by value in the interface's 64-bit form.
template <class Stored, class Value, Value (*Widen)(const Stored&)>
class WideningIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Value;

  WideningIterator() = default;
  explicit WideningIterator(const Stored* at) : at_(at) {}
  [[nodiscard]] Value operator*() const { return Widen(*at_); }
  [[nodiscard]] Value operator[](difference_type n) const { return Widen(at_[n]); }
  WideningIterator& operator++() {
    ++at_;
    return *this;
  }
  WideningIterator operator++(int) { return WideningIterator(at_++); }
  WideningIterator& operator--() {
    --at_;
    return *this;
  }
  WideningIterator operator--(int) { return WideningIterator(at_--); }
  WideningIterator& operator+=(difference_type n) {
    at_ += n;
    return *this;
  }
  WideningIterator& operator-=(difference_type n) {
    at_ -= n;
    return *this;
  }
  [[nodiscard]] friend WideningIterator operator+(WideningIterator it, difference_type n) {
    return it += n;
  }
  [[nodiscard]] friend WideningIterator operator+(difference_type n, WideningIterator it) {
    return it += n;
  }
  [[nodiscard]] friend WideningIterator operator-(WideningIterator it, difference_type n) {
    return it -= n;
  }
  [[nodiscard]] friend difference_type operator-(WideningIterator a, WideningIterator b) {
    return a.at_ - b.at_;
  }
  friend bool operator==(WideningIterator a, WideningIterator b) { return a.at_ == b.at_; }
  friend auto operator<=>(WideningIterator a, WideningIterator b) { return a.at_ <=> b.at_; }

 private:
  const Stored* at_ = nullptr;
};

// One way of taking an event: at most one entry per aspect, in insertion order.
// A view into the model; valid until the model is next modified. Iterating
// yields each entry by value as an `Entry`.
class Alternative {
 public:
  using Iterator = WideningIterator<StoredEntry, Entry, widen_entry>;

  explicit Alternative(std::span<const StoredEntry> entries) : entries_(entries) {}

  [[nodiscard]] Iterator begin() const { return Iterator(entries_.data()); }
  [[nodiscard]] Iterator end() const { return Iterator(entries_.data() + entries_.size()); }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  // Positions at or beyond size() are the caller's fault.
  [[nodiscard]] Entry operator[](std::size_t index) const {
    return begin()[static_cast<std::ptrdiff_t>(index)];
  }
  [[nodiscard]] Entry front() const { return (*this)[0]; }
  [[nodiscard]] Entry back() const { return (*this)[size() - 1]; }
  // The entries in their order (this same view).
  [[nodiscard]] Alternative entries() const { return *this; }
  // The entry for `aspect`, or null when the alternative does not mention it.
  // The entry is held by this view: the pointer stays valid until the next
  // find on the same view.
  [[nodiscard]] const Entry* find(AspectId aspect) const;

 private:
  std::span<const StoredEntry> entries_;
  mutable Entry found_;
};

// A list of event ids as the model stores them (32 bits each); iterating
// yields the interface's 64-bit ids. A view into the model; valid until the
// model is next modified.
class EventIdList {
 public:
  using Iterator = WideningIterator<std::uint32_t, EventId, widen_event_id>;

  explicit EventIdList(std::span<const std::uint32_t> ids) : ids_(ids) {}
  [[nodiscard]] Iterator begin() const { return Iterator(ids_.data()); }
  [[nodiscard]] Iterator end() const { return Iterator(ids_.data() + ids_.size()); }
  [[nodiscard]] std::size_t size() const { return ids_.size(); }
  [[nodiscard]] bool empty() const { return ids_.empty(); }
  // Positions at or beyond size() are the caller's fault.
  [[nodiscard]] EventId operator[](std::size_t index) const { return ids_[index]; }

 private:
  std::span<const std::uint32_t> ids_;
};

class StoryModel;

// Read access to one event. A view into the model; valid until the model is
// next modified.
class Event {
 public:
  [[nodiscard]] EventId id() const { return id_; }
  [[nodiscard]] std::size_t alternative_count() const;
  [[nodiscard]] Alternative alternative(std::size_t index) const;
  // All alternatives in the order they were added.
  [[nodiscard]] std::vector<Alternative> alternatives() const;
  // The events this event can influence, ascending: every event that mentions
  // an aspect this event changes, and, for every aspect it only tests, the
  // events that mentioned that aspect when the testing alternative was stored.
  [[nodiscard]] std::vector<EventId> affected() const;
  // Whether `other` is a member of affected(), without building the list.
  [[nodiscard]] bool affects(EventId other) const;

 private:
  friend class StoryModel;
  Event(const StoryModel& model, EventId id) : model_(&model), id_(id) {}
  const StoryModel* model_;
  EventId id_;
};

// Read access to the relations of one aspect. A view into the model.
class Aspect {
 public:
  [[nodiscard]] AspectId id() const { return id_; }
  // The events with an alternative whose entry for this aspect has different
  // from and to values, in the order they became members (ascending).
  [[nodiscard]] EventIdList changed_by() const;
  // The events with an alternative that has an entry for this aspect, ascending.
  [[nodiscard]] EventIdList mentioned_by() const;

 private:
  friend class StoryModel;
  Aspect(const StoryModel& model, AspectId id) : model_(&model), id_(id) {}
  const StoryModel* model_;
  AspectId id_;
};

// Exclusive access to the newest event of a model, handed out by add_event.
class EventHandle {
 public:
  [[nodiscard]] EventId event() const { return event_; }
  // Validates the alternative made of `changes` and stores it after the
  // event's earlier ones. Refuses a list that names one aspect twice
  // (MultipleChangesForAspect, checked first) and an alternative that could be
  // confused with an earlier one of this event (ConflictingChanges); a refused
  // alternative leaves the model exactly as it was.
  [[nodiscard]] tl::expected<void, ChangeError> add_alternative(std::span<const Change> changes);

 private:
  friend class StoryModel;
  EventHandle(StoryModel& model, EventId event) : model_(&model), event_(event) {}
  StoryModel* model_;
  EventId event_;
};

class StoryModel {
 public:
  // Appends an aspect with empty relations and returns its id (the number of
  // aspects before the call).
  AspectId add_aspect();
  // Appends an event without alternatives and returns the handle through which
  // its alternatives are added (before any further event is created).
  EventHandle add_event();

  [[nodiscard]] std::size_t aspect_count() const;
  [[nodiscard]] std::size_t event_count() const;
  // Stops the program on an id that the model never handed out.
  [[nodiscard]] Event event(EventId id) const;
  [[nodiscard]] Aspect aspect(AspectId id) const;

  // ... storage is private; see story_model.cpp
 private:
  friend class Event;
  friend class Aspect;
  friend class EventHandle;

  // Both lists are ascending and free of duplicates (see story_model.cpp).
  // Event ids are stored in 32 bits: see the limit in story_model.cpp.
  struct AspectRelations {
    PodVector<std::uint32_t> mentioned_by;
    PodVector<std::uint32_t> changed_by;
  };
  // The candidate's (from, to) for one aspect; valid only while `stamp` equals
  // the current epoch, so that nothing has to be cleared between calls.
  struct ScratchSlot {
    std::uint64_t stamp = 0;
    std::uint32_t from = 0;
    std::uint32_t to = 0;
  };

  [[nodiscard]] tl::expected<void, ChangeError> add_alternative(EventId event,
                                                                std::span<const Change> changes);
  [[nodiscard]] std::size_t alternative_count() const { return alternative_ends_.size(); }
  // The range of alternative indexes that belong to `event`.
  [[nodiscard]] std::size_t first_alternative(EventId event) const { return event_starts_[event]; }
  [[nodiscard]] std::size_t end_alternative(EventId event) const;
  [[nodiscard]] std::span<const StoredEntry> entries_of(std::size_t alternative) const;
  [[nodiscard]] const AspectRelations& relations(AspectId aspect) const;

  // Brings relations_ up to date with the alternatives stored since the last
  // read; see story_model.cpp.
  void catch_up_relations() const;

  // By aspect id; filled only when a reader asks for a relation.
  mutable std::vector<AspectRelations> relations_;
  mutable std::size_t related_alternatives_ = 0;  // alternatives already in relations_
  mutable std::size_t related_event_ = 0;         // the event of the next such alternative
  PodVector<ScratchSlot> scratch_;  // indexed by aspect id; its size is the number of aspects
  std::uint64_t epoch_ = 0;
  // Every entry of every alternative, alternative after alternative.
  PodVector<StoredEntry> entries_;
  // Alternative i owns entries_ from the end of alternative i - 1 (or 0) to
  // alternative_ends_[i].
  PodVector<std::uint32_t> alternative_ends_;
  // Event e owns the alternatives from event_starts_[e] up to the next event's first one.
  PodVector<std::uint32_t> event_starts_;
};

}  // namespace plotweave::model
