// Tests of header lines: recognition, level and name, the nesting check, and
// the changes they make to the stack of open headers.
#include "syntax/header_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace plotweave::syntax {
namespace {

// The outcome of one line as a short text: "not a header", "error", or
// "change 'name' close N".
std::string describe(const HeaderLine& line) {
  // The order of the checks matters: once the other two alternatives are ruled out, the line holds
  // a HeaderChange and std::get below does not throw. HeaderError has a single enumerator, so the
  // plain word "error" loses nothing.
  if (std::holds_alternative<NotAHeader>(line)) return "not a header";
  if (std::holds_alternative<HeaderError>(line)) return "error";
  const auto& change = std::get<HeaderChange>(line);
  return "change '" + change.name + "' close " + std::to_string(change.close_count);
}

// The separator depends on whether any text has been written yet, so an empty first name would
// leave no trace: {"", "A"} joins as "A". The tests that use this keep their names non-empty.
std::string join(const HeaderStack& stack) {
  std::string text;
  for (const std::string& name : stack) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// One stack is carried through all the steps, so each row relies on the rows above it and cannot
// be moved alone. At "# E" three headers are open and the level is 1, so 3 - 1 + 1 = 3 names are
// closed. "### F" then meets a depth of 1, which is less than 3 - 1, and fails.
TEST(HeaderLine, WorkedSequenceThroughOneFile) {
  struct Step {
    std::string_view line;
    std::string_view outcome;
    std::string_view stack_after;
  };
  const Step steps[] = {
      {"# A", "change 'A' close 0", "A"},     {"## B", "change 'B' close 0", "A, B"},
      {"## C", "change 'C' close 1", "A, C"}, {"### D", "change 'D' close 0", "A, C, D"},
      {"# E", "change 'E' close 3", "E"},     {"### F", "error", "E"},
  };
  HeaderStack stack;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.line));
    HeaderLine line = parse_header_line(step.line, stack);
    EXPECT_EQ(describe(line), step.outcome);
    // A step that is refused has no change to apply, so its expected stack is that of the step
    // before. The line is not const, which lets the change, with its name, be moved into apply.
    if (auto* change = std::get_if<HeaderChange>(&line)) {
      // apply writes through this pointer, so it must lead to the caller's own stack and not to a
      // copy.
      EXPECT_EQ(change->stack, &stack);
      apply(std::move(*change));
    }
    EXPECT_EQ(join(stack), step.stack_after);
  }
}

struct LineCase {
  // Used by the generator below as the last part of the test's name, so it must be unique in the
  // table and hold only letters, digits and underscores.
  std::string_view name;
  std::string_view line;
  std::size_t depth;  // names open before the line
  std::string_view outcome;
  // GoogleTest finds this by argument-dependent lookup and prints it for a failing case, in place
  // of the raw bytes of the struct.
  friend void PrintTo(const LineCase& c, std::ostream* os) {
    *os << '"' << c.line << "\" at depth " << c.depth;
  }
};

class HeaderLineCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(HeaderLineCases, Outcome) {
  const LineCase& c = GetParam();
  // Only the number of open headers affects the outcome, so c.depth copies of one name are enough.
  HeaderStack stack(c.depth, "open");
  const HeaderStack before = stack;
  EXPECT_EQ(describe(parse_header_line(c.line, stack)), c.outcome);
  EXPECT_EQ(stack, before);  // reading never changes the stack
}

// Read against the depth alone, the same outcome, with the name a view into
// the line.
TEST_P(HeaderLineCases, AtDepth) {
  const LineCase& c = GetParam();
  const HeaderAtDepth header = read_header_line(c.line, c.depth);
  // Stays as it is when neither check below matches, which leaves NotAHeader as the one remaining
  // alternative.
  std::string outcome = "not a header";
  if (std::holds_alternative<HeaderError>(header)) outcome = "error";
  if (const auto* at = std::get_if<HeaderAt>(&header)) {
    outcome = "change '" + std::string(at->name) + "' close " + std::to_string(at->close_count);
    // Comparing addresses shows that the name was not copied: its first and last bytes must lie
    // within the line. An empty name is accepted wherever it points.
    EXPECT_TRUE(at->name.empty() ||
                (at->name.data() >= c.line.data() &&
                 at->name.data() + at->name.size() <= c.line.data() + c.line.size()));
  }
  EXPECT_EQ(outcome, c.outcome);
}

// The number of closed headers is depth - level + 1: "### A" at depth 5 closes 5 - 3 + 1 = 3. The
// deepest level allowed is depth + 1, so "###" at depth 2 still passes and closes none, while
// "######" at depth 3 fails because 3 < 5.
const LineCase kLineCases[] = {
    {"level_one", "# A", 0, "change 'A' close 0"},
    {"no_space_needed", "#A", 0, "change 'A' close 0"},
    {"empty_line", "", 0, "not a header"},
    {"text", "a: b", 0, "not a header"},
    {"leading_space", " # A", 0, "not a header"},
    {"leading_tab", "\t# A", 0, "not a header"},
    {"number_sign_later", "A # b", 0, "not a header"},
    {"fullwidth_number_sign", "\uFF03 A", 0, "not a header"},
    {"only_number_signs", "###", 2, "change '' close 0"},
    {"number_signs_and_white_space", "#  \t ", 0, "change '' close 0"},
    {"number_signs_inside_name", "## B ##", 1, "change 'B ##' close 0"},
    {"fullwidth_number_sign_in_name", "#\uFF03x", 0, "change '\uFF03x' close 0"},
    {"inner_white_space_kept", "#  two  words \t", 0, "change 'two  words' close 0"},
    {"unicode_white_space_trimmed", "#\u3000name\u00A0\u2028", 0, "change 'name' close 0"},
    {"zero_width_space_kept", "#x\u200B", 0, "change 'x\u200B' close 0"},
    {"carriage_return_trimmed", "# A\r", 0, "change 'A' close 0"},
    {"first_header_level_two", "## A", 0, "error"},
    {"two_levels_deeper", "### A", 1, "error"},
    {"many_levels_deeper", "######", 3, "error"},
    {"one_level_deeper", "### A", 2, "change 'A' close 0"},
    {"same_level_replaces", "## A", 2, "change 'A' close 1"},
    {"level_one_closes_all", "# A", 5, "change 'A' close 5"},
    {"closes_some", "### A", 5, "change 'A' close 3"},
};

INSTANTIATE_TEST_SUITE_P(Lines, HeaderLineCases, ::testing::ValuesIn(kLineCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Level 100000 needs at least 99999 open headers. With exactly that many, depth - level wraps
// around below zero in unsigned arithmetic and the + 1 brings it back to 0, so nothing is closed.
TEST(HeaderLine, ErrorForTheFirstHeaderOfALongRun) {
  HeaderStack stack;
  const std::string line(100000, '#');
  EXPECT_EQ(describe(parse_header_line(line, stack)), "error");
  stack.assign(99999, "x");
  EXPECT_EQ(describe(parse_header_line(line, stack)), "change '' close 0");
}

// The changes are built by hand because reading a line cannot give such a count: with a level of
// at least 1, depth - level + 1 is at most depth. With a count of 5 and two names, the loop in
// apply ends when the stack is empty, and "C" is still appended.
TEST(HeaderLine, ApplyNeverRemovesMoreThanTheStackHolds) {
  HeaderStack stack{"A", "B"};
  apply(HeaderChange{"C", &stack, 5});
  EXPECT_EQ(join(stack), "C");
  apply(HeaderChange{"D", &stack, 0});
  EXPECT_EQ(join(stack), "C, D");
}

// Applied, this change would close both names (2 - 1 + 1 = 2), so a parser that already altered
// the stack while reading would show up here.
TEST(HeaderLine, ChangeNotAppliedLeavesTheStack) {
  HeaderStack stack{"A", "B"};
  const HeaderLine line = parse_header_line("# C", stack);
  ASSERT_TRUE(std::holds_alternative<HeaderChange>(line));
  EXPECT_EQ(join(stack), "A, B");
}

TEST(HeaderLine, ErrorText) {
  EXPECT_EQ(to_string(HeaderError::SubheaderWithoutMatchingHeader),
            "Subheader without matching header");
}

}  // namespace
}  // namespace plotweave::syntax
