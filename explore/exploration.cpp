// Paths spelled out from the tree of parents that the engines leave.
#include "explore/exploration.h"

#include <algorithm>

#include "support/fatal.h"

namespace plotweave::explore {

Step PathTree::step(std::uint32_t alternative) const {
  // The event whose range of alternatives holds `alternative`.
  const auto after = std::upper_bound(event_starts_.begin(), event_starts_.end(), alternative);
  // Events without alternatives share their start with the next event, and the last of equal
  // starts wins: with starts 0, 2, 2, 5, alternative 2 belongs to event 2, not to the empty event
  // 1.
  const auto event = static_cast<std::uint64_t>(after - event_starts_.begin() - 1);
  return {event, alternative - event_starts_[event]};
}

Path PathTree::path_to(PathNode node) const {
  Path path;
  // Climbs from the node to the start, so the steps come out last first; node 0 has no step into
  // it.
  for (PathNode at = node; at != 0 && at != kNoNode; at = parents_[at]) {
    path.push_back(step(steps_[at]));
  }
  std::reverse(path.begin(), path.end());
  return path;
}

std::uint64_t PathTree::distance(PathNode node) const {
  // Layered nodes come first and have no entry in `path_depths_`, so the difference in sizes is
  // their number.
  const std::size_t layered = parents_.size() - path_depths_.size();
  if (node >= layered) return path_depths_[node - layered];
  // With layer ends 1, 4, 9, node 4 is the first at distance 2.
  const auto after = std::upper_bound(layer_ends_.begin(), layer_ends_.end(), node);
  return static_cast<std::uint64_t>(after - layer_ends_.begin());
}

PathNode PathTree::child(PathNode parent, std::uint32_t alternative, std::uint64_t depth) {
  const std::uint64_t key = (std::uint64_t{parent} << 32U) | alternative;
  // The number offered is the index that the pushes below fill. Layered nodes are not in
  // `children_`, so a path never shares them, except the start.
  const auto [it, added] = children_.try_emplace(key, static_cast<PathNode>(parents_.size()));
  if (added) {
    support::require(parents_.size() < kNoNode, "PathTree: more nodes than 32 bits number");
    support::require(depth <= 0xFFFFFFFFU, "PathTree: a path longer than 32 bits count");
    parents_.push_back(parent);
    steps_.push_back(alternative);
    path_depths_.push_back(static_cast<std::uint32_t>(depth));
  }
  return it->second;
}

PathNode PathTree::add_path(std::span<const std::uint32_t> alternatives) {
  if (parents_.empty()) add_start();
  PathNode at = 0;
  std::uint64_t depth = 0;
  for (const std::uint32_t alternative : alternatives) at = child(at, alternative, ++depth);
  return at;
}

PathNode PathTree::add_step(PathNode parent, std::uint32_t alternative) {
  if (parents_.empty()) add_start();
  return child(parent, alternative, distance(parent) + 1);
}

}  // namespace plotweave::explore
