// The ways of a story compiled for play, and a uniform choice among those
// that apply in a state without listing them: random players take a million
// steps a second on a story of a million events, where tens of thousands of
// ways apply in every state and listing them would cost a hundred times the
// rest of the step.
//
// Every live way (one the fixpoint leaves possible) is one candidate, filed
// where a state finds it:
//
// - A pattern candidate requires nothing of the cold aspects but defaults.
//   It is filed under what it requires of the hot aspects (those most ways
//   require, up to eight): for every set of hot aspects, a table holds, at
//   every combination of their values, the candidates that require exactly
//   those. A state's candidates of one set are one slot of its table, found
//   by arithmetic on the state's hot values.
// - A keyed candidate requires a value other than the default of some cold
//   aspect; it is filed under the one such condition that the fewest ways
//   require, and is a candidate in the states that hold it.
//
// Each way that applies in a state is thus a candidate there exactly once. A
// walker keeps, as it moves, how many candidates each slot and each held
// condition gives (by sets in a short list, by aspects in a Fenwick tree), so
// that a candidate is drawn uniformly in a few operations; drawing until one
// applies draws uniformly among those that apply. A step updates the counts
// of the aspects it changes, never of the story.
//
// Candidates are numbered in the order of their slots and buckets, and each
// one's record (its way, and what it requires and changes, as codes of the
// packed layout) lies at its number, so that a draw, its test and its step
// read one or two places in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "explore/compact_story.h"
#include "explore/successors.h"
#include "play/random.h"

namespace plotweave::play {

inline constexpr std::uint32_t kNoAlternative = 0xFFFFFFFFU;

class Sampler {
 public:
  // Over the ways for which `alive` is true; `story` and `layout` must
  // outlive it.
  Sampler(const explore::CompactStory& story, const explore::StateLayout& layout,
          const std::vector<bool>& alive);

  // By way, numbered among the story's: whether it is live, whether it
  // applies in a packed state (never when it is not live), whether taking it
  // changes the state, and taking it.
  [[nodiscard]] bool live(std::uint32_t alternative) const {
    return position_[alternative] != kNoAlternative;
  }
  [[nodiscard]] bool applies(std::uint32_t alternative, const std::uint64_t* state) const {
    return live(alternative) && applies_at(position_[alternative], state);
  }
  [[nodiscard]] bool changes(std::uint32_t alternative) const {
    return live(alternative) && changes_at(position_[alternative]);
  }
  // The candidate number of a live way.
  [[nodiscard]] std::uint32_t position(std::uint32_t alternative) const {
    return position_[alternative];
  }
  // `alternative` must be live.
  void take(std::uint32_t alternative, std::uint64_t* state) const {
    take_at(position_[alternative], state, [](const Cell&, std::uint32_t) {});
  }

  // One player's place: its state and the counts of its candidates.
  class Walker {
   public:
    [[nodiscard]] const std::uint64_t* state() const { return state_.data(); }
    [[nodiscard]] std::uint64_t candidates() const { return pattern_total_ + keyed_total_; }

   private:
    friend class Sampler;
    std::vector<std::uint64_t> state_;
    std::vector<std::uint32_t> slots_;    // by pattern set: the state's slot
    std::vector<std::uint32_t> weights_;  // by pattern set: its candidates
    std::uint64_t pattern_total_ = 0;
    std::vector<std::uint32_t> tree_;  // Fenwick tree over keyed aspects, from 1
    std::uint64_t keyed_total_ = 0;
  };

  // Places `walker` at the start (every aspect at its default).
  void start(Walker& walker) const;
  // Places `walker` in `state` (packed as the layout packs it).
  void place(Walker& walker, const std::uint64_t* state) const;

  // A candidate of the walker's state, each equally likely, by its number;
  // kNoAlternative when the state has none.
  [[nodiscard]] std::uint32_t draw(const Walker& walker, Random& random) const;
  [[nodiscard]] std::uint32_t alternative_at(std::uint32_t candidate) const {
    return cells_[record_starts_[candidate]].a;
  }
  [[nodiscard]] bool applies_at(std::uint32_t candidate, const std::uint64_t* state) const {
    const Cell* cell = cells_.data() + record_starts_[candidate];
    const Cell* end = cell + 1 + cell->b;
    for (++cell; cell != end; ++cell) {
      const explore::StateLayout::Field& field = layout_.field(cell->a);
      if (((state[field.word] >> field.shift) & field.mask) != cell->b) return false;
    }
    return true;
  }
  [[nodiscard]] bool changes_at(std::uint32_t candidate) const {
    return cells_[record_starts_[candidate]].c != 0;
  }
  // Takes candidate `candidate`, which must apply in the walker's state,
  // and calls `changed(word, old, now)` for every word of the state it
  // changes.
  template <typename Changed>
  void take_at(Walker& walker, std::uint32_t candidate, Changed&& changed) const {
    take_at(candidate, walker.state_.data(), [&](const Cell& cell, std::uint32_t old_code) {
      const explore::StateLayout::Field& field = layout_.field(cell.a);
      const std::uint64_t now = walker.state_[field.word];
      const std::uint64_t old =
          (now & ~(field.mask << field.shift)) | (std::uint64_t{old_code} << field.shift);
      changed(field.word, old, now);
      moved(walker, cell, old_code);
    });
  }
  template <typename Changed>
  void take(Walker& walker, std::uint32_t alternative, Changed&& changed) const {
    take_at(walker, position_[alternative], changed);
  }
  // Calls `visit(candidate)` for every candidate of the walker's state, for
  // a state in which drawing found nothing that applies and for lists of
  // what applies: the caller tests each.
  template <typename Visit>
  void each_candidate(const Walker& walker, Visit&& visit) const {
    for (const std::uint32_t slot : walker.slots_) {
      for (std::uint32_t c = slot_starts_[slot]; c < slot_starts_[slot + 1]; ++c) visit(c);
    }
    for (std::size_t k = 0; k < keyed_.size(); ++k) {
      const std::uint64_t b = keyed_bucket_starts_[k] + layout_.code_in(walker.state(), keyed_[k]);
      for (std::uint32_t c = bucket_starts_[b]; c < bucket_starts_[b + 1]; ++c) visit(c);
    }
  }

  [[nodiscard]] std::size_t hot_aspects() const { return hot_.size(); }

 private:
  // A record's cells: first {way, entries, whether it changes the state},
  // then an entry each, {aspect, from code, to code}, for the aspects with
  // more than one code.
  struct Cell {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
  };

  // Writes each entry that changes its aspect into `state`, then calls
  // `moved(entry, old code)`.
  template <typename Moved>
  void take_at(std::uint32_t candidate, std::uint64_t* state, Moved&& moved) const {
    const Cell* cell = cells_.data() + record_starts_[candidate];
    const Cell* end = cell + 1 + cell->b;
    for (++cell; cell != end; ++cell) {
      if (cell->b == cell->c) continue;
      const explore::StateLayout::Field& field = layout_.field(cell->a);
      std::uint64_t& word = state[field.word];
      const auto old_code = static_cast<std::uint32_t>((word >> field.shift) & field.mask);
      word = (word & ~(field.mask << field.shift)) | (std::uint64_t{cell->c} << field.shift);
      moved(*cell, old_code);
    }
  }
  void moved(Walker& walker, const Cell& entry, std::uint32_t old_code) const;
  [[nodiscard]] std::uint32_t bucket_weight(std::uint32_t keyed, std::uint32_t code) const {
    const std::uint64_t b = keyed_bucket_starts_[keyed] + code;
    return bucket_starts_[b + 1] - bucket_starts_[b];
  }
  [[nodiscard]] std::uint32_t slot_weight(std::uint32_t slot) const {
    return slot_starts_[slot + 1] - slot_starts_[slot];
  }

  const explore::StateLayout& layout_;

  std::vector<std::uint32_t> position_;       // by way: its candidate number, or none
  std::vector<std::uint32_t> record_starts_;  // by candidate: its first cell
  std::vector<Cell> cells_;

  // Hot aspects: their aspects and the place value of each in a slot number
  // (a slot digit is 0 where the set does not require the aspect, otherwise
  // the code plus 1). Pattern candidates are numbered from 0, slot by slot.
  std::vector<std::uint32_t> hot_;
  std::vector<std::uint32_t> radix_;
  std::vector<std::int32_t> hot_of_;                     // by aspect: its hot index, or -1
  std::vector<std::uint32_t> set_masks_;                 // by pattern set: its hot aspects
  std::vector<std::vector<std::uint32_t>> sets_of_hot_;  // by hot aspect: the sets requiring it
  std::vector<std::uint32_t> slot_starts_;               // by slot, + 1

  // Keyed aspects: cold aspects with a condition that keys candidates, and
  // their buckets, each aspect's codes in a row, numbered after the patterns.
  std::vector<std::uint32_t> keyed_;                // by keyed index: the aspect
  std::vector<std::uint32_t> keyed_of_;             // by aspect: its keyed index, or none
  std::vector<std::uint64_t> keyed_bucket_starts_;  // by keyed index: its first code's bucket
  std::vector<std::uint32_t> bucket_starts_;        // by bucket, + 1
  std::uint32_t tree_top_ = 0;  // the largest power of two at most the keyed count
};

}  // namespace plotweave::play
