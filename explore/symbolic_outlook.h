// Whether the symbolic engine's breadth-first layers can still finish within
// its budget, judged from what the layers so far cost. On a story whose
// layers compress, the layers grow more slowly with every layer until they
// peak and shrink; on one whose layers do not, each layer is a steady
// factor larger than the one before, and the diagrams outgrow any budget,
// slowly: stopping as soon as that shows leaves the time to the engines
// that follow. Giving up is always safe (nothing is concluded from it);
// what the rule must not do is give up on a story that would finish.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace plotweave::explore::symbolic {

// What one layer cost: its diagram's nodes, and the seconds its building
// took (from the layer before; none for the start).
struct LayerCost {
  std::uint64_t nodes = 0;
  double seconds = 0;
};

// Layers smaller than this are not judged: every story that finishes grows
// fast at first, while its layers are small (the hand-written stories by
// 1.5 to 2 times a layer up to a few thousand nodes, and by less than 1.3
// when their layers pass this size).
inline constexpr std::uint64_t kJudgedLayerNodes = 16384;

// How much, at least, the growth from one layer to the next is taken to
// slow every layer, whatever the layers so far show: the rise is projected
// to end within (growth - 1) / kLeastSlowing layers.
inline constexpr double kLeastSlowing = 0.05;

// The most that the time per node of a layer is taken to grow a layer, so
// that one slow layer on a busy machine counts for little.
inline constexpr double kMostTimeGrowth = 1.25;

// The share of the cost of the layers up to their peak that the fall after
// it is taken to cost, at least (on the hand-written stories and the
// switches, the fall costs 0.4 to 1.1 times the rise).
inline constexpr double kFallShare = 0.25;

// Whether the layers so far (`layers[0]` the start's, the last the newest;
// the search goes on past the last) show that the search will not finish
// within `max_nodes` nodes in all its layers or within `seconds_left` (none:
// no time limit). Judged only when the newest layer has at least
// kJudgedLayerNodes nodes and each of the newest layers (three, or two
// when there are only three layers) grew from the one before: the growth
// is projected to go on, slowing from its latest factor as fast as those
// layers show and at least by kLeastSlowing a layer, until it stops; each
// layer's building costs a time per node of the layer before it that
// starts at the newest one's and grows a layer as it grew over those
// layers, by at most kMostTimeGrowth; and a fall after the peak costs
// kFallShare of the nodes and the time of all the layers up to it.
// Any projected figure beyond the budget gives up. No time enters but the
// figures given, so the same figures always give the same answer.
[[nodiscard]] bool beyond_reach(std::span<const LayerCost> layers, std::uint64_t max_nodes,
                                std::optional<double> seconds_left);

}  // namespace plotweave::explore::symbolic
