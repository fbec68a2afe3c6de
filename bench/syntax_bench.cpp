// Throughput of the text syntax: parsing expression lines of every shape with
// a reader that only pushes a leaf, and expanding trees of the shapes that
// events take.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "syntax/expansion.h"
#include "syntax/expression.h"
#include "syntax/expression_parser.h"
#include "syntax/header_line.h"
#include "syntax/white_space.h"

namespace {

using plotweave::syntax::Alternatives;
using plotweave::syntax::Expression;
using plotweave::syntax::ExpressionKind;

// As large as a change of the story model: an aspect and two values.
struct Leaf {
  // Three 8-byte numbers make a leaf of 24 bytes. The parser runs fill them with name lengths, the
  // expansion runs with small indexes.
  std::uint64_t aspect = 0;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};

// The error half of tl::expected in PushLeaf. It carries no data, and aspect() and value() below
// never return one.
struct NoError {};
[[maybe_unused]] std::string_view to_string(NoError) { return "none"; }

using Tree = Expression<Leaf>;

// Names become their lengths, so that the parser's work is all there is.
struct PushLeaf {
  [[nodiscard]] tl::expected<std::uint64_t, NoError> aspect(std::string_view name) const {
    return name.size();
  }
  // The second argument is the number aspect() returned. It stays unnamed because a value's length
  // does not depend on its aspect.
  [[nodiscard]] tl::expected<std::uint64_t, NoError> value(std::string_view name,
                                                           std::uint64_t /*aspect*/) const {
    return name.size();
  }
  // For "door: open > closed" the lengths are 4, 4 and 6, so a change costs the tree one push of
  // three integers and no string copy.
  static void leaf(Tree& out, std::uint64_t aspect, std::uint64_t from, std::uint64_t to) {
    out.push_leaf(Leaf{aspect, from, to});
  }
  [[nodiscard]] static NoError missing_colon() { return {}; }
};

// A line of `count` conditions joined by "&", every fifth pair an or-group.
std::string long_line(std::size_t count) {
  std::string line;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) line += " & ";
    const std::string n = std::to_string(i % 100);
    // A group uses up two of the conditions: i = 0 covers 0 and 1, then 2, 3 and 4 stand alone,
    // and i = 5 opens the next group. The second test keeps the total exact: with a count of 6, i
    // = 5 has no partner left and is written as a plain condition.
    if (i % 5 == 0 && i + 1 < count) {
      line += "(aspect" + n + ": value > other | switch" + n + ": on)";
      ++i;
    } else {
      line += "aspect" + n + ": value > other";
    }
  }
  return line;
}

void parse_lines(benchmark::State& state, const std::vector<std::string>& lines) {
  std::int64_t bytes = 0;
  // The extra byte stands for the newline that ended the line in a file and that the strings here
  // do not hold: "light: on" counts as 10.
  for (const std::string& line : lines) bytes += static_cast<std::int64_t>(line.size()) + 1;
  Tree tree;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      tree.clear();
      // Keep the input lines valid: the result goes only to DoNotOptimize, so a rejected line
      // would not stop the run and its bytes would count in full.
      auto parsed = plotweave::syntax::parse_expression_into(line, PushLeaf{}, tree);
      benchmark::DoNotOptimize(parsed);
    }
    // By now the tree holds the last line only. Letting the address of its nodes escape keeps the
    // compiler from treating the stores into them as dead.
    benchmark::DoNotOptimize(tree.nodes().data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_ParseLongLine(benchmark::State& state) {
  parse_lines(state, {long_line(static_cast<std::size_t>(state.range(0)))});
}
// 10000 conditions give 2000 or-groups and 6000 plain conditions, so 8000 operands under one
// top-level "&".
BENCHMARK(BM_ParseLongLine)->Arg(10000);

void BM_ParseShortLines(benchmark::State& state) {
  const std::vector<std::string> typical = {
      "light: on",
      "door: open > closed",
      "light: on & door: open > closed",
      "  key: held  ",
      "(mood: calm | mood: tense) & weather: rain > sun",
      "time: night & guard: asleep & gate: locked > open",
      "hero: tired > rested | hero: hungry > fed",
      "cellar door: ajar",
  };
  std::vector<std::string> lines;
  // The eight shapes take turns, 125 lines each, so they weigh equally in one iteration.
  for (int i = 0; i < 1000; ++i)
    lines.push_back(typical[static_cast<std::size_t>(i) % typical.size()]);
  parse_lines(state, lines);
}
BENCHMARK(BM_ParseShortLines);

// Lines as the mix of stories has them: values, changes, lists with empty
// values on either side of ">", comments, names beyond ASCII.
const std::vector<std::string> kMixLines = {
    "light: on",
    "door: open > closed",
    "light: on & door: open > closed",
    "guard: asleep; awake > asleep & gate: locked",
    "mood: > calm",
    "weather: rain > ",
    "time: night & key: held # the key from the cellar",
    "caf\xC3\xA9 door: ouvert > ferm\xC3\xA9" "e & lumi\xC3\xA8re: on",
    "season: winter; spring; summer > autumn",
    "hero: tired > rested & hero mood: ; calm",
};

// The same conditions grouped with brackets and joined by "|".
const std::vector<std::string> kBracketLines = {
    "(light: on)",
    "door: open > closed | door: ajar",
    "(light: on | lamp: lit) & door: open > closed",
    "(guard: asleep | guard: away) & (gate: locked | gate: open > shut)",
    "((mood: calm | mood: tense) & weather: rain > sun) | time: night",
    "hero: tired > rested | hero: hungry > fed | hero: fine",
};

// The shapes must not be empty, as the index is taken modulo their number. Ten shapes give 100
// lines each; with six, the first four occur 167 times and the last two 166.
std::vector<std::string> repeated(const std::vector<std::string>& shapes) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < 1000; ++i) lines.push_back(shapes[i % shapes.size()]);
  return lines;
}

void BM_ParseMixLines(benchmark::State& state) { parse_lines(state, repeated(kMixLines)); }
BENCHMARK(BM_ParseMixLines);

void BM_ParseBracketLines(benchmark::State& state) { parse_lines(state, repeated(kBracketLines)); }
BENCHMARK(BM_ParseBracketLines);

void BM_ParseDeepBrackets(benchmark::State& state) {
  const auto depth = static_cast<std::size_t>(state.range(0));
  // At depth 100000 the line has 200004 bytes around a single condition, so nesting is nearly all
  // of the work.
  parse_lines(state, {std::string(depth, '(') + "a: x" + std::string(depth, ')')});
}
BENCHMARK(BM_ParseDeepBrackets)->Arg(100000);

void BM_Trim(benchmark::State& state) {
  const std::string text = "   aspect: value > other  ";
  for (auto _ : state) {
    std::string_view view = text;
    // The compiler must assume that the view changed here, so it cannot compute the trim once and
    // reuse it for later iterations.
    benchmark::DoNotOptimize(view);
    benchmark::DoNotOptimize(plotweave::syntax::trim(view));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Trim);

void BM_HeaderLine(benchmark::State& state) {
  // Two headers are already in place, as many as a header of level 3 has above it.
  plotweave::syntax::HeaderStack stack{"chapter", "scene"};
  const std::string line = "### the gate at night  ";
  for (auto _ : state) {
    auto header = plotweave::syntax::parse_header_line(line, stack);
    benchmark::DoNotOptimize(header);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_HeaderLine);

// --- Expansion -----------------------------------------------------------------

void expand_tree(benchmark::State& state, const Tree& tree) {
  Alternatives<Leaf> alternatives;
  for (auto _ : state) {
    plotweave::syntax::expand_into(tree, alternatives);
    benchmark::DoNotOptimize(alternatives);
  }
  // The counts are read after the loop and taken as those of one pass, which relies on expand_into
  // replacing the earlier result instead of adding to it.
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(alternatives.leaf_count()));
  state.counters["alternatives"] = static_cast<double>(alternatives.size());
}

// `lines` lines of "a: x; y" in one paragraph: 2^lines alternatives.
Tree wide_tree(std::size_t lines) {
  Tree tree;
  for (std::size_t i = 0; i < lines; ++i) {
    // Children go in before their group, and push_group names how many of the latest ones it
    // takes. Two lines give leaf, leaf, Or 2, leaf, leaf, Or 2, And 2.
    tree.push_leaf(Leaf{i, 0, 1});
    tree.push_leaf(Leaf{i, 0, 2});
    tree.push_group(ExpressionKind::Or, 2);
  }
  tree.push_group(ExpressionKind::And, lines);
  return tree;
}

void BM_ExpandWide(benchmark::State& state) {
  expand_tree(state, wide_tree(static_cast<std::size_t>(state.range(0))));
}
// Twelve lines give 4096 alternatives of 12 leaves, 49152 leaves in full.
BENCHMARK(BM_ExpandWide)->Arg(12);

void BM_ExpansionSizeWide(benchmark::State& state) {
  const Tree tree = wide_tree(12);
  for (auto _ : state) benchmark::DoNotOptimize(plotweave::syntax::expansion_size(tree));
  // Items are nodes of the input here, not leaves of the result: 24 leaves, 12 or-groups and the
  // and-group make 37. The rate is therefore not comparable with that of BM_ExpandWide.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tree.node_count()));
}
BENCHMARK(BM_ExpansionSizeWide);

// One alternative of one leaf, so the fixed cost of a call dominates.
void BM_ExpandLeaf(benchmark::State& state) { expand_tree(state, Tree::leaf(Leaf{})); }
BENCHMARK(BM_ExpandLeaf);

// One paragraph of `lines` single-condition lines.
void BM_ExpandAndOfLeaves(benchmark::State& state) {
  const auto lines = static_cast<std::size_t>(state.range(0));
  Tree tree;
  for (std::size_t i = 0; i < lines; ++i) tree.push_leaf(Leaf{i, 0, 1});
  tree.push_group(ExpressionKind::And, lines);
  expand_tree(state, tree);
}
BENCHMARK(BM_ExpandAndOfLeaves)->Arg(4);

// Three paragraphs of three single-condition lines.
void BM_ExpandOrOfAnds(benchmark::State& state) {
  Tree tree;
  for (std::uint64_t paragraph = 0; paragraph < 3; ++paragraph) {
    // The paragraphs test the same three aspects and differ in the from value. They expand to
    // three alternatives of three leaves.
    for (std::uint64_t line = 0; line < 3; ++line) tree.push_leaf(Leaf{line, paragraph, 1});
    tree.push_group(ExpressionKind::And, 3);
  }
  tree.push_group(ExpressionKind::Or, 3);
  expand_tree(state, tree);
}
BENCHMARK(BM_ExpandOrOfAnds);

// One line with a choice among three values and two plain conditions.
void BM_ExpandAndWithOneOr(benchmark::State& state) {
  Tree tree;
  tree.push_leaf(Leaf{0, 0, 1});
  for (std::uint64_t value = 0; value < 3; ++value) tree.push_leaf(Leaf{1, value, 0});
  tree.push_group(ExpressionKind::Or, 3);
  tree.push_leaf(Leaf{2, 0, 1});
  // The three children are a leaf, the or-group and a leaf, not five leaves. The result is 1 * 3 *
  // 1 = 3 alternatives of three leaves, as large as that of BM_ExpandOrOfAnds, but here the plain
  // conditions must be repeated in each alternative.
  tree.push_group(ExpressionKind::And, 3);
  expand_tree(state, tree);
}
BENCHMARK(BM_ExpandAndWithOneOr);

}  // namespace
