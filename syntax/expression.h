// Expression trees of condition expressions: And, Or and leaves of the
// caller's type. Trees are stored flat, in postorder, so that building,
// copying, walking and destroying them never recurses, however deep they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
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

}  // namespace plotweave::syntax
