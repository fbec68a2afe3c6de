// Fuzz target of the expression parser with a trivial condition reader that
// keeps each condition text as its leaf, and of the expansion of what it
// parses: the tree's leaves are the text's conditions in order, a refusal
// leaves the tree as it was, and the expansion has the size computed for it.
// The common-line scanner is checked against the parser on the same text:
// what it accepts, the parser reads to the same conditions and names.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "loader/condition_names.h"
#include "loader/simple_line.h"
#include "syntax/expansion.h"
#include "syntax/expression.h"
#include "syntax/expression_parser.h"
#include "syntax/white_space.h"

namespace {

namespace syntax = plotweave::syntax;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

struct Refused {};
[[maybe_unused]] std::string to_string(Refused) { return "refused"; }

bool is_special(char c) { return c == '&' || c == '|' || c == '(' || c == ')'; }

// Expansions up to this size are performed and checked; larger ones are only
// sized, as the loader would refuse them.
constexpr std::uint64_t kExpandAlternatives = 4096;
constexpr std::uint64_t kExpandLeaves = std::uint64_t{1} << 16;

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A line the scanner accepts parses, up to its first number sign, to the
// same conditions joined by one And, each cut at its first colon, its
// semicolons and each piece's first greater-than sign into the same
// trimmed names; names of ASCII bytes obey the name rule.
void check_simple_line(std::string_view line) {
  namespace loader = plotweave::loader;
  std::vector<loader::SimpleCondition> simple;
  if (!loader::scan_simple_line(line, simple)) {
    require(simple.empty(), "a refused line left conditions");
    return;
  }
  std::vector<std::string_view> conditions;
  syntax::Expression<char> tree;
  auto reader = [&](std::string_view condition,
                    syntax::Expression<char>& out) -> tl::expected<void, Refused> {
    conditions.push_back(condition);
    out.push_leaf('c');
    return {};
  };
  const std::string_view expression = line.substr(0, line.find('#'));
  require(syntax::parse_expression_into(expression, reader, tree).has_value(),
          "the parser refuses a common line");
  const auto text = [&](loader::LineSpan span) {
    return line.substr(span.begin, span.end - span.begin);
  };
  const auto check_name = [](std::string_view name) {
    require(!is_ascii(name) || !loader::find_invalid_character(name).has_value(),
            "a common name of ASCII bytes breaks the rule");
  };
  std::size_t leaf = 0;
  for (const std::string_view condition : conditions) {
    require(leaf < simple.size() && simple[leaf].values != 0, "a common line's conditions differ");
    const loader::SimpleCondition& first = simple[leaf];
    const std::size_t colon = condition.find(':');
    require(colon != std::string_view::npos, "a common condition without a colon");
    require(syntax::trim(condition.substr(0, colon)) == text(first.aspect), "aspect name");
    check_name(text(first.aspect));
    std::string_view values = condition.substr(colon + 1);
    for (std::size_t i = 0; i < first.values; ++i, ++leaf) {
      require(leaf < simple.size() && (i == 0 || simple[leaf].values == 0), "a list's length");
      const std::string_view piece = values.substr(0, values.find(';'));
      require((i + 1 == first.values) == (piece.size() == values.size()), "a list's length");
      values = values.substr(std::min(values.size(), piece.size() + 1));
      const std::size_t arrow = piece.find('>');
      const std::string_view from = syntax::trim(piece.substr(0, arrow));
      const std::string_view to =
          arrow == std::string_view::npos ? from : syntax::trim(piece.substr(arrow + 1));
      require(from == text(simple[leaf].from) && to == text(simple[leaf].to), "value names");
      require(simple[leaf].is_change() == (arrow != std::string_view::npos), "change or value");
      check_name(from);
      check_name(to);
    }
  }
  require(leaf == simple.size(), "a common line's leaves differ in number");
  const std::size_t groups = conditions.size() >= 2 ? 1 : 0;
  require(tree.node_count() == conditions.size() + groups, "a common line's tree differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_simple_line(text);

  // A tree that already holds one subtree, so that a failed parse must cut
  // back to it and a successful one must add exactly one more.
  syntax::Expression<std::string> tree = syntax::Expression<std::string>::leaf("before");
  std::vector<std::string> read;
  auto reader = [&read](std::string_view condition,
                        syntax::Expression<std::string>& out) -> tl::expected<void, Refused> {
    require(!condition.empty(), "empty condition text");
    require(syntax::trim(condition) == condition, "untrimmed condition text");
    for (const char c : condition) require(!is_special(c), "operator in a condition text");
    // A condition holding "!" is refused, so that refusals happen mid-text.
    if (condition.find('!') != std::string_view::npos) return tl::unexpected(Refused{});
    read.emplace_back(condition);
    out.push_leaf(std::string(condition));
    return {};
  };
  const auto parsed = syntax::parse_expression_into(text, reader, tree);
  if (!parsed) {
    require(tree == syntax::Expression<std::string>::leaf("before"), "failed parse kept nodes");
    const bool refused = parsed.error().kind == syntax::ExpressionErrorKind::InvalidCondition;
    require(!refused || (!read.empty() || text.find('!') != std::string_view::npos),
            "refusal without a refused condition");
    (void)syntax::to_string(parsed.error());
    return 0;
  }

  // The leaves after "before" are the conditions read, in text order.
  std::vector<std::string> leaves;
  for (const auto& node : tree.nodes()) {
    if (node.kind == syntax::ExpressionKind::Leaf) leaves.push_back(node.leaf);
  }
  require(!leaves.empty() && leaves.front() == "before", "first subtree lost");
  leaves.erase(leaves.begin());
  require(leaves == read, "leaves differ from the conditions read");
  require(!read.empty(), "a parsed expression without conditions");

  // Just the new subtree, through the other entry point.
  const auto own = syntax::parse_expression(
      text, [](std::string_view condition) -> tl::expected<syntax::Expression<std::string>, Refused> {
        return syntax::Expression<std::string>::leaf(std::string(condition));
      });
  require(own.has_value(), "parse_expression refused what parse_expression_into took");
  (void)syntax::dump(*own);

  const syntax::ExpansionSize expected = syntax::expansion_size(*own);
  require(expected.alternatives >= 1, "no alternatives");
  if (expected.alternatives > kExpandAlternatives || expected.leaves > kExpandLeaves) return 0;
  const syntax::Alternatives<std::string> alternatives = syntax::expand(*own);
  require(alternatives.size() == expected.alternatives, "alternative count");
  require(alternatives.leaf_count() == expected.leaves, "leaf count");
  // Every alternative keeps the text order of its leaves: each is a
  // subsequence of the conditions as read.
  for (const auto alternative : alternatives) {
    require(!alternative.empty(), "empty alternative");
    std::size_t position = 0;
    for (const std::string& leaf : alternative) {
      while (position < read.size() && read[position] != leaf) ++position;
      require(position < read.size(), "alternative out of text order");
      ++position;
    }
  }
  return 0;
}
