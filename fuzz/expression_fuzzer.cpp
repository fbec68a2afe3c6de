// Fuzz target of the expression parser, held against the plain two-level
// parser of the tests on the same text: the same calls of the reader with the
// same name views, the same tree, the same error. Then the expansion of what
// it parses: the tree's leaves are the values in text order, a refusal leaves
// the tree as it was, and the expansion has the size computed for it.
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
#include "syntax/reference_parser.h"
#include "syntax/white_space.h"

namespace {

namespace syntax = plotweave::syntax;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

struct Refused {
  std::string name;
  friend bool operator==(const Refused&, const Refused&) = default;
};
[[maybe_unused]] std::string to_string(const Refused&) { return "refused"; }

// Expansions up to this size are performed and checked; larger ones are only
// sized, as the loader would refuse them.
constexpr std::uint64_t kExpandAlternatives = 4096;
constexpr std::uint64_t kExpandLeaves = std::uint64_t{1} << 16;

using Tree = syntax::Expression<std::string>;

// Records each call with the offset of its name in the text; refuses names
// that hold "!", so that refusals happen mid-text. A leaf is "aspect:from>to".
struct Recorder {
  std::string_view text;
  std::vector<std::string>* calls;
  tl::expected<std::string, Refused> aspect(std::string_view name) const { return take(name, "a"); }
  tl::expected<std::string, Refused> value(std::string_view name, const std::string&) const {
    return take(name, "v");
  }
  static void leaf(Tree& out, const std::string& aspect, const std::string& from,
                   const std::string& to) {
    out.push_leaf(aspect + ":" + from + ">" + to);
  }
  static Refused missing_colon() { return Refused{"no colon"}; }

  tl::expected<std::string, Refused> take(std::string_view name, const char* kind) const {
    require(syntax::trim(name) == name, "an untrimmed name");
    require(name.data() >= text.data() && name.data() + name.size() <= text.data() + text.size(),
            "a name outside the text");
    calls->push_back(std::string(kind) + std::to_string(name.data() - text.data()) + ":" +
                     std::string(name));
    if (name.find('!') != std::string_view::npos) return tl::unexpected(Refused{std::string(name)});
    return std::string(name);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // A tree that already holds one subtree, so that a failed parse must cut
  // back to it and a successful one must add exactly one more.
  Tree tree = Tree::leaf("before");
  Tree plain = Tree::leaf("before");
  std::vector<std::string> calls;
  std::vector<std::string> plain_calls;
  const auto parsed = syntax::parse_expression_into(text, Recorder{text, &calls}, tree);
  const auto plain_parsed =
      syntax::reference::parse_expression_into(text, Recorder{text, &plain_calls}, plain);
  require(calls == plain_calls, "the calls differ from the plain parser's");
  require(parsed.has_value() == plain_parsed.has_value(), "the plain parser decides otherwise");
  require(tree == plain, "the tree differs from the plain parser's");
  if (!parsed) {
    require(parsed.error().kind == plain_parsed.error().kind &&
                parsed.error().condition_error == plain_parsed.error().condition_error,
            "the error differs from the plain parser's");
    require(tree == Tree::leaf("before"), "failed parse kept nodes");
    (void)syntax::to_string(parsed.error());
    return 0;
  }
  require(tree.nodes().front().leaf == "before", "first subtree lost");

  // Just the new subtree, through the other entry point.
  std::vector<std::string> own_calls;
  const auto own = syntax::parse_expression<std::string>(text, Recorder{text, &own_calls});
  require(own.has_value() && own_calls == calls, "parse_expression differs");
  (void)syntax::dump(*own);
  std::vector<std::string> read;
  for (const auto& node : own->nodes()) {
    if (node.kind == syntax::ExpressionKind::Leaf) read.push_back(node.leaf);
  }
  require(!read.empty(), "a parsed expression without values");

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
