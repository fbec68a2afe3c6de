// The tree of event-name segments: a parent per node and one text of all
// segments, so that a million event names take a few bytes each.
#include <algorithm>

#include "loader/story.h"
#include "support/fatal.h"
#include "support/stored_id.h"

namespace plotweave::loader {

// Node 0 is the root, its own parent, with an empty segment ending at 0. That entry lets every
// later node n find its text between text_ends_[n - 1] and text_ends_[n] without a special case
// for the first.
NameTree::NameTree() {
  parents_.push_back(kRoot);
  text_ends_.push_back(0);
}

NameTree::Node NameTree::add(Node parent, std::string_view segment) {
  // A parent must already exist, so its id is smaller than its child's and every walk towards the
  // root ends.
  if (parent >= parents_.size()) support::fatal("NameTree: parent node does not exist");
  (void)support::to_stored(parents_.size(), "event-name segments");
  const std::uint32_t text_end =
      support::to_stored(std::uint64_t{text_.size()} + segment.size(), "bytes of event-name segments");
  parents_.push_back(static_cast<std::uint32_t>(parent));
  text_.append(segment.data(), segment.size());
  text_ends_.push_back(text_end);
  return parents_.size() - 1;
}

NameTree::Node NameTree::graft(const NameTree& other, std::span<const GraftRange> ranges) {
  const std::uint64_t base = parents_.size();
  const std::uint64_t text_base = text_.size();
  const std::size_t count = other.parents_.size() - 1;
  (void)support::to_stored(base + count, "event-name segments");
  (void)support::to_stored(text_base + other.text_.size(), "bytes of event-name segments");
  parents_.resize(base + count);
  text_ends_.resize(base + count);
  std::uint32_t* const parents = parents_.data() + base;
  std::uint32_t* const text_ends = text_ends_.data() + base;
  // The other tree's root is not copied, so its node 1 lands on base: with base 5 the shift is 4,
  // and a node whose parent was 1 gets parent 5.
  const auto shift = static_cast<std::uint32_t>(base - 1);
  const auto text_shift = static_cast<std::uint32_t>(text_base);
  // This cursor only moves forward, so the ranges must be in ascending order of end, which is
  // exclusive: a top-level node equal to end belongs to a later range.
  std::size_t range = 0;
  for (std::size_t node = 1; node <= count; ++node) {
    const std::uint32_t parent = other.parents_[node];
    std::uint32_t grafted = parent + shift;
    if (parent == kRoot) {
      while (range < ranges.size() && ranges[range].end <= node) ++range;
      if (range == ranges.size() || ranges[range].at >= base) {
        support::fatal("NameTree: parent node does not exist");
      }
      grafted = static_cast<std::uint32_t>(ranges[range].at);
    }
    parents[node - 1] = grafted;
    text_ends[node - 1] = other.text_ends_[node] + text_shift;
  }
  text_.append(other.text_.data(), other.text_.size());
  return base;
}

// Climbs from the node to the root, then reverses; the root itself gives an empty list. The views
// point into text_, so a later add or graft may invalidate them.
void NameTree::segments(Node node, std::vector<std::string_view>& out) const {
  if (node >= parents_.size()) support::fatal("NameTree: node does not exist");
  out.clear();
  for (; node != kRoot; node = parents_[node]) {
    const std::size_t begin = text_ends_[node - 1];
    out.emplace_back(text_.data() + begin, text_ends_[node] - begin);
  }
  std::reverse(out.begin(), out.end());
}

std::vector<std::string_view> NameTree::segments(Node node) const {
  std::vector<std::string_view> out;
  segments(node, out);
  return out;
}

}  // namespace plotweave::loader
