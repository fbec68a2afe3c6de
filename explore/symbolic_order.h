// The order of a story's aspects in the symbolic engine's decision diagrams.
// Diagrams stay small when aspects that the same ways test and change sit
// near each other; the order is worked out from the story's ways, before any
// diagram is built.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "explore/compact_story.h"
#include "explore/fixpoint.h"

namespace plotweave::explore::symbolic {

enum class AspectOrder : std::uint8_t {
  // The aspects as the story declares them.
  Declaration,
  // From the ways: each way pulls the aspects it touches toward their mean
  // place, repeated while the ways' spans shrink (starting from the
  // declaration order).
  Ways,
  // From the ways, greedily: after the least linked aspect, each time the
  // one that shares the most ways with those placed, the latest counting
  // most.
  Linked,
};

// The aspects with `counted[a]` in the order chosen (the others are left
// out); the ways are the alternatives the fixpoint leaves alive.
[[nodiscard]] std::vector<std::uint32_t> aspect_order(const CompactStory& story,
                                                      const Fixpoint& fixpoint,
                                                      const std::vector<bool>& counted,
                                                      AspectOrder order);

// The sum over the alive ways of the distance between the first and the
// last of their aspects in `order`: what the orders above make small.
[[nodiscard]] std::uint64_t total_span(const CompactStory& story, const Fixpoint& fixpoint,
                                       std::span<const std::uint32_t> order);

}  // namespace plotweave::explore::symbolic
