// Paths spelled out from the tree of parents that the search leaves.
#include "explore/exploration.h"

#include <algorithm>

namespace plotweave::explore {

Step PathTree::step(std::uint32_t alternative) const {
  // The event whose range of alternatives holds `alternative`.
  const auto after = std::upper_bound(event_starts_.begin(), event_starts_.end(), alternative);
  const auto event = static_cast<std::uint64_t>(after - event_starts_.begin() - 1);
  return {event, alternative - event_starts_[event]};
}

Path PathTree::path_to(StateIndex state) const {
  Path path;
  for (StateIndex at = state; at != 0 && at != kNoState; at = parents_[at]) {
    path.push_back(step(steps_[at]));
  }
  std::reverse(path.begin(), path.end());
  return path;
}

std::uint64_t PathTree::distance(StateIndex state) const {
  const auto after = std::upper_bound(layer_ends_.begin(), layer_ends_.end(), state);
  return static_cast<std::uint64_t>(after - layer_ends_.begin());
}

}  // namespace plotweave::explore
