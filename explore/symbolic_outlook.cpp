#include "explore/symbolic_outlook.h"

#include <algorithm>
#include <cmath>

namespace plotweave::explore::symbolic {

bool beyond_reach(std::span<const LayerCost> layers, std::uint64_t max_nodes,
                  std::optional<double> seconds_left) {
  if (layers.size() < 3) return false;
  const std::size_t newest = layers.size() - 1;
  if (layers[newest].nodes < kJudgedLayerNodes) return false;
  // The growth of each of the newest layers from the one before.
  const std::size_t window = std::min<std::size_t>(3, newest);
  double first_growth = 0;
  double growth = 0;
  for (std::size_t k = newest + 1 - window; k <= newest; ++k) {
    if (layers[k - 1].nodes == 0 || layers[k].nodes <= layers[k - 1].nodes) return false;
    growth = static_cast<double>(layers[k].nodes) / static_cast<double>(layers[k - 1].nodes);
    if (k == newest + 1 - window) first_growth = growth;
  }
  const double slowing =
      std::max((first_growth - growth) / static_cast<double>(window - 1), kLeastSlowing);

  double nodes = 0;
  double seconds = 0;
  for (const LayerCost& layer : layers) {
    nodes += static_cast<double>(layer.nodes);
    seconds += layer.seconds;
  }
  const double so_far = seconds;
  // The time per node of the layer it was built from, and how it grows a
  // layer: a layer's building costs more per node as the states reached grow.
  const auto time_per_node = [&](std::size_t k) {
    return layers[k].seconds / static_cast<double>(layers[k - 1].nodes);
  };
  double per_node = time_per_node(newest);
  const double oldest_per_node = time_per_node(newest + 1 - window);
  const double per_node_growth =
      oldest_per_node > 0 && per_node > oldest_per_node
          ? std::min(std::pow(per_node / oldest_per_node, 1.0 / static_cast<double>(window - 1)),
                     kMostTimeGrowth)
          : 1.0;
  const auto beyond = [&] {
    const bool nodes_beyond = nodes * (1 + kFallShare) > static_cast<double>(max_nodes);
    const bool time_beyond =
        seconds_left && (seconds - so_far) + kFallShare * seconds > *seconds_left;
    return nodes_beyond || time_beyond;
  };
  // The rise to come, a layer at a time: the growth slows by `slowing` a
  // layer and ends where it would no longer grow, within (growth - 1) /
  // kLeastSlowing layers; a large growth passes any budget of nodes within
  // a few dozen. The bound on the steps is a safeguard.
  double frontier = static_cast<double>(layers[newest].nodes);
  constexpr int kMostSteps = 100'000;
  for (int step = 0; step < kMostSteps; ++step) {
    growth -= slowing;
    if (growth <= 1) break;
    per_node *= per_node_growth;
    seconds += per_node * frontier;
    frontier *= growth;
    nodes += frontier;
    if (beyond()) return true;
  }
  return beyond();
}

}  // namespace plotweave::explore::symbolic
