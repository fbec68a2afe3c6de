// Pairs of conditions that no reachable state holds at once, computed from
// the story alone as planners compute mutexes (the h^2 relaxation): a pair
// is possible when the start holds both, when one step brings both about,
// or when a step brings one about in a state where the other holds and is
// left alone. What this never reaches together, real play never does; an
// alternative that needs such a pair can never be taken.
//
// The work is bounded: pairs are tracked only among the values of the
// aspects asked about (at most kMaxPairConditions conditions); any pair
// outside them counts as possible, which keeps the answer sound, only
// weaker.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "explore/compact_story.h"
#include "explore/exploration.h"
#include "explore/explore.h"
#include "explore/fixpoint.h"

namespace plotweave::explore {

// The most conditions whose pairs are tracked: their table takes a bit per
// pair (8 MiB at this size).
inline constexpr std::size_t kMaxPairConditions = 8192;

struct PairOptions {
  // The aspects whose values' pairs are tracked, most wanted first; those
  // beyond kMaxPairConditions conditions are left out.
  std::vector<std::uint32_t> aspects;
  // The analysis gives up (and proves nothing) at this time or when asked to.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::function<bool()> cancelled;
};

class PairInvariants {
 public:
  // Whether the analysis ran to its end; when not, it proves nothing and
  // every query below answers "possible".
  [[nodiscard]] bool complete() const { return complete_; }
  // Whether some reachable state may hold the condition (false: proved never).
  [[nodiscard]] bool possible(Condition c) const;
  // Whether some reachable state may hold both at once.
  [[nodiscard]] bool together(Condition a, Condition b) const;
  // Whether the alternative may apply in some reachable state.
  [[nodiscard]] bool alive(std::size_t alternative) const {
    return !complete_ || alive_[alternative];
  }
  // Two of `conditions` that no reachable state holds together (the first
  // such pair in their order), or nothing.
  [[nodiscard]] std::optional<ConditionPair> conflict(std::span<const Condition> conditions) const;
  // The number of conditions whose pairs were tracked.
  [[nodiscard]] std::size_t tracked() const { return tracked_count_; }

 private:
  friend class PairSolver;
  bool complete_ = false;
  std::vector<std::uint64_t> condition_starts_;
  std::vector<std::uint8_t> possible_;  // by condition
  std::vector<std::uint8_t> alive_;     // by alternative
  // By condition: its index among the tracked ones, or kUntracked.
  std::vector<std::uint32_t> tracked_index_;
  std::size_t tracked_count_ = 0;
  std::size_t row_words_ = 0;
  std::vector<std::uint64_t> rows_;  // tracked x tracked bits: the pairs possible
};

// Computes the pairs on the alternatives the fixpoint leaves alive.
[[nodiscard]] PairInvariants compute_pairs(const CompactStory& story, const Fixpoint& fixpoint,
                                           const PairOptions& options);

// Proves what it can of what `result` leaves unknown never, by pairs
// tracked among the aspects those results need (the most needed first):
// alternatives that need two conditions no state holds at once (`pair`),
// or a condition that only such alternatives bring about (`blocked_by`);
// those conditions; goals whose every way to hold needs such a pair.
// Returns whether the analysis ran to its end (when not, nothing changed).
bool prove_by_pairs(const CompactStory& story, const Fixpoint& fixpoint,
                    const std::vector<GoalTarget>& goals,
                    std::optional<std::chrono::steady_clock::time_point> deadline,
                    const std::function<bool()>& cancelled, Exploration& result);

}  // namespace plotweave::explore
