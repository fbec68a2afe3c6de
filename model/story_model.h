// The in-memory story model: aspects, events and their alternatives, known
// only by dense ids, together with the relations between aspects and events.
// It holds no names; the loader keeps those beside it.
//
// A model is built by a StoryBuilder (add_aspect, add_event, add_alternative)
// and then finished into a StoryModel, which is read-only: nothing in it
// changes afterwards, so a const StoryModel may be read from any number of
// threads at once. The relations between aspects and events are a product of
// their own, built from a finished model by the readers that need them
// (model/relations.h), so that a reader that never asks (the checker) never
// pays for them.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "model/compatibility_index.h"
#include "model/stored_entry.h"
#include "support/fatal.h"
#include "support/pod_vector.h"

namespace plotweave::model {

// Ids are dense unsigned 64-bit numbers handed out from 0 in creation order.
// The model stores them in 32 bits (support/stored_id.h holds the limit).
using AspectId = std::uint64_t;
using EventId = std::uint64_t;
// The position of a value's name in its aspect's value list; 0 is the default.
using ValueId = std::uint64_t;

// One entry of an alternative: `aspect` must have `from` before the event and
// has `to` after it (equal for a pure test). The loader hands alternatives to
// the builder as lists of entries, and readers get them back in that order.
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

constexpr Entry widen_entry(const StoredEntry& stored) {
  return Entry{.aspect = stored.aspect, .from = stored.from, .to = stored.to};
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
// A view into the model, valid as long as the model. Iterating yields each
// entry by value as an `Entry`.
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
  // The entry for `aspect`, or nothing when the alternative does not mention it.
  [[nodiscard]] std::optional<Entry> find(AspectId aspect) const;

 private:
  std::span<const StoredEntry> entries_;
};

// A list of event ids as the model stores them (32 bits each); iterating
// yields the interface's 64-bit ids. A view into the model.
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
class StoryBuilder;
class Relations;

namespace detail {

struct BuilderAccess;

// The alternatives of a model, flat: every entry of every alternative,
// alternative after alternative, and where each alternative and each event
// begins. The builder fills it; the finished model keeps it as it is.
struct AlternativeStore {
  support::PodVector<StoredEntry> entries;
  // Alternative i owns entries from the end of alternative i - 1 (or 0) to
  // alternative_ends[i].
  support::PodVector<std::uint32_t> alternative_ends;
  // Event e owns the alternatives from event_starts[e] up to the next event's first one.
  support::PodVector<std::uint32_t> event_starts;

  [[nodiscard]] std::size_t alternative_count() const { return alternative_ends.size(); }
  [[nodiscard]] std::size_t event_count() const { return event_starts.size(); }
  [[nodiscard]] std::size_t first_alternative(EventId event) const { return event_starts[event]; }
  [[nodiscard]] std::size_t end_alternative(EventId event) const {
    return event + 1 < event_starts.size() ? event_starts[event + 1] : alternative_count();
  }
  [[nodiscard]] std::span<const StoredEntry> entries_of(std::size_t alternative) const {
    const std::size_t first = alternative == 0 ? 0 : alternative_ends[alternative - 1];
    return {entries.data() + first, alternative_ends[alternative] - first};
  }
};

}  // namespace detail

// Read access to one event of a finished model. A view, valid as long as the model.
class Event {
 public:
  [[nodiscard]] EventId id() const { return id_; }
  [[nodiscard]] std::size_t alternative_count() const;
  // Stops the program for an index at or beyond alternative_count().
  [[nodiscard]] Alternative alternative(std::size_t index) const;
  // All alternatives in the order they were added.
  [[nodiscard]] std::vector<Alternative> alternatives() const;

 private:
  friend class StoryModel;
  Event(const StoryModel& model, EventId id) : model_(&model), id_(id) {}
  const StoryModel* model_;
  EventId id_;
};

// A finished model: read-only. Made by StoryBuilder::finish(); a
// default-constructed one is the empty model.
class StoryModel {
 public:
  [[nodiscard]] std::size_t aspect_count() const { return aspect_count_; }
  [[nodiscard]] std::size_t event_count() const { return store_.event_count(); }
  // Stops the program on an id that the model never handed out.
  [[nodiscard]] Event event(EventId id) const;

 private:
  friend class Event;
  friend class StoryBuilder;
  friend class Relations;

  std::size_t aspect_count_ = 0;
  detail::AlternativeStore store_;
};

// Inline, since readers that walk every alternative of a story (the
// analysis) call them once per alternative.
inline Event StoryModel::event(EventId id) const {
  if (id >= event_count()) {
    support::fatal("event id that the model never handed out");
  }
  return Event(*this, id);
}

inline std::size_t Event::alternative_count() const {
  return model_->store_.end_alternative(id_) - model_->store_.first_alternative(id_);
}

inline Alternative Event::alternative(std::size_t index) const {
  const std::size_t first = model_->store_.first_alternative(id_);
  if (index >= model_->store_.end_alternative(id_) - first) {
    support::fatal("alternative index out of range");
  }
  return Alternative(model_->store_.entries_of(first + index));
}

// Exclusive access to the newest event of a builder, handed out by add_event.
class EventHandle {
 public:
  [[nodiscard]] EventId event() const { return event_; }
  // Validates the alternative made of `entries` and stores it after the
  // event's earlier ones. Refuses a list that names one aspect twice
  // (MultipleChangesForAspect, checked first) and an alternative that could be
  // confused with an earlier one of this event (ConflictingChanges); a refused
  // alternative leaves the builder exactly as it was. The list stays the caller's.
  [[nodiscard]] tl::expected<void, ChangeError> add_alternative(std::span<const Entry> entries);

 private:
  friend class StoryBuilder;
  EventHandle(StoryBuilder& builder, EventId event) : builder_(&builder), event_(event) {}
  StoryBuilder* builder_;
  EventId event_;
};

// Builds a model while a story loads: aspects, events and the alternatives
// of the newest event, validated as they arrive. finish() hands the finished
// model over.
class StoryBuilder {
 public:
  // Appends an aspect and returns its id (the number of aspects before the call).
  AspectId add_aspect();
  // Appends an event without alternatives and returns the handle through which
  // its alternatives are added (before any further event is created).
  EventHandle add_event();

  [[nodiscard]] std::size_t aspect_count() const { return named_.size(); }
  [[nodiscard]] std::size_t event_count() const { return store_.event_count(); }

  // The finished model; the builder is left empty.
  [[nodiscard]] StoryModel finish() &&;

 private:
  friend class EventHandle;
  // The appending of other builders' events (model/builder_merge.h).
  friend struct detail::BuilderAccess;

  [[nodiscard]] tl::expected<void, ChangeError> add_alternative(EventId event,
                                                                std::span<const Entry> entries);

  // What the list being added says of one aspect: valid while `call` is the
  // number of the current add_alternative call, so that nothing has to be
  // cleared between calls.
  struct Named {
    std::uint32_t call = 0;
    std::uint32_t from = 0;
    std::uint32_t to = 0;
  };
  // An event with fewer earlier alternatives than this is checked by
  // comparing with each; from then on, against the index.
  static constexpr std::size_t kIndexFrom = 8;

  [[nodiscard]] bool compatible_with_each(std::size_t first, std::size_t end) const;

  support::PodVector<Named> named_;  // by aspect id; its size is the number of aspects
  std::uint32_t call_ = 0;
  support::PodVector<StoredEntry> candidate_;  // the list being added, narrowed
  // The newest event's alternatives, indexed once it has kIndexFrom of them.
  detail::CompatibilityIndex compatibility_;
  detail::AlternativeStore store_;
};

}  // namespace plotweave::model
