// The alternatives of one event grouped per aspect, so that whether a new
// alternative is compatible with every earlier one costs a few word
// operations per entry of the new one, whatever the number and the order of
// the earlier ones.
//
// Compatible means: some aspect of both has different from values, and some
// aspect of both has different to values. For a candidate N, the earlier
// alternatives that differ from N in a from value are the union, over the
// aspects a of N, of those that mention a with another from value; likewise
// for to values. N is compatible with all of them exactly when every earlier
// alternative is in both unions.
//
// Per aspect the index keeps the alternatives that mention it. While they are
// few, as a list of the entries (each with its alternative), which the check
// walks; once they are many, as a bit set over the event's alternatives,
// with the alternatives of each from value and of each to value as groups of
// their own (a list while small, a bit set once large), so that the ones with
// another value are the aspect's set minus one group. Memory is a few words
// per entry plus one bit set for each aspect or group of many members.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "model/stored_entry.h"
#include "support/pod_vector.h"

namespace plotweave::model::detail {

class CompatibilityIndex {
 public:
  // Forgets every alternative, for the next event.
  void clear();

  // The number of alternatives indexed, and of their entries.
  [[nodiscard]] std::size_t alternative_count() const { return alternatives_; }
  [[nodiscard]] std::size_t entry_count() const { return alt_of_.size(); }

  // Indexes the entries of `event_entries` from entry_count() on as the next
  // alternative. `event_entries` are all entries of the event so far, in
  // order; each alternative names an aspect at most once.
  void add(std::span<const StoredEntry> event_entries);

  // Whether `candidate` (naming each aspect at most once) is compatible with
  // every indexed alternative; `event_entries` as for add().
  [[nodiscard]] bool compatible(std::span<const StoredEntry> candidate,
                                std::span<const StoredEntry> event_entries);

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFU;
  // A list longer than this becomes a bit set.
  static constexpr std::uint32_t kDense = 64;

  // Alternatives of one kind: a list of entry positions linked through one
  // of the per-entry arrays while small, a bit set once large.
  struct Members {
    std::uint32_t count = 0;
    std::uint32_t head = kNone;
    std::uint32_t tail = kNone;
    std::uint32_t bits = kNone;  // the bit set's number, or kNone for a list
  };
  // The group of one value of an aspect, found last: most entries of an
  // aspect repeat the value of the one before.
  struct LastGroup {
    std::uint32_t value = kNone;
    std::uint32_t group = kNone;
  };
  // Of the groups of one kind of a dense aspect, the one that holds every
  // alternative that mentions the aspect, if there is one (there is at most
  // one, and only the first group made can be it): it keeps a count only.
  // kNoGroupYet before the aspect has any group of that kind.
  static constexpr std::uint32_t kNoGroupYet = kNone - 1;
  struct Kind {
    LastGroup last;
    std::uint32_t full = kNoGroupYet;
  };
  struct AspectMembers {
    std::uint32_t aspect = 0;
    Members mentions;  // linked through next_mention_ while a list
    Kind from;
    Kind to;
  };
  // Group numbers in groups_ by (local aspect, value).
  using Groups = absl::flat_hash_map<std::uint64_t, std::uint32_t>;

  [[nodiscard]] std::uint32_t local(std::uint32_t aspect) const;
  std::uint32_t local_or_new(std::uint32_t aspect);
  [[nodiscard]] std::uint64_t* bits(std::uint32_t set) { return bits_.data() + set * words_; }
  std::uint32_t new_bits();
  void make_room_for(std::size_t alternatives);
  void set_bit(std::uint32_t set, std::uint32_t alternative) {
    bits(set)[alternative / 64] |= std::uint64_t{1} << (alternative % 64);
  }
  void append(Members& members, std::uint32_t position, support::PodVector<std::uint32_t>& next);
  void densify(std::uint32_t local, std::span<const StoredEntry> event_entries);
  void add_entry_to_groups(AspectMembers& members, std::uint32_t local, const StoredEntry& entry,
                           std::uint32_t position);
  // The group of `value` of aspect `local`, or kNone when there is none and
  // `make` is false.
  std::uint32_t group_of(Groups& groups, LastGroup& last, std::uint32_t local,
                         std::uint32_t value, bool make);
  // Adds the entry at `position` to `group` of the aspect whose mentions are
  // `mentions` (their bit set already holding its alternative).
  void add_to_group(Kind& kind, const Members& mentions, std::uint32_t group,
                    std::uint32_t position, support::PodVector<std::uint32_t>& next);
  // Adds to `target` the alternatives that mention the dense aspect `local`
  // with a value other than the one of `group` (kNone: a value no earlier
  // alternative has).
  void add_others(std::uint64_t* target, std::size_t words, std::uint32_t local,
                  std::uint32_t group, const support::PodVector<std::uint32_t>& next);

  std::size_t alternatives_ = 0;
  support::PodVector<AspectMembers> aspects_;
  support::PodVector<std::uint32_t> local_of_;  // by aspect id; valid where aspects_ agrees
  // By entry position within the event.
  support::PodVector<std::uint32_t> alt_of_;
  support::PodVector<std::uint32_t> next_mention_;
  support::PodVector<std::uint32_t> next_from_;
  support::PodVector<std::uint32_t> next_to_;
  Groups from_groups_;
  Groups to_groups_;
  support::PodVector<Members> groups_;
  // Every bit set has words_ words, enough for alternatives_ bits.
  support::PodVector<std::uint64_t> bits_;
  std::size_t words_ = 1;
  std::uint32_t bit_sets_ = 0;
  // The check's scratch.
  support::PodVector<std::uint64_t> differ_from_;
  support::PodVector<std::uint64_t> differ_to_;
  support::PodVector<std::uint64_t> others_;
};

}  // namespace plotweave::model::detail
