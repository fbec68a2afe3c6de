// Expansion of an expression tree into its alternatives: every way of
// satisfying the tree becomes one list of leaves, in a fixed order and with
// nothing merged or removed. Also the size of an expansion, computed without
// performing it, so that callers can refuse one too large for memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>
#include <vector>

#include "syntax/expression.h"
#include "support/fatal.h"
#include "syntax/small_stack.h"

namespace plotweave::syntax {

// The most alternatives, and the most leaves over all alternatives, that an
// event may expand to. Without the second, 4,096 alternatives of a line of a
// million conditions each would exhaust memory.
inline constexpr std::uint64_t kMaxAlternatives = 4096;
inline constexpr std::uint64_t kMaxExpandedLeaves = 1u << 22;

struct ExpansionSize {
  std::uint64_t alternatives;
  std::uint64_t leaves;  // over all alternatives together
  friend bool operator==(const ExpansionSize&, const ExpansionSize&) = default;
};

namespace detail {

[[nodiscard]] inline std::uint64_t add_saturated(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

[[nodiscard]] inline std::uint64_t multiply_saturated(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max()
                                                : product;
}

// The size of an And, folded over its children's sizes: every alternative of
// the part so far is combined with every alternative of the next child.
[[nodiscard]] inline ExpansionSize and_size(ExpansionSize so_far, ExpansionSize child) {
  return {multiply_saturated(so_far.alternatives, child.alternatives),
          add_saturated(multiply_saturated(so_far.leaves, child.alternatives),
                        multiply_saturated(so_far.alternatives, child.leaves))};
}

// Checks a group node against the number of complete subtrees before it.
inline void require_children(std::size_t arity, std::size_t subtrees) {
  support::require(arity >= 1 && arity <= subtrees, "group node without its children");
}

}  // namespace detail

// The number of alternatives that expand(tree) would produce and the number of
// leaves in all of them, in one pass over the nodes; each count stops at
// UINT64_MAX instead of overflowing. The tree must hold one complete subtree
// (an empty tree gives {0, 0}); a malformed one stops the program.
template <class L>
[[nodiscard]] ExpansionSize expansion_size(const Expression<L>& tree) {
  detail::SmallStack<ExpansionSize, 64> sizes;
  for (const auto& node : tree.nodes()) {
    switch (node.kind) {
      case ExpressionKind::Leaf:
        sizes.push({1, 1});
        break;
      case ExpressionKind::Or: {
        detail::require_children(node.arity, sizes.size());
        ExpansionSize sum{0, 0};
        for (std::size_t i = sizes.size() - node.arity; i < sizes.size(); ++i) {
          sum = {detail::add_saturated(sum.alternatives, sizes[i].alternatives),
                 detail::add_saturated(sum.leaves, sizes[i].leaves)};
        }
        sizes.pop(node.arity);
        sizes.push(sum);
        break;
      }
      case ExpressionKind::And: {
        detail::require_children(node.arity, sizes.size());
        ExpansionSize product{1, 0};
        for (std::size_t i = sizes.size() - node.arity; i < sizes.size(); ++i) {
          product = detail::and_size(product, sizes[i]);
        }
        sizes.pop(node.arity);
        sizes.push(product);
        break;
      }
    }
  }
  if (sizes.empty()) return {0, 0};
  support::require(sizes.size() == 1, "expression holds more than one subtree");
  return sizes.top();
}

template <class L>
class Alternatives;

namespace detail {
template <class L, std::size_t kInline>
void multiply_lists(Alternatives<L>& lists, std::span<const std::size_t> starts,
                    SmallStack<std::size_t, kInline>& choice);
}  // namespace detail

// A list of alternatives, each a list of leaves, stored flat: all leaves in one
// vector and the end of each alternative in another, so that filling it again
// reuses its storage.
template <class L>
class Alternatives {
 public:
  class Iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::span<const L>;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    std::span<const L> operator*() const { return (*list_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++index_;
      return old;
    }
    friend bool operator==(const Iterator&, const Iterator&) = default;

   private:
    friend class Alternatives;
    Iterator(const Alternatives* list, std::size_t index) : list_(list), index_(index) {}
    const Alternatives* list_ = nullptr;
    std::size_t index_ = 0;
  };

  [[nodiscard]] std::size_t size() const { return ends_.size(); }
  [[nodiscard]] bool empty() const { return ends_.empty(); }
  // The number of leaves over all alternatives.
  [[nodiscard]] std::size_t leaf_count() const { return leaves_.size(); }
  // The leaves of alternative `i`, which must be less than size().
  [[nodiscard]] std::span<const L> operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return {leaves_.data() + begin, ends_[i] - begin};
  }
  [[nodiscard]] Iterator begin() const { return {this, 0}; }
  [[nodiscard]] Iterator end() const { return {this, ends_.size()}; }
  // Empties the list and keeps its storage.
  void clear() {
    leaves_.clear();
    ends_.clear();
  }

  friend bool operator==(const Alternatives&, const Alternatives&) = default;

 private:
  template <class M>
  friend void expand_into(const Expression<M>& tree, Alternatives<M>& out);
  template <class M, std::size_t kInline>
  friend void detail::multiply_lists(Alternatives<M>& lists, std::span<const std::size_t> starts,
                                     detail::SmallStack<std::size_t, kInline>& choice);

  std::vector<L> leaves_;
  std::vector<std::size_t> ends_;  // one past the last leaf of each alternative
};

namespace detail {

// Replaces the partial lists at the end of `lists` that start at the
// alternatives `starts` (in order, the last running to the end) by their
// product: every choice of one alternative from each list, in order, the first
// list's choice varying slowest. A helper of expand_into.
template <class L, std::size_t kInline>
void multiply_lists(Alternatives<L>& lists, std::span<const std::size_t> starts,
                    SmallStack<std::size_t, kInline>& choice) {
  std::vector<L>& leaves = lists.leaves_;
  std::vector<std::size_t>& ends = lists.ends_;
  const std::size_t parts = starts.size();
  const std::size_t first_alternative = starts[0];
  const std::size_t end_alternative = ends.size();
  const std::size_t first_leaf = first_alternative == 0 ? 0 : ends[first_alternative - 1];
  const std::size_t end_leaf = leaves.size();
  auto part_end = [&](std::size_t part) {
    return part + 1 < parts ? starts[part + 1] : end_alternative;
  };

  ExpansionSize product{1, 0};
  for (std::size_t part = 0; part < parts; ++part) {
    const std::size_t begin = starts[part];
    const std::size_t end = part_end(part);
    const std::size_t part_first_leaf = begin == 0 ? 0 : ends[begin - 1];
    product = and_size(product, {end - begin, ends[end - 1] - part_first_leaf});
  }
  support::require(product.alternatives <= std::numeric_limits<std::size_t>::max() / 2 &&
              product.leaves <= std::numeric_limits<std::size_t>::max() / 2,
          "expansion too large for memory (check expansion_size first)");

  // The product is written behind the partial lists, then moved down over
  // them; its ends are written as they will be after the move.
  leaves.resize(end_leaf + product.leaves);
  ends.resize(end_alternative + product.alternatives);
  L* leaf = leaves.data();
  std::size_t* alternative_end = ends.data();
  // choice[part]: the alternative chosen from that part; choice[parts + part]:
  // where its leaves start within the alternative being written. Consecutive
  // alternatives share the leaves of every part before the first one whose
  // choice changed, and those are copied from the previous alternative in one
  // piece.
  choice.resize(2 * parts);
  for (std::size_t part = 0; part < parts; ++part) choice[part] = starts[part];

  std::size_t write_leaf = end_leaf;
  std::size_t write_alternative = end_alternative;
  std::size_t previous_begin = end_leaf;
  for (std::size_t changed = 0;;) {
    const std::size_t alternative_begin = write_leaf;
    if (changed > 0) {
      const std::size_t shared = choice[parts + changed];
      std::copy(leaf + previous_begin, leaf + previous_begin + shared, leaf + write_leaf);
      write_leaf += shared;
    }
    for (std::size_t part = changed; part < parts; ++part) {
      choice[parts + part] = write_leaf - alternative_begin;
      const std::size_t chosen = choice[part];
      const std::size_t begin = chosen == 0 ? 0 : alternative_end[chosen - 1];
      const std::size_t end = alternative_end[chosen];
      if (end - begin == 1) {
        leaf[write_leaf++] = leaf[begin];
      } else {
        std::copy(leaf + begin, leaf + end, leaf + write_leaf);
        write_leaf += end - begin;
      }
    }
    alternative_end[write_alternative++] = first_leaf + (write_leaf - end_leaf);
    previous_begin = alternative_begin;
    // Count on like an odometer, the last part fastest.
    std::size_t part = parts;
    while (part > 0 && ++choice[part - 1] == part_end(part - 1)) {
      choice[part - 1] = starts[part - 1];
      --part;
    }
    if (part == 0) break;
    changed = part - 1;
  }

  leaves.erase(leaves.begin() + static_cast<std::ptrdiff_t>(first_leaf),
               leaves.begin() + static_cast<std::ptrdiff_t>(end_leaf));
  ends.erase(ends.begin() + static_cast<std::ptrdiff_t>(first_alternative),
             ends.begin() + static_cast<std::ptrdiff_t>(end_alternative));
}

}  // namespace detail

// Empties `out` and fills it with the alternatives of `tree`, in order: a Leaf
// gives one alternative of itself, an Or the alternatives of its children one
// after the other, an And every combination of one alternative of each child
// (the leaves of the first child first), the first child's choice varying
// slowest. Cannot fail, but the caller must have checked expansion_size, since
// the result may be exponentially larger than the tree; a tree that does not
// hold exactly one complete subtree stops the program (an empty one gives no
// alternatives).
template <class L>
void expand_into(const Expression<L>& tree, Alternatives<L>& out) {
  out.clear();
  std::vector<L>& leaves = out.leaves_;
  std::vector<std::size_t>& ends = out.ends_;
  // One partial list per complete subtree read so far, side by side at the end
  // of `out` in the order of the subtrees; `lists` holds where each begins.
  // Neighbouring lists are therefore already concatenated.
  detail::SmallStack<std::size_t, 64> lists;
  detail::SmallStack<std::size_t, 16> choice;
  for (const auto& node : tree.nodes()) {
    switch (node.kind) {
      case ExpressionKind::Leaf:
        lists.push(ends.size());
        leaves.push_back(node.leaf);
        ends.push_back(leaves.size());
        break;
      case ExpressionKind::Or:
        detail::require_children(node.arity, lists.size());
        lists.pop(node.arity - 1);
        break;
      case ExpressionKind::And: {
        detail::require_children(node.arity, lists.size());
        const std::size_t first = lists[lists.size() - node.arity];
        if (ends.size() - first == node.arity) {
          // Every child has one alternative, and their leaves already stand in
          // order: the product is their concatenation.
          ends[first] = ends.back();
          ends.resize(first + 1);
        } else {
          detail::multiply_lists(out, {lists.data() + (lists.size() - node.arity), node.arity},
                                 choice);
        }
        lists.pop(node.arity - 1);
        break;
      }
    }
  }
  support::require(lists.size() <= 1, "expression holds more than one subtree");
}

// The alternatives of `tree` in a list of their own; see expand_into.
template <class L>
[[nodiscard]] Alternatives<L> expand(const Expression<L>& tree) {
  Alternatives<L> out;
  expand_into(tree, out);
  return out;
}

}  // namespace plotweave::syntax
