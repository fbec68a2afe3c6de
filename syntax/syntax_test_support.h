// Test helpers for the syntax tests: a condition reader over plain text that
// records its calls, and compact texts of trees and alternatives.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "syntax/expansion.h"
#include "syntax/expression.h"
#include "syntax/expression_parser.h"

namespace plotweave::syntax::testing {

// The test reader's refusal of a condition text.
struct BadCondition {
  std::string text;
  friend bool operator==(const BadCondition&, const BadCondition&) = default;
};
inline std::string to_string(const BadCondition& error) { return "bad '" + error.text + "'"; }
inline void PrintTo(const BadCondition& error, std::ostream* os) { *os << to_string(error); }

using Tree = Expression<std::string>;

// Turns a condition text into a leaf holding the text; a text with semicolons
// into an Or of its trimmed parts (as a condition of several values does); and
// refuses a text that starts with '!'. Every call is recorded.
struct RecordingReader {
  std::vector<std::string>* calls;

  tl::expected<void, BadCondition> operator()(std::string_view text, Tree& out) const {
    calls->emplace_back(text);
    if (text.starts_with('!')) return tl::unexpected(BadCondition{std::string(text)});
    std::size_t parts = 0;
    for (std::size_t start = 0;;) {
      const std::size_t end = std::min(text.find(';', start), text.size());
      out.push_leaf(std::string(trim(text.substr(start, end - start))));
      ++parts;
      if (end == text.size()) break;
      start = end + 1;
    }
    if (parts > 1) out.push_group(ExpressionKind::Or, parts);
    return {};
  }
};

// Parses with the recording reader into a tree of its own.
inline tl::expected<Tree, ExpressionError<BadCondition>> parse(std::string_view text,
                                                               std::vector<std::string>* calls) {
  Tree tree;
  auto parsed = parse_expression_into(text, RecordingReader{calls}, tree);
  if (!parsed) return tl::unexpected(parsed.error());
  return tree;
}

// Parses text that the test knows to be valid.
inline Tree parse_valid(std::string_view text) {
  std::vector<std::string> calls;
  auto tree = parse(text, &calls);
  if (!tree) return Tree::leaf("<parse error: " + to_string(tree.error()) + ">");
  return *tree;
}

// "(a, b), (c)".
template <class L>
std::string dump(const Alternatives<L>& alternatives) {
  std::string text;
  for (std::span<const L> alternative : alternatives) {
    if (!text.empty()) text += ", ";
    text += '(';
    for (std::size_t i = 0; i < alternative.size(); ++i) {
      if (i > 0) text += ", ";
      text += alternative[i];
    }
    text += ')';
  }
  return text;
}

}  // namespace plotweave::syntax::testing

namespace plotweave::syntax {

inline void PrintTo(ExpressionErrorKind kind, std::ostream* os) { *os << message(kind); }
inline void PrintTo(const Expression<std::string>& tree, std::ostream* os) { *os << dump(tree); }
inline void PrintTo(const Alternatives<std::string>& list, std::ostream* os) {
  *os << testing::dump(list);
}

}  // namespace plotweave::syntax
