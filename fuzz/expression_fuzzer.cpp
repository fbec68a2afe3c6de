// Fuzz target of the expression parser with a trivial condition reader that
// keeps each condition text as its leaf, and of the expansion of what it
// parses: the tree's leaves are the text's conditions in order, a refusal
// leaves the tree as it was, and the expansion has the size computed for it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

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
