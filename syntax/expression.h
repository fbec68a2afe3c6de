// Expression trees of condition expressions: And, Or and leaves of the
// caller's type. Trees are stored flat, in postorder, so that building,
// copying, walking and destroying them never recurses, however deep they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace plotweave::syntax {

enum class ExpressionKind : std::uint8_t { And, Or, Leaf };

template <class L>
class Expression {
 public:
  using Kind = ExpressionKind;

  struct Node {
    L leaf{};               // meaningful for Leaf only
    std::size_t arity = 0;  // number of children of an And or Or (at least 2); 0 for a Leaf
    Kind kind = Kind::Leaf;
  };

  Expression() = default;
  static Expression leaf(L value) {
    Expression e;
    e.push_leaf(std::move(value));
    return e;
  }

  // Nodes in postorder: every node comes after its children, the root last.
  // An Expression under construction may hold several complete subtrees side
  // by side; a finished one holds exactly one.
  [[nodiscard]] std::span<const Node> nodes() const { return nodes_; }
  [[nodiscard]] bool empty() const { return nodes_.empty(); }
  [[nodiscard]] std::size_t node_count() const { return nodes_.size(); }
  [[nodiscard]] Kind root_kind() const { return nodes_.back().kind; }

  // Appends one subtree made of a single leaf.
  void push_leaf(L value) { nodes_.push_back(Node{std::move(value), 0, Kind::Leaf}); }
  // Joins the last `arity` complete subtrees (at least 2) into one And or Or.
  void push_group(Kind kind, std::size_t arity) { nodes_.push_back(Node{L{}, arity, kind}); }
  // Appends all of `other` (one complete subtree) as the next subtree.
  void append(const Expression& other) {
    nodes_.insert(nodes_.end(), other.nodes_.begin(), other.nodes_.end());
  }
  // Drops every node after the first `node_count` (undoing a failed append).
  void truncate(std::size_t node_count) { nodes_.resize(node_count); }
  void clear() { nodes_.clear(); }
  void reserve(std::size_t node_count) { nodes_.reserve(node_count); }

  friend bool operator==(const Expression& a, const Expression& b) {
    if (a.nodes_.size() != b.nodes_.size()) return false;
    for (std::size_t i = 0; i < a.nodes_.size(); ++i) {
      const Node& x = a.nodes_[i];
      const Node& y = b.nodes_[i];
      if (x.kind != y.kind || x.arity != y.arity) return false;
      if (x.kind == Kind::Leaf && !(x.leaf == y.leaf)) return false;
    }
    return true;
  }

 private:
  std::vector<Node> nodes_;
};

// Stands in for an Expression where only the size of a tree matters: it
// counts the nodes and leaves appended instead of keeping them. Cutting it
// back restores the count of nodes only, so the count of leaves holds for
// parses that succeed.
class LeafCount {
 public:
  [[nodiscard]] std::size_t node_count() const { return nodes_; }
  [[nodiscard]] std::uint64_t leaves() const { return leaves_; }
  void push_leaf() {
    ++nodes_;
    ++leaves_;
  }
  void push_group(ExpressionKind /*kind*/, std::size_t /*arity*/) { ++nodes_; }
  void truncate(std::size_t node_count) { nodes_ = node_count; }
  void clear() {
    nodes_ = 0;
    leaves_ = 0;
  }

 private:
  std::size_t nodes_ = 0;
  std::uint64_t leaves_ = 0;
};

// A compact text of a tree, such as "And(a, Or(b, c))", for tests and
// diagnostics; `print(leaf)` gives the text of a leaf (anything that can be
// appended to a std::string). The tree must hold one complete subtree; an empty
// tree gives the empty text. Linear in the size of the tree, whatever its depth.
template <class L, class Print>
[[nodiscard]] std::string dump(const Expression<L>& tree, Print&& print) {
  using Node = typename Expression<L>::Node;
  const std::span<const Node> nodes = tree.nodes();
  // The first node of every node's subtree: a group's last child ends just
  // before the group, and each child starts just after its left sibling ends.
  std::vector<std::size_t> first(nodes.size());
  std::vector<std::size_t> open;  // first nodes of the complete subtrees so far
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    std::size_t start = i;
    if (nodes[i].kind != ExpressionKind::Leaf) {
      if (nodes[i].arity == 0 || nodes[i].arity > open.size()) return "<malformed>";
      start = open[open.size() - nodes[i].arity];
      open.resize(open.size() - nodes[i].arity);
    }
    first[i] = start;
    open.push_back(start);
  }
  if (open.size() > 1) return "<malformed>";

  // Preorder from an explicit stack of things still to write: node indices,
  // or kComma and kClose for the punctuation between and after children.
  constexpr std::size_t kComma = static_cast<std::size_t>(-1);
  constexpr std::size_t kClose = static_cast<std::size_t>(-2);
  std::string text;
  std::vector<std::size_t> todo;
  if (!nodes.empty()) todo.push_back(nodes.size() - 1);
  while (!todo.empty()) {
    const std::size_t item = todo.back();
    todo.pop_back();
    if (item == kComma) {
      text += ", ";
    } else if (item == kClose) {
      text += ')';
    } else if (nodes[item].kind == ExpressionKind::Leaf) {
      text += print(nodes[item].leaf);
    } else {
      text += nodes[item].kind == ExpressionKind::And ? "And(" : "Or(";
      todo.push_back(kClose);
      std::size_t child = item - 1;  // the last child's root
      for (std::size_t j = 0; j < nodes[item].arity; ++j) {
        if (j > 0) todo.push_back(kComma);
        todo.push_back(child);
        if (first[child] > 0) child = first[child] - 1;
      }
    }
  }
  return text;
}

// The same for leaves that are text already.
template <class L>
requires std::is_convertible_v<const L&, std::string_view> || std::is_same_v<L, char>
[[nodiscard]] std::string dump(const Expression<L>& tree) {
  return dump(tree, [](const L& leaf) -> const L& { return leaf; });
}

}  // namespace plotweave::syntax
