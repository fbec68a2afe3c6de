// Test helpers for the syntax tests: a reader of names over plain text that
// records its calls, and compact texts of trees and alternatives.
#pragma once

#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "syntax/expansion.h"
#include "syntax/expression.h"
#include "syntax/expression_parser.h"

namespace plotweave::syntax::testing {

// The test reader's refusal of a name, or of a condition without a colon.
struct BadCondition {
  std::string text;
  friend bool operator==(const BadCondition&, const BadCondition&) = default;
};
inline std::string to_string(const BadCondition& error) { return "bad '" + error.text + "'"; }
inline void PrintTo(const BadCondition& error, std::ostream* os) { *os << to_string(error); }

using Tree = Expression<std::string>;

// Makes a leaf of each value: "a:1" for value 1 of aspect a, "a:1>2" for a
// change, and just "1" or "1>2" for the aspect of the empty name, so that
// ":x & :y" reads as And(x, y); refuses a name that starts with '!'. Every
// call is recorded: an aspect's name followed by a colon, a value's name as
// it is.
struct RecordingReader {
  std::vector<std::string>* calls;

  tl::expected<std::string, BadCondition> aspect(std::string_view name) const {
    calls->push_back(std::string(name) + ":");
    if (name.starts_with('!')) return tl::unexpected(BadCondition{std::string(name)});
    return std::string(name);
  }
  tl::expected<std::string, BadCondition> value(std::string_view name,
                                                const std::string& /*aspect*/) const {
    calls->emplace_back(name);
    if (name.starts_with('!')) return tl::unexpected(BadCondition{std::string(name)});
    return std::string(name);
  }
  void leaf(Tree& out, const std::string& aspect, const std::string& from,
            const std::string& to) const {
    const std::string value = from == to ? from : from + ">" + to;
    out.push_leaf(aspect.empty() ? value : aspect + ":" + value);
  }
  BadCondition missing_colon() const { return BadCondition{"no colon"}; }
};

// Parses with the recording reader into a tree of its own.
inline tl::expected<Tree, ExpressionError<BadCondition>> parse(std::string_view text,
                                                               std::vector<std::string>* calls) {
  return parse_expression<std::string>(text, RecordingReader{calls});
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

// Random expression lines of every form the syntax allows, for tests that
// hold a reader of lines to the parser.
// Pieces of names: ASCII, letters beyond it, white space of both kinds
// (U+00A0, U+2003, U+3000), a byte the reader refuses, a tab.
inline const std::vector<std::string> kNameBits = {
    "door",
    "a",
    "open",
    "x1",
    "big-hall_2",
    " ",
    "  ",
    "\t",
    "caf\xC3\xA9",
    "\xE9\x96\x80",
    "\xC2\xA0",
    "\xE2\x80\x83",
    "\xE3\x80\x80",
    "!",
    "",
    "\xCF\x80\xCF\x8C",
};

inline std::string random_name(std::mt19937& rng) {
  std::string text;
  const std::size_t bits = rng() % 4;
  for (std::size_t i = 0; i < bits; ++i) text += kNameBits[rng() % kNameBits.size()];
  return text;
}

// A condition of one value, a change, or a list of them, any name empty.
inline std::string random_condition(std::mt19937& rng) {
  std::string text = random_name(rng) + ":";
  const std::size_t values = 1 + rng() % 3;
  for (std::size_t i = 0; i < values; ++i) {
    if (i > 0) text += ";";
    text += random_name(rng);
    if (rng() % 2 == 0) text += ">" + random_name(rng);
  }
  return text;
}

// An expression of conditions, "&", "|" and brackets, mostly well formed.
inline std::string random_expression(std::mt19937& rng, int depth = 0) {
  std::string text;
  const std::size_t terms = 1 + rng() % 3;
  for (std::size_t i = 0; i < terms; ++i) {
    if (i > 0) text += rng() % 2 == 0 ? " & " : " | ";
    if (depth < 3 && rng() % 4 == 0) {
      text += "(" + random_expression(rng, depth + 1) + ")";
    } else {
      text += random_condition(rng);
    }
  }
  return text;
}

// Any of the delimiters and name pieces in any order.
inline std::string random_condition_soup(std::mt19937& rng) {
  static const std::vector<std::string> kBits = {
      ":", ";", ">", "&", "|", "(", ")", "#", "a", " ", "x", "\xC2\xA0", "!", "\xE9\x96\x80"};
  std::string text;
  const std::size_t size = rng() % 16;
  for (std::size_t i = 0; i < size; ++i) text += kBits[rng() % kBits.size()];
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
