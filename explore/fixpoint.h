// The relaxed fixpoint: which conditions can ever hold when every value, once
// possible, stays possible. Start from every default; an alternative whose
// required conditions can all hold makes its to values possible. What stays
// outside is proved impossible for real play too.
#pragma once

#include <cstdint>
#include <vector>

#include "explore/compact_story.h"
#include "explore/explore.h"

namespace plotweave::explore {

struct Fixpoint {
  std::vector<std::uint64_t> condition_starts;  // as CompactStory::condition_starts
  std::vector<bool> possible;                   // by condition index
  std::vector<bool> alive;                      // by alternative: all required conditions possible

  [[nodiscard]] bool holds_possibly(std::uint32_t aspect, std::uint32_t value) const {
    return possible[condition_starts[aspect] + value];
  }
};

// Linear in the size of the story: each alternative is woken once per
// required condition, through a work list of conditions that became possible.
[[nodiscard]] Fixpoint compute_fixpoint(const CompactStory& story);

// Whether the fixpoint proves that a goal can never be reached: one of its
// conditions can never hold (each such condition is added to *blocked_by), or
// none of the alternatives of one of its event parts is alive.
[[nodiscard]] bool goal_never_by_fixpoint(const CompactStory& story, const Fixpoint& fixpoint,
                                          const GoalTarget& goal,
                                          std::vector<Condition>* blocked_by);

}  // namespace plotweave::explore
