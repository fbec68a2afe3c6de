// Tests of the expression parser: the trees it builds, its errors and which of
// them wins, its calls of the reader, and texts nested very deeply.
#include "syntax/expression.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/expression_parser.h"
#include "syntax/reference_parser.h"
#include "syntax/syntax_test_support.h"

namespace plotweave::syntax {
namespace {

using testing::BadCondition;
using testing::parse;
using testing::RecordingReader;
using testing::Tree;
using Kind = ExpressionErrorKind;

// Checks the expression parser with two tables of texts and a few single tests. A row of kResults
// is parsed alone, behind an existing leaf, and next to the plain reference parser; a row of
// kErrors is checked for its kind, its reader calls and an output left as it was. The
// RecordingReader writes its calls into the vector it is given, an aspect as its name plus a colon
// and a value as its bare name, so that reading order can be compared as lists of strings. The
// remaining tests cover printed errors, call order, several parses into one tree and very deep
// nesting.
std::string name_of(std::string_view name) { return std::string(name); }

// --- Trees ---------------------------------------------------------------

struct ResultCase {
  // Becomes the last part of the test's name, so GoogleTest needs it to be unique in the table and
  // made of letters, digits and underscores only.
  std::string_view name;
  std::string_view text;
  // The form that dump gives: a leaf with an empty aspect shows as its bare value, so ":a" is "a",
  // while "a: b" is "a:b".
  std::string_view tree;
  // GoogleTest finds this by argument-dependent lookup and shows the quoted text for a failing
  // row.
  friend void PrintTo(const ResultCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

// Holds no state of its own; each TEST_P on it runs once for each row of kResults.
class ParseResults : public ::testing::TestWithParam<ResultCase> {};

TEST_P(ParseResults, Tree) {
  const ResultCase& c = GetParam();
  std::vector<std::string> calls;
  auto tree = parse(c.text, &calls);
  // An assertion rather than an expectation, because the next step dereferences the result. The
  // message is evaluated only on failure, which is the only time that error() may be called.
  ASSERT_TRUE(tree) << to_string(tree.error());
  EXPECT_EQ(dump(*tree), c.tree);
}

// Appended behind a subtree already there, the same tree follows it.
TEST_P(ParseResults, AppendedForm) {
  const ResultCase& c = GetParam();
  std::vector<std::string> calls;
  // With a leaf already in place, a parse that counted subtrees from the start of the tree instead
  // of from its own start would give a wrong shape.
  Tree out = Tree::leaf("before");
  ASSERT_TRUE(parse_expression_into(c.text, RecordingReader{&calls}, out));
  // Takes the last two subtrees, so the dump matches only if the parse appended exactly one
  // complete subtree: ":a & :b" must give "And(before, And(a, b))".
  out.push_group(ExpressionKind::And, 2);
  EXPECT_EQ(dump(out), "And(before, " + std::string(c.tree) + ")");
}

// The plain two-level parser of the tests builds the same tree with the same calls.
TEST_P(ParseResults, AsThePlainParser) {
  const ResultCase& c = GetParam();
  std::vector<std::string> calls;
  std::vector<std::string> plain_calls;
  Tree tree;
  Tree plain;
  ASSERT_TRUE(parse_expression_into(c.text, RecordingReader{&calls}, tree));
  ASSERT_TRUE(reference::parse_expression_into(c.text, RecordingReader{&plain_calls}, plain));
  // Compares the trees themselves, not their printed forms.
  EXPECT_EQ(tree, plain);
  EXPECT_EQ(calls, plain_calls);
}

// Groups side by side join as an And because a closed group adds one to the and-list around it: in
// "(:a)(:b)" the count is 1 after the first group, the second bracket saves it, and its close
// makes it 2. In "(a: 1; 2 | b: 3) & c: 4" the two values of a first become an Or, which counts as
// one entry; the closing bracket joins it with b:3 in another Or, and the end of the text joins
// that with c:4 in an And. A semicolon at the end adds an empty value, hence the last "door:" of
// value_list.
const ResultCase kResults[] = {
    {"single", ":a", "a"},
    {"and_binds_tighter", ":a & :b | :c & :d", "Or(And(a, b), And(c, d))"},
    {"or_then_and", ":a | :b & :c", "Or(a, And(b, c))"},
    {"group_in_and", ":a & (:b | :c) & :d", "And(a, Or(b, c), d)"},
    {"brackets_around_one", "((:a))", "a"},
    {"not_flattened", ":a & (:b & :c)", "And(a, And(b, c))"},
    {"or_not_flattened", ":a | (:b | :c)", "Or(a, Or(b, c))"},
    {"adjacent_groups", "(:a)(:b)", "And(a, b)"},
    {"adjacent_groups_spaced", "(:a) \t (:b)", "And(a, b)"},
    {"three_adjacent_groups", "(:a)(:b | :c)(:d)", "And(a, Or(b, c), d)"},
    {"group_then_and", "(:a) & :b", "And(a, b)"},
    {"group_then_or", "(:a) | :b", "Or(a, b)"},
    {"or_of_groups", "(:a & :b) | (:c & :d)", "Or(And(a, b), And(c, d))"},
    {"group_of_or_and_and", "(:a | :b & :c) & :d", "And(Or(a, And(b, c)), d)"},
    {"repeated", ":a & :a | :a", "Or(And(a, a), a)"},
    {"names_trimmed_inner_space_kept", "  light  bulb : on  >  off  ", "light  bulb:on>off"},
    {"other_characters_are_name_bytes", "a!: x? > y\t! & :b", "And(a!:x?>y\t!, b)"},
    {"second_colon_and_arrow_in_names", "a: x: y > z > w", "a:x: y>z > w"},
    {"list_delimiters_in_aspect_name", "a;b>c: d", "a;b>c:d"},
    {"unicode_white_space_trimmed", "\u3000:a\u00A0&\u2028:b\u205F", "And(a, b)"},
    {"non_ascii_condition", "Tür: offen > zu | :門", "Or(Tür:offen>zu, 門)"},
    {"comment_ends_the_expression", ":a & :b # & ( | ", "And(a, b)"},
    {"comment_in_a_name", "a: b# c", "a:b"},
    {"value_list", "door: open; ajar > shut; ", "Or(door:open, door:ajar>shut, door:)"},
    {"empty_values_and_targets", "a: > & b: c > & c:", "And(a:, b:c>, c:)"},
    {"list_in_a_group_of_or", "(a: 1; 2 | b: 3) & c: 4", "And(Or(Or(a:1, a:2), b:3), c:4)"},
    {"reader_or_in_and_list", ":a & :x; y", "And(a, Or(x, y))"},
    {"reader_or_in_or_list", ":x; y | :z", "Or(Or(x, y), z)"},
    {"reader_or_in_group", "(:x; y)", "Or(x, y)"},
    {"long_and", ":a&:b&:c&:d&:e&:f&:g&:h&:i&:j", "And(a, b, c, d, e, f, g, h, i, j)"},
};

INSTANTIATE_TEST_SUITE_P(Texts, ParseResults, ::testing::ValuesIn(kResults),
                         [](const auto& test) { return name_of(test.param.name); });

// --- Errors --------------------------------------------------------------

struct ErrorCase {
  std::string_view name;
  std::string_view text;
  Kind kind;
  // An empty aspect is recorded as ":", so reading ":a" gives ":" and "a". A condition rejected
  // before it is read leaves no entry, as in ":a (:b)".
  std::vector<std::string> calls;  // the reader's calls, in order, up to the error
  std::string refused = {};  // the reader's error, when not the refused last call
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

// Each row of kErrors runs once through the single test below.
class ParseErrors : public ::testing::TestWithParam<ErrorCase> {};

// The error, the reader's calls, and `out` cut back to what it held before;
// the plain parser finds the same error after the same calls.
TEST_P(ParseErrors, ErrorCallsAndUntouchedOutput) {
  const ErrorCase& c = GetParam();
  std::vector<std::string> calls;
  Tree out;
  // Two leaves stand in the tree first, so that a failed parse which emptied it, instead of
  // cutting it back, would be noticed.
  out.push_leaf("earlier");
  out.push_leaf("line");
  const Tree before = out;
  auto parsed = parse_expression_into(c.text, RecordingReader{&calls}, out);
  // Stops here on success, since error() may be called only on a failed result.
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().kind, c.kind);
  EXPECT_EQ(calls, c.calls);
  EXPECT_EQ(out, before);
  std::vector<std::string> plain_calls;
  Tree plain;
  auto plain_parsed = reference::parse_expression_into(c.text, RecordingReader{&plain_calls}, plain);
  ASSERT_FALSE(plain_parsed);
  EXPECT_EQ(plain_parsed.error().kind, c.kind);
  EXPECT_EQ(plain_calls, c.calls);
  if (c.kind == Kind::InvalidCondition) {
    // A refused name is normally the last call recorded. Rows set `refused` where that does not
    // hold: a missing colon makes no call at all, and a refused aspect is recorded as "!a:" while
    // the error holds "!a".
    EXPECT_EQ(parsed.error().condition_error,
              BadCondition{c.refused.empty() ? calls.back() : c.refused});
  } else {
    // For the other kinds the reader's error must stay at its default value.
    EXPECT_EQ(parsed.error().condition_error, BadCondition{});
  }
}

// The expected calls show how far reading got. A condition is read at the delimiter after it, but
// brackets are checked first: "(:a" expects no calls, because the unclosed bracket is found before
// the last condition is read, while "(:a &" expects ":" and "a", because the operator had already
// caused the read. In ":a &&" the second operator finds an empty condition and reports
// MultipleOperators, so the end of the text is never reached to report a trailing one.
const ErrorCase kErrors[] = {
    // The examples of the syntax.
    {"empty", "", Kind::EmptyCondition, {}},
    {"white_space_only", " \t\u3000 ", Kind::EmptyCondition, {}},
    {"empty_group", "( )", Kind::EmptyCondition, {}},
    {"unclosed", "(:a", Kind::NoMatchingClosingBracket, {}},
    {"unopened", ":a)", Kind::NoMatchingOpeningBracket, {}},
    {"doubled_and", ":a && :b", Kind::MultipleOperators, {":", "a"}},
    {"leading_and", "& :a", Kind::LeadingOperator, {}},
    {"leading_and_in_group", "(& :a)", Kind::LeadingOperator, {}},
    {"trailing_and", ":a &", Kind::TrailingOperator, {":", "a"}},
    {"trailing_and_in_group", "(:a &)", Kind::TrailingOperator, {":", "a"}},
    {"condition_before_group", ":a (:b)", Kind::ConditionBeforeOpeningBracket, {}},
    {"condition_between_groups", "(:a) b (:c)", Kind::ConditionBeforeOpeningBracket, {":", "a"}},
    {"condition_after_group", "(:a) b", Kind::ConditionAfterClosingBracket, {":", "a"}},
    {"condition_after_group_then_and", "(:a) b & :c", Kind::ConditionAfterClosingBracket, {":", "a"}},
    // More of each.
    {"empty_group_no_space", "()", Kind::EmptyCondition, {}},
    {"empty_second_group", "(:a)()", Kind::EmptyCondition, {":", "a"}},
    {"doubled_or", ":a || :b", Kind::MultipleOperators, {":", "a"}},
    {"and_then_or", ":a & | :b", Kind::MultipleOperators, {":", "a"}},
    {"operators_at_end", ":a &&", Kind::MultipleOperators, {":", "a"}},
    {"leading_or", "| :a", Kind::LeadingOperator, {}},
    {"operators_only", "& &", Kind::LeadingOperator, {}},
    {"leading_or_in_inner_group", ":a & ( | :b)", Kind::LeadingOperator, {":", "a"}},
    {"trailing_or", ":a | :b |", Kind::TrailingOperator, {":", "a", ":", "b"}},
    {"group_after_or", ":a | (:b) c", Kind::ConditionAfterClosingBracket, {":", "a", ":", "b"}},
    {"condition_after_group_before_or",
     "(:a | :b) c | :d",
     Kind::ConditionAfterClosingBracket,
     {":", "a", ":", "b"}},
    {"extra_closing", "(:a))", Kind::NoMatchingOpeningBracket, {":", "a"}},
    {"closing_first", ")(", Kind::NoMatchingOpeningBracket, {}},
    {"unclosed_inner", "((:a) & :b", Kind::NoMatchingClosingBracket, {":", "a"}},
    {"reader_refuses_first", ":!a & :b", Kind::InvalidCondition, {":", "!a"}},
    {"reader_refuses_middle", ":a & :!b & :c", Kind::InvalidCondition, {":", "a", ":", "!b"}},
    {"reader_refuses_last", ":a | :b & :!c", Kind::InvalidCondition, {":", "a", ":", "b", ":", "!c"}},
    {"reader_refuses_in_group", "(:a | :!b) & :c", Kind::InvalidCondition, {":", "a", ":", "!b"}},
    // Which error wins: at a closing bracket a missing opening bracket comes
    // before anything about the segment in front of it; at the end an unclosed
    // bracket comes before anything about the last segment.
    {"unopened_before_trailing", ":a & )", Kind::NoMatchingOpeningBracket, {":", "a"}},
    {"unopened_before_empty", ")", Kind::NoMatchingOpeningBracket, {}},
    {"unopened_before_after_group", "(:a) b)", Kind::NoMatchingOpeningBracket, {":", "a"}},
    {"unopened_before_bad_condition", ":!a)", Kind::NoMatchingOpeningBracket, {}},
    {"unclosed_before_trailing", "(:a &", Kind::NoMatchingClosingBracket, {":", "a"}},
    {"unclosed_before_empty", "(", Kind::NoMatchingClosingBracket, {}},
    {"unclosed_before_after_group", "((:a) b", Kind::NoMatchingClosingBracket, {":", "a"}},
    {"unclosed_before_bad_condition", "(:!a", Kind::NoMatchingClosingBracket, {}},
    {"before_group_before_bad_condition", ":!a (:b)", Kind::ConditionBeforeOpeningBracket, {}},
    // The first problem from the left is the one reported.
    {"first_from_left_operator", ":a && :b)", Kind::MultipleOperators, {":", "a"}},
    {"first_from_left_bad_condition", ":a & :!b && :c", Kind::InvalidCondition, {":", "a", ":", "!b"}},
    {"first_from_left_bracket", ":a) && :b", Kind::NoMatchingOpeningBracket, {}},
    // A condition without a colon, and names refused in the order they are read.
    {"no_colon", "a: b & c", Kind::InvalidCondition, {"a:", "b"}, "no colon"},
    {"no_colon_in_group", "(c)", Kind::InvalidCondition, {}, "no colon"},
    {"no_colon_not_read_before_bracket", "c (", Kind::ConditionBeforeOpeningBracket, {}},
    {"aspect_refused_before_values", "!a: !b", Kind::InvalidCondition, {"!a:"}, "!a"},
    {"from_refused_before_to", "a: !b > !c", Kind::InvalidCondition, {"a:", "!b"}},
    {"to_refused", "a: b > !c", Kind::InvalidCondition, {"a:", "b", "!c"}},
    {"later_value_of_a_list", "a: b; c > d; !e > f", Kind::InvalidCondition,
     {"a:", "b", "c", "d", "!e"}},
};

// The prefix Texts can serve both tables because the full test name also holds the fixture's name.
INSTANTIATE_TEST_SUITE_P(Texts, ParseErrors, ::testing::ValuesIn(kErrors),
                         [](const auto& test) { return name_of(test.param.name); });

TEST(ExpressionError, PrintedForms) {
  struct Case {
    ExpressionError<BadCondition> error;
    std::string_view text;
  };
  // One row for each kind. Only the first gives a reader's error, whose "bad 'x'" is printed by
  // the to_string of BadCondition; in the others that error is left at its default and must not
  // show in the text.
  const Case cases[] = {
      {{Kind::InvalidCondition, BadCondition{"x"}}, "Error parsing condition: bad 'x'"},
      {{Kind::NoMatchingOpeningBracket}, "No matching opening bracket"},
      {{Kind::NoMatchingClosingBracket}, "No matching closing bracket"},
      {{Kind::MultipleOperators}, "Multiple operators without a condition between them"},
      {{Kind::EmptyCondition}, "Empty condition"},
      {{Kind::LeadingOperator}, "Leading operator without a preceding condition"},
      {{Kind::TrailingOperator}, "Trailing operator without a following condition"},
      {{Kind::ConditionBeforeOpeningBracket}, "Condition before an opening bracket"},
      {{Kind::ConditionAfterClosingBracket}, "Condition after a closing bracket"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_string(c.error), c.text);
}

// --- The reader ----------------------------------------------------------

TEST(Reader, CalledForEachNameInTextOrder) {
  struct Case {
    std::string_view text;
    std::vector<std::string> calls;
  };
  // In "a: 1 > 2; 3; > ;; 4 >" the change 1 to 2 makes two calls and the plain 3 one. The lone ">"
  // is a change between two empty names, the gap in ";;" is one empty value, and "4 >" ends with
  // an empty target: three empty strings, then "4" and a last empty one.
  const Case cases[] = {
      {":a", {":", "a"}},
      {"a:1 & (b:2 | c:3) & d:4", {"a:", "1", "b:", "2", "c:", "3", "d:", "4"}},
      {"((a:1 | b:2) & (c:3)) | d:4 & e:5",
       {"a:", "1", "b:", "2", "c:", "3", "d:", "4", "e:", "5"}},
      {"  x : y  &z:|  w :  v > u ;t ", {"x:", "y", "z:", "", "w:", "v", "u", "t"}},
      {"a: 1 > 2; 3; > ;; 4 >", {"a:", "1", "2", "3", "", "", "", "4", ""}},
      {"a:1 & a:1", {"a:", "1", "a:", "1"}},
  };
  for (const Case& c : cases) {
    // Adds the text to any failure message, since all cases share the same assertions.
    SCOPED_TRACE(std::string(c.text));
    std::vector<std::string> calls;
    ASSERT_TRUE(parse(c.text, &calls));
    EXPECT_EQ(calls, c.calls);
  }
}

// The loader gathers every line of an event in one tree: each parse appends
// one subtree behind the ones already there.
TEST(ParseExpressionInto, AppendsOneSubtreePerText) {
  std::vector<std::string> calls;
  Tree out;
  ASSERT_TRUE(parse_expression_into(":a & :b", RecordingReader{&calls}, out));
  ASSERT_TRUE(parse_expression_into(":c", RecordingReader{&calls}, out));
  // The leaf of d is appended when the "&" is reached, before the end of the text reveals the
  // trailing operator, so this parse has something to take back.
  ASSERT_FALSE(parse_expression_into(":d &", RecordingReader{&calls}, out));
  ASSERT_TRUE(parse_expression_into(":e | (:f; g)", RecordingReader{&calls}, out));
  // Three, not four: the failed parse left no subtree, and the value list of the last text counts
  // within its one subtree.
  out.push_group(ExpressionKind::And, 3);
  EXPECT_EQ(dump(out), "And(And(a, b), c, Or(e, Or(f, g)))");
}

TEST(ParseExpressionInto, ReaderErrorIsPassedOnUnchanged) {
  std::vector<std::string> calls;
  Tree out;
  auto parsed = parse_expression_into(" :a &  :!b c  ", RecordingReader{&calls}, out);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().kind, Kind::InvalidCondition);
  // The name reaches the reader without its outer spaces but with the one inside it.
  EXPECT_EQ(parsed.error().condition_error, BadCondition{"!b c"});
  // The leaf of a, already appended when b was refused, is gone again.
  EXPECT_TRUE(out.empty());
}

TEST(ParseExpressionIntoDeathTest, ReaderThatAppendsNoLeafStops) {
  // The parser is a template on the reader's type, so this `leaf` hides the inherited one without
  // being virtual.
  struct Lazy : RecordingReader {
    void leaf(Tree& /*out*/, const std::string& /*aspect*/, const std::string& /*from*/,
              const std::string& /*to*/) const {}
  };
  std::vector<std::string> calls;
  Tree out;
  // The first condition is enough to stop: the node count stays 0 after the leaf call where 1 is
  // required. The statement runs in a child process, and the text is matched against what that
  // process writes to its standard error.
  EXPECT_DEATH((void)parse_expression_into(":a & :b", Lazy{{&calls}}, out),
               "a leaf that is not one node");
}

// --- Depth -----------------------------------------------------------------

constexpr std::size_t kDeep = 100000;

// The innermost closing bracket reads the condition. Each later one finds only blank text after a
// closed group, which is accepted, and a group of one adds no node, so a single leaf remains.
TEST(ParseDepth, ManyBracketsAroundOneCondition) {
  const std::string text = std::string(kDeep, '(') + " :a " + std::string(kDeep, ')');
  std::vector<std::string> calls;
  auto tree = parse(text, &calls);
  ASSERT_TRUE(tree);
  EXPECT_EQ(dump(*tree), "a");
  EXPECT_EQ(calls, (std::vector<std::string>{":", "a"}));
}

TEST(ParseDepth, UnclosedDeepBrackets) {
  // One closing bracket short, so a single bracket is still open at the end.
  const std::string text = std::string(kDeep, '(') + ":a" + std::string(kDeep - 1, ')');
  std::vector<std::string> calls;
  auto tree = parse(text, &calls);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().kind, Kind::NoMatchingClosingBracket);
}

// a & (b & (c & ...)): each group is an And of a leaf and the next group.
TEST(ParseDepth, DeepRightNestedChain) {
  std::string text;
  // With a depth of 3 this and the next step give ":c & (:c & (:c))": one bracket fewer than there
  // are conditions.
  for (std::size_t i = 0; i < kDeep; ++i) text += i + 1 < kDeep ? ":c & (" : ":c";
  text += std::string(kDeep - 1, ')');
  std::vector<std::string> calls;
  auto tree = parse(text, &calls);
  ASSERT_TRUE(tree);
  // Two calls for each condition, one for its empty aspect and one for its value.
  EXPECT_EQ(calls.size(), 2 * kDeep);

  // Builds the same tree by hand, children before their group. For a depth of 3 that is c, c, c,
  // And, And: the first And takes the last two leaves, the second takes the remaining leaf and
  // that And.
  Tree expected;
  for (std::size_t i = 0; i < kDeep; ++i) expected.push_leaf("c");
  for (std::size_t i = 1; i < kDeep; ++i) expected.push_group(ExpressionKind::And, 2);
  EXPECT_EQ(*tree, expected);

  const std::string shown = dump(*tree);  // linear, not quadratic, in the depth
  EXPECT_TRUE(shown.starts_with("And(c, And(c, "));
  // There are kDeep - 1 groups, and "And(c, c)" already holds the closing bracket of the
  // innermost, which leaves kDeep - 2.
  EXPECT_TRUE(shown.ends_with("And(c, c)" + std::string(kDeep - 2, ')')));
}

}  // namespace
}  // namespace plotweave::syntax
