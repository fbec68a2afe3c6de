// A uniform choice among the alternatives that apply in a state, without
// listing them: random players take a million steps a second on a story of
// a million events, where tens of thousands of alternatives apply in every
// state and listing them would cost as much as the rest of the step a
// hundredfold.
//
// Every live alternative is one candidate, filed where a state finds it:
//
// - A pattern candidate requires nothing of the cold aspects but defaults.
//   It is filed under what it requires of the hot aspects (the aspects most
//   alternatives require, up to eight): for every set of hot aspects, a
//   table holds, at every combination of their values, the candidates that
//   require exactly those. A state's candidates of one set are one slot of
//   its table, found by arithmetic on the state's hot values.
// - A keyed candidate requires a value other than the default of some cold
//   aspect; it is filed under the one such condition that the fewest
//   alternatives require, and is a candidate in the states that hold it.
//
// Each alternative that applies in a state is thus a candidate there exactly
// once. A walker keeps, as it moves, how many candidates each slot and each
// held condition gives (by sets in a short list, by aspects in a Fenwick
// tree), so that a candidate is drawn uniformly in a few operations; drawing
// until one applies draws uniformly among those that apply. A step updates
// the counts of the aspects it changes, never of the story.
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
  // Over the live alternatives of `compiled`; all three must outlive it.
  Sampler(const explore::CompactStory& story, const explore::StateLayout& layout,
          const explore::CompiledAlternatives& compiled);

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
  // A candidate of the walker's state, each equally likely; kNoAlternative
  // when the state has none.
  [[nodiscard]] std::uint32_t draw(const Walker& walker, Random& random) const;
  // Whether `alternative` applies in the walker's state.
  [[nodiscard]] bool applies(const Walker& walker, std::uint32_t alternative) const {
    return compiled_.applies(alternative, walker.state());
  }
  // Takes `alternative`, which must apply, and calls `changed(word, old,
  // now)` for every word of the state it changes.
  template <typename Changed>
  void take(Walker& walker, std::uint32_t alternative, Changed&& changed) const {
    for (std::uint32_t i = change_starts_[alternative]; i < change_starts_[alternative + 1]; ++i) {
      const Change& change = changes_[i];
      std::uint64_t& word = walker.state_[change.word];
      const std::uint64_t old = word;
      const std::uint32_t old_code =
          static_cast<std::uint32_t>((old & change.mask) >> change.shift);
      word = (old & ~change.mask) | (std::uint64_t{change.code} << change.shift);
      changed(change.word, old, word);
      moved(walker, change, old_code);
    }
  }
  // Every candidate of the walker's state, for a state in which drawing
  // found nothing that applies: the caller tests each.
  void candidates(const Walker& walker, std::vector<std::uint32_t>& out) const;

  [[nodiscard]] std::size_t hot_aspects() const { return hot_.size(); }

 private:
  struct Change {
    std::uint32_t word = 0;
    std::uint32_t shift = 0;
    std::uint64_t mask = 0;  // shifted
    std::uint32_t code = 0;
    std::int32_t hot = -1;                 // its index among the hot aspects
    std::uint32_t keyed = kNoAlternative;  // its index among the keyed aspects
    std::uint32_t aspect = 0;
  };
  // A set of hot aspects that some pattern candidates require exactly.
  struct PatternSet {
    std::uint32_t hot_mask = 0;
  };

  void moved(Walker& walker, const Change& change, std::uint32_t old_code) const;
  [[nodiscard]] std::uint32_t bucket_weight(std::uint32_t keyed, std::uint32_t code) const {
    const std::uint64_t c = keyed_condition_starts_[keyed] + code;
    return bucket_starts_[c + 1] - bucket_starts_[c];
  }
  [[nodiscard]] std::uint32_t slot_weight(std::uint32_t slot) const {
    return slot_starts_[slot + 1] - slot_starts_[slot];
  }

  const explore::StateLayout& layout_;
  const explore::CompiledAlternatives& compiled_;

  std::vector<std::uint32_t> change_starts_;  // by alternative, + 1
  std::vector<Change> changes_;

  // Hot aspects: their aspects and the place value of each in a slot number
  // (a slot digit is 0 where the set does not require the aspect, otherwise
  // the code plus 1).
  std::vector<std::uint32_t> hot_;
  std::vector<std::uint32_t> radix_;
  std::vector<PatternSet> sets_;
  std::vector<std::vector<std::uint32_t>> sets_of_hot_;  // by hot aspect: the sets requiring it
  std::vector<std::uint32_t> slot_starts_;               // by slot, + 1
  std::vector<std::uint32_t> pattern_candidates_;

  // Keyed aspects: cold aspects with a condition that keys candidates.
  std::vector<std::uint32_t> keyed_;                   // by keyed index: the aspect
  std::vector<std::uint64_t> keyed_condition_starts_;  // by keyed index: its first code's bucket
  std::vector<std::uint32_t> bucket_starts_;           // by bucket, + 1
  std::vector<std::uint32_t> keyed_candidates_;
  std::uint32_t tree_top_ = 0;  // the largest power of two at most the keyed count
};

}  // namespace plotweave::play
