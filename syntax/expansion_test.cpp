// Tests of the expansion of trees into alternatives and of its size: the order
// of the alternatives, agreement with a plainly recursive reference on random
// trees, saturation of the size, and trees nested very deeply.
#include "syntax/expansion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/expression.h"
#include "syntax/syntax_test_support.h"

namespace plotweave::syntax {
namespace {

using testing::dump;
using testing::parse_valid;
using testing::Tree;

// Ceiling of both size counters: a count that would pass it is expected to stay there instead of
// wrapping round to a small number.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// --- Order -----------------------------------------------------------------

struct ExpansionCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  std::string_view name;
  std::string_view text;  // parsed with the test reader: ":x; y" is an Or of x and y
  std::string_view alternatives;
  // GoogleTest finds this by argument-dependent lookup and shows the text of a failing case
  // instead of its raw bytes.
  friend void PrintTo(const ExpansionCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class Expansions : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(Expansions, AlternativesInOrderAndTheirSize) {
  const ExpansionCase& c = GetParam();
  const Tree tree = parse_valid(c.text);
  const Alternatives<std::string> alternatives = expand(tree);
  EXPECT_EQ(dump(alternatives), c.alternatives) << dump(tree);
  // The size is computed from the tree alone, so it must agree with the list really built. For
  // "(:a & :b | :c) & (:d | :e & :f)" each side has 2 alternatives and 3 leaves, giving 2 * 2 = 4
  // alternatives and 3 * 2 + 3 * 2 = 12 leaves.
  const ExpansionSize size = expansion_size(tree);
  EXPECT_EQ(size.alternatives, alternatives.size());
  EXPECT_EQ(size.leaves, alternatives.leaf_count());
}

// An Or lists its children's alternatives one after another, and an And pairs every choice of one
// child with every choice of the next. Nested groups of one kind flatten, and duplicates are kept,
// both among alternatives and within one.
const ExpansionCase kExpansions[] = {
    {"leaf", ":a", "(a)"},
    {"or", ":a | :b | :c", "(a), (b), (c)"},
    {"and", ":a & :b", "(a, b)"},
    {"and_of_ors", "(:a | :b) & (:c | :d)", "(a, c), (a, d), (b, c), (b, d)"},
    {"or_inside_and", ":a & (:b | :c) & :d", "(a, b, d), (a, c, d)"},
    {"or_of_and_and_leaf", ":a & :b | :c", "(a, b), (c)"},
    {"or_of_or", ":a | (:b | :c)", "(a), (b), (c)"},
    {"and_of_and", ":a & (:b & :c)", "(a, b, c)"},
    {"equal_alternatives_stay", ":a | :a", "(a), (a)"},
    {"repeated_leaf_stays", ":a & :a", "(a, a)"},
    {"reader_or", ":a & :x; y", "(a, x), (a, y)"},
    // Three lines of two values each: like counting in base two, the first
    // line's choice the highest digit.
    {"three_pairs", "(:a; b) & (:c; d) & (:e; f)",
     "(a, c, e), (a, c, f), (a, d, e), (a, d, f), (b, c, e), (b, c, f), (b, d, e), (b, d, f)"},
    {"uneven_parts", "(:a | :b | :c) & (:d | :e)", "(a, d), (a, e), (b, d), (b, e), (c, d), (c, e)"},
    {"multi_leaf_parts", "(:a & :b | :c) & (:d | :e & :f)", "(a, b, d), (a, b, e, f), (c, d), (c, e, f)"},
    {"nested_products", "(:a | :b) & ((:c | :d) & :e | :f)",
     "(a, c, e), (a, d, e), (a, f), (b, c, e), (b, d, e), (b, f)"},
    {"product_after_leaves", ":a & :b & (:c | :d)", "(a, b, c), (a, b, d)"},
    {"product_inside_or", ":z | (:a | :b) & :c | :y", "(z), (a, c), (b, c), (y)"},
};

INSTANTIATE_TEST_SUITE_P(Trees, Expansions, ::testing::ValuesIn(kExpansions),
                         [](const auto& test) { return std::string(test.param.name); });

// --- A plainly recursive reference -----------------------------------------

using Reference = std::vector<std::vector<std::string>>;

// Expands by direct recursion over the postorder nodes, one call per node, which is easy to check
// by eye but suits only shallow trees. The tree must be well formed and not empty, and must
// outlive this object, which only views its nodes.
class ReferenceExpander {
 public:
  explicit ReferenceExpander(const Tree& tree) : nodes_(tree.nodes()), first_(nodes_.size()) {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      std::size_t start = i;
      if (nodes_[i].kind != ExpressionKind::Leaf) {
        // A group begins where the first of its last `arity` open subtrees begins. For a, b, Or
        // the stack is [0, 1] when the Or at index 2 is met, so its start is 0, the two entries
        // are replaced by that one, and first_ ends as [0, 1, 0].
        start = open[open.size() - nodes_[i].arity];
        open.resize(open.size() - nodes_[i].arity);
      }
      first_[i] = start;
      open.push_back(start);
    }
  }

  // In postorder the root is the last node.
  Reference expand() const { return expand(nodes_.size() - 1); }

 private:
  // Finds the children from right to left, since only the last one has a known place, just before
  // its parent. In a & (b | c), stored as a, b, c, Or, And, the And at 4 has its last child at 3;
  // that subtree starts at 1, so the child before it is at 0.
  std::vector<std::size_t> children(std::size_t node) const {
    std::vector<std::size_t> result(nodes_[node].arity);
    std::size_t child = node - 1;
    for (std::size_t j = result.size(); j-- > 0;) {
      result[j] = child;
      // A subtree that starts at 0 has no left sibling; without the test the subtraction would
      // wrap round.
      if (first_[child] > 0) child = first_[child] - 1;
    }
    return result;
  }

  Reference expand(std::size_t node) const {
    switch (nodes_[node].kind) {
      case ExpressionKind::Leaf:
        return {{nodes_[node].leaf}};
      case ExpressionKind::Or: {
        Reference result;
        for (std::size_t child : children(node)) {
          for (auto& alternative : expand(child)) result.push_back(alternative);
        }
        return result;
      }
      case ExpressionKind::And: {
        // Starts from one empty alternative, the neutral element of the product; starting from no
        // alternatives would leave nothing to extend and make every And empty.
        Reference result{{}};
        for (std::size_t child : children(node)) {
          const Reference part = expand(child);
          Reference next;
          // The choices so far form the outer loop, so the first child's choice changes slowest:
          // {a}, {b} combined with {c}, {d} gives (a, c), (a, d), (b, c), (b, d).
          for (const auto& so_far : result) {
            for (const auto& choice : part) {
              auto combined = so_far;
              combined.insert(combined.end(), choice.begin(), choice.end());
              next.push_back(std::move(combined));
            }
          }
          result = std::move(next);
        }
        return result;
      }
    }
    return {};
  }

  // Declared before first_ because members are initialised in this order and first_ takes its
  // length from it.
  std::span<const Tree::Node> nodes_;
  std::vector<std::size_t> first_;
};

// Appends exactly one complete subtree to `out`, at most `depth` groups deep. The leaf counter is
// shared by the whole recursion, so neighbouring leaves get different letters and a wrong order
// shows; the letters repeat after 26 leaves.
void random_subtree(std::mt19937& random, int depth, Tree& out, int& leaf_number) {
  // With no depth left the range shrinks to 0 alone, which forces a leaf and ends the recursion.
  std::uniform_int_distribution<int> kind(0, depth <= 0 ? 0 : 2);
  std::uniform_int_distribution<std::size_t> arity(2, 4);
  const int k = kind(random);
  if (k == 0) {
    out.push_leaf(std::string(1, static_cast<char>('a' + leaf_number++ % 26)));
    return;
  }
  const std::size_t n = arity(random);
  // The children go in before their group, because push_group joins the last n subtrees already
  // present.
  for (std::size_t i = 0; i < n; ++i) random_subtree(random, depth - 1, out, leaf_number);
  out.push_group(k == 1 ? ExpressionKind::And : ExpressionKind::Or, n);
}

TEST(Expand, AgreesWithRecursiveReferenceOnRandomTrees) {
  // A fixed seed repeats the same trees on every run with the same standard library; the
  // distributions may give other values in another one.
  std::mt19937 random(20240601);
  Alternatives<std::string> reused;
  int compared = 0;
  for (int round = 0; round < 2000; ++round) {
    Tree tree;
    int leaf_number = 0;
    // Depths run from 0 to 4, so every fifth round is a single leaf.
    random_subtree(random, round % 5, tree, leaf_number);
    // Products grow fast; keep the trees whose expansion the reference can
    // afford.
    if (const ExpansionSize size = expansion_size(tree);
        size.alternatives > 2000 || size.leaves > 20000) {
      continue;
    }
    SCOPED_TRACE(dump(tree));
    const Reference expected = ReferenceExpander(tree).expand();
    expand_into(tree, reused);  // the same list, refilled every round
    // Must stop the test on a mismatch, as the loop below indexes both lists by the same i.
    ASSERT_EQ(reused.size(), expected.size());
    std::uint64_t leaves = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_TRUE(std::ranges::equal(reused[i], expected[i])) << "alternative " << i;
      leaves += expected[i].size();
    }
    EXPECT_EQ(expansion_size(tree), (ExpansionSize{expected.size(), leaves}));
    ++compared;
  }
  // Keeps the test from passing with little compared, should the size filter above skip too many
  // trees.
  EXPECT_GT(compared, 1500);
}

// --- The list ----------------------------------------------------------------

TEST(Alternatives, ViewsIterationAndRefilling) {
  // "&" binds tighter than "|", so the alternatives are (a, b) and (a, c, d), with 2 + 3 = 5
  // leaves.
  Alternatives<std::string> list = expand(parse_valid(":a & (:b | :c & :d)"));
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list.leaf_count(), 5U);
  EXPECT_EQ(std::vector<std::string>(list[1].begin(), list[1].end()),
            (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(std::ranges::distance(list), 2);
  std::size_t total = 0;
  for (std::span<const std::string> alternative : list) total += alternative.size();
  EXPECT_EQ(total, 5U);

  // Taken before the refill, to show that the copy keeps its own contents while `list` is
  // overwritten.
  const Alternatives<std::string> copy = list;
  expand_into(parse_valid(":x | :y"), list);
  EXPECT_EQ(dump(list), "(x), (y)");
  EXPECT_EQ(dump(copy), "(a, b), (a, c, d)");
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
}

TEST(Expand, EmptyTreeGivesNothing) {
  const Tree tree;
  // No tree means no alternatives at all, not one alternative without leaves.
  EXPECT_TRUE(expand(tree).empty());
  EXPECT_EQ(expansion_size(tree), (ExpansionSize{0, 0}));
}

TEST(ExpandDeathTest, MalformedTreesStop) {
  Tree group_without_children;
  group_without_children.push_leaf("a");
  // Claims two children where only one subtree precedes it.
  group_without_children.push_group(ExpressionKind::And, 2);
  EXPECT_DEATH((void)expand(group_without_children), "group node without its children");
  EXPECT_DEATH((void)expansion_size(group_without_children), "group node without its children");

  // Two complete subtrees side by side are allowed only while a tree is being built; here no group
  // joins them.
  Tree two_subtrees;
  two_subtrees.push_leaf("a");
  two_subtrees.push_leaf("b");
  EXPECT_DEATH((void)expand(two_subtrees), "more than one subtree");
  EXPECT_DEATH((void)expansion_size(two_subtrees), "more than one subtree");
}

// --- Size ----------------------------------------------------------------------

// `count` lines of "x; y" joined with And: 2^count alternatives of count leaves.
Tree and_of_pairs(std::size_t count) {
  Tree tree;
  for (std::size_t i = 0; i < count; ++i) {
    tree.push_leaf("x");
    tree.push_leaf("y");
    tree.push_group(ExpressionKind::Or, 2);
  }
  // A group needs at least two children, so a single pair stays a bare Or.
  if (count > 1) tree.push_group(ExpressionKind::And, count);
  return tree;
}

TEST(ExpansionSize, CountsAndSaturation) {
  struct Case {
    std::string_view name;
    Tree tree;
    ExpansionSize size;
  };
  // Adds two saturated counts: plain 64-bit addition would wrap to kMax - 1.
  Tree or_of_saturated;
  or_of_saturated.append(and_of_pairs(64));
  or_of_saturated.append(and_of_pairs(64));
  or_of_saturated.push_group(ExpressionKind::Or, 2);
  // The extra leaf leaves the number of alternatives as it is but adds one leaf to each, so the
  // leaf total must hold at the maximum as well.
  Tree and_of_saturated_and_leaf = and_of_pairs(64);
  and_of_saturated_and_leaf.push_leaf("z");
  and_of_saturated_and_leaf.push_group(ExpressionKind::And, 2);

  // For n pairs the leaves number n * 2^n. The two counters saturate separately: at 63 pairs 2^63
  // alternatives still fit while the leaves do not, and at 64 pairs 2^64 is one too many for
  // either. The wide line has 1 + 3 alternatives and 8 + 3 leaves.
  const Case cases[] = {
      {"leaf", Tree::leaf("a"), {1, 1}},
      {"twelve_pairs_at_the_limit", and_of_pairs(12), {kMaxAlternatives, 12 * 4096}},
      {"thirteen_pairs_over_the_limit", and_of_pairs(13), {8192, 13 * 8192}},
      {"sixty_three_pairs", and_of_pairs(63), {std::uint64_t{1} << 63, kMax}},
      {"sixty_four_pairs", and_of_pairs(64), {kMax, kMax}},
      {"or_of_saturated", or_of_saturated, {kMax, kMax}},
      {"and_of_saturated", and_of_saturated_and_leaf, {kMax, kMax}},
      {"wide_line", parse_valid(":a&:b&:c&:d&:e&:f&:g&:h | (:i;j;k)"), {4, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const ExpansionSize size = expansion_size(c.tree);
    EXPECT_EQ(size.alternatives, c.size.alternatives);
    EXPECT_EQ(size.leaves, c.size.leaves);
  }
}

// --- Depth -----------------------------------------------------------------------

constexpr std::size_t kDeep = 100000;

// a & (b & (c & ...)) and a | (b | (c | ...)), kDeep conditions deep, made by
// the parser: parsed, sized, expanded, copied and destroyed without recursion.
TEST(ExpandDepth, DeepChains) {
  for (const std::string_view op : {" & ", " | "}) {
    SCOPED_TRACE(std::string(op));
    std::string text;
    for (std::size_t i = 0; i < kDeep; ++i) {
      text += ":" + std::to_string(i % 10);
      // The last condition opens no bracket, so kDeep - 1 closing ones balance the text.
      if (i + 1 < kDeep) text += std::string(op) + "(";
    }
    text += std::string(kDeep - 1, ')');
    const Tree tree = parse_valid(text);
    // kDeep leaves and the kDeep - 1 two-child groups that join them.
    ASSERT_EQ(tree.node_count(), 2 * kDeep - 1);
    const bool is_and = op == " & ";

    const ExpansionSize size = expansion_size(tree);
    // The And chain is one alternative holding all the leaves, the Or chain kDeep alternatives of
    // one leaf each.
    EXPECT_EQ(size, (ExpansionSize{is_and ? 1 : kDeep, kDeep}));

    const Alternatives<std::string> alternatives = expand(tree);
    ASSERT_EQ(alternatives.size(), is_and ? 1 : kDeep);
    ASSERT_EQ(alternatives.leaf_count(), kDeep);
    // Runs on across alternatives, so the same loop checks both shapes: either way the leaves must
    // come in the order of the text.
    std::size_t position = 0;
    for (std::span<const std::string> alternative : alternatives) {
      for (const std::string& leaf : alternative) {
        ASSERT_EQ(leaf, std::to_string(position % 10)) << position;
        ++position;
      }
    }

    // Held by pointer so that reset() destroys the copy at this point, while the original is still
    // in use.
    auto copy = std::make_unique<Tree>(tree);
    EXPECT_EQ(*copy, tree);
    copy.reset();
    auto alternatives_copy = std::make_unique<Alternatives<std::string>>(alternatives);
    EXPECT_EQ(*alternatives_copy, alternatives);
    alternatives_copy.reset();
  }
}

// Many products stacked: (a | b) & ((a | b) & ((a | b) & ...)), deep but small.
TEST(ExpandDepth, DeepProducts) {
  constexpr std::size_t kLevels = 10;  // 2^10 alternatives
  std::string text;
  for (std::size_t i = 0; i < kLevels; ++i) text += i + 1 < kLevels ? "(:a; b) & (" : "(:a; b)";
  text += std::string(kLevels - 1, ')');
  const Tree tree = parse_valid(text);
  const Alternatives<std::string> alternatives = expand(tree);
  ASSERT_EQ(alternatives.size(), std::size_t{1} << kLevels);
  // Counting in base two, the outermost choice the highest digit.
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    for (std::size_t digit = 0; digit < kLevels; ++digit) {
      // Digit 0, the outermost pair, is the highest of the ten bits. For i = 5, binary 0000000101,
      // digits 7 and 9 are "b" and the rest "a".
      const bool one = ((i >> (kLevels - 1 - digit)) & 1) != 0;
      ASSERT_EQ(alternatives[i][digit], one ? "b" : "a") << i << " " << digit;
    }
  }
}

}  // namespace
}  // namespace plotweave::syntax
