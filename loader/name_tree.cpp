// The tree of event-name segments: a parent per node and one text of all
// segments, so that a million event names take a few bytes each.
#include <algorithm>

#include "loader/story.h"
#include "model/fatal.h"

namespace plotweave::loader {

NameTree::NameTree() {
  parents_.push_back(kRoot);
  text_ends_.push_back(0);
}

namespace {

constexpr std::uint64_t kLimit = 0xFFFFFFFFULL;

}  // namespace

NameTree::Node NameTree::add(Node parent, std::string_view segment) {
  if (parent >= parents_.size()) fatal("NameTree: parent node does not exist");
  if (parents_.size() >= kLimit) fatal("story too large: more than 4294967295 event-name segments");
  if (segment.size() > kLimit - text_.size()) {
    fatal("story too large: more than 4294967295 bytes of event-name segments");
  }
  parents_.push_back(static_cast<std::uint32_t>(parent));
  text_.append(segment.data(), segment.size());
  text_ends_.push_back(static_cast<std::uint32_t>(text_.size()));
  return parents_.size() - 1;
}

void NameTree::segments(Node node, std::vector<std::string_view>& out) const {
  if (node >= parents_.size()) fatal("NameTree: node does not exist");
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
