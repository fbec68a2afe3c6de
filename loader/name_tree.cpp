// The tree of event-name segments: a parent per node and one text of all
// segments, so that a million event names take a few bytes each.
#include <algorithm>

#include "loader/story.h"
#include "support/fatal.h"
#include "support/stored_id.h"

namespace plotweave::loader {

NameTree::NameTree() {
  parents_.push_back(kRoot);
  text_ends_.push_back(0);
}

NameTree::Node NameTree::add(Node parent, std::string_view segment) {
  if (parent >= parents_.size()) support::fatal("NameTree: parent node does not exist");
  (void)support::to_stored(parents_.size(), "event-name segments");
  const std::uint32_t text_end =
      support::to_stored(std::uint64_t{text_.size()} + segment.size(), "bytes of event-name segments");
  parents_.push_back(static_cast<std::uint32_t>(parent));
  text_.append(segment.data(), segment.size());
  text_ends_.push_back(text_end);
  return parents_.size() - 1;
}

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
