// The one-pass parser against the plain two-level parser of the tests, on
// random lines of every form the syntax allows and on random soups of its
// delimiters: the same calls of the reader with the same name views (their
// places in the line included), the same trees and the same errors, the text
// copied or read in place from a padded buffer.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "syntax/expression.h"
#include "syntax/expression_parser.h"
#include "syntax/reference_parser.h"
#include "syntax/syntax_test_support.h"

namespace plotweave::syntax {
namespace {

using testing::random_condition_soup;
using testing::random_expression;
using testing::random_name;

struct Refused {
  std::string name;
  friend bool operator==(const Refused&, const Refused&) = default;
};

using Tree = Expression<std::string>;

// Records each call with the place of its name in the line, and refuses a
// name that holds "!".
struct PlacedReader {
  std::string_view line;
  std::vector<std::string>* calls;

  tl::expected<std::string, Refused> aspect(std::string_view name) const { return take('a', name); }
  tl::expected<std::string, Refused> value(std::string_view name, const std::string&) const {
    return take('v', name);
  }
  static void leaf(Tree& out, const std::string& aspect, const std::string& from,
                   const std::string& to) {
    out.push_leaf(aspect + ":" + from + ">" + to);
  }
  static Refused missing_colon() { return Refused{"no colon"}; }

  tl::expected<std::string, Refused> take(char kind, std::string_view name) const {
    calls->push_back(kind + std::to_string(name.data() - line.data()) + "+" +
                     std::to_string(name.size()));
    if (name.find('!') != std::string_view::npos) return tl::unexpected(Refused{std::string(name)});
    return std::string(name);
  }
};

void expect_same(std::string_view line, std::size_t& parsed) {
  std::vector<std::string> calls;
  std::vector<std::string> plain_calls;
  Tree tree = Tree::leaf("before");
  Tree plain = Tree::leaf("before");
  const auto result = parse_expression_into(line, PlacedReader{line, &calls}, tree);
  const auto plain_result =
      reference::parse_expression_into(line, PlacedReader{line, &plain_calls}, plain);
  SCOPED_TRACE(std::string(line));
  ASSERT_EQ(calls, plain_calls);
  ASSERT_EQ(result.has_value(), plain_result.has_value());
  ASSERT_EQ(dump(tree), dump(plain));
  // Read in place from a padded buffer, whatever follows the text.
  std::string buffer = std::string(line) + std::string(64, '&');
  std::vector<std::string> padded_calls;
  Tree padded = Tree::leaf("before");
  const auto padded_result = parse_expression_into(
      std::string_view(buffer.data(), line.size()),
      PlacedReader{std::string_view(buffer.data(), line.size()), &padded_calls}, padded,
      /*padded=*/true);
  ASSERT_EQ(padded_calls, calls);
  ASSERT_EQ(padded_result.has_value(), result.has_value());
  ASSERT_EQ(dump(padded), dump(tree));
  if (result) {
    ++parsed;
  } else {
    ASSERT_EQ(result.error().kind, plain_result.error().kind);
    ASSERT_EQ(result.error().condition_error, plain_result.error().condition_error);
  }
}

TEST(ParserAgainstPlainParser, RandomExpressionsOfEveryForm) {
  std::mt19937 rng(12);
  std::size_t parsed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string line = random_expression(rng);
    if (rng() % 8 == 0) line += " # " + random_condition_soup(rng);
    if (rng() % 8 == 0) line = random_name(rng) + line + random_name(rng);
    // Names and delimiters on both sides of the 64-byte blocks.
    if (rng() % 4 == 0) line = std::string(rng() % 64, ' ') + line;
    expect_same(line, parsed);
  }
  // Refusals (a "!" in a name, a tab) are common, but most lines parse.
  EXPECT_GE(parsed, 5000U);
}

TEST(ParserAgainstPlainParser, RandomSoupsOfDelimiters) {
  std::mt19937 rng(13);
  std::size_t parsed = 0;
  for (int i = 0; i < 50000; ++i) expect_same(random_condition_soup(rng), parsed);
  EXPECT_GE(parsed, 500U);
}

}  // namespace
}  // namespace plotweave::syntax
