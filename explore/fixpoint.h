// The relaxed fixpoint: which conditions can ever hold when every value, once
// possible, stays possible. Start from every default; an alternative whose
// required conditions can all hold makes its to values possible. What stays
// outside is proved impossible for real play too.
#pragma once

#include <cstdint>
#include <vector>

#include "explore/compact_story.h"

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

}  // namespace plotweave::explore
