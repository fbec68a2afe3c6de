// Tests of the lint: the places of the recovering load's errors that it
// reports, its warnings and hints, on stories in memory.
#include "lint/lint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "lint/reading.h"
#include "loader/memory_file_system.h"

namespace plotweave::lint {
namespace {

TEST(WithinOneEdit, CountsOneAddedDroppedChangedOrSwappedCharacter) {
  // Two neighbours swapped count as one edit, not as two changed characters.
  EXPECT_TRUE(within_one_edit(U"found", U"fuond"));
  EXPECT_TRUE(within_one_edit(U"found", U"foun"));
  EXPECT_TRUE(within_one_edit(U"found", U"founds"));
  EXPECT_TRUE(within_one_edit(U"found", U"fround"));
  EXPECT_TRUE(within_one_edit(U"found", U"fount"));
  EXPECT_TRUE(within_one_edit(U"", U"a"));
  EXPECT_FALSE(within_one_edit(U"found", U"lost"));
  // Swapping the last two letters is not enough here, as the `u` has moved as well.
  EXPECT_FALSE(within_one_edit(U"found", U"ufodn"));
  // The lengths differ by just one, yet it takes a dropped `u` and two added marks: length alone
  // must not decide.
  EXPECT_FALSE(within_one_edit(U"found", U"fond!!"));
}

// The codes of a lint's diagnostics, in order.
std::vector<std::string_view> codes_of(const LintReport& report) {
  std::vector<std::string_view> out;
  for (const Diagnostic& d : report.diagnostics) out.push_back(code(d.code).code);
  return out;
}

TEST(Lint, WarnsOfNamesThatAreProbablySlips) {
  loader::MemoryFileSystem files;
  files.add_file("story.aspects", "key: hidden\nlantern: unlit\nspare: none\n");
  files.add_file("story/a.pvd",
                 "# find\nkey: hidden > found\n# use\nkey: found > used\n# slip\nkey: fuond\n"
                 "# lamp\nlamp: unlit -> lit\n# carry\nlantern:\n# case\nKey: hidden\n"
                 "# only\nlamp: lit\n# mixed\n\xD0\xA1lock: stopped\n");
  const LintReport report = lint_story(files, "story", "story.aspects");
  // The aspects that the aspect file does not declare are W11 besides.
  EXPECT_EQ(codes_of(report), (std::vector<std::string_view>{"W09", "W01", "W11", "W02", "W03",
                                                             "W11", "W01", "W11", "W06"}));
  EXPECT_EQ(report.diagnostics[1].hint, "did you mean `found`?");
  EXPECT_EQ(report.diagnostics[1].place, (Place{"story/a.pvd", 6, 6}));
  EXPECT_EQ(report.diagnostics[3].hint,
            "a change is written `from > to`: did you mean `lamp: unlit > lit`?");
  EXPECT_EQ(report.diagnostics[6].hint, "did you mean `key`?");
  EXPECT_EQ(report.summary.warnings, 9U);
  EXPECT_EQ(report.summary.errors, 0U);
}

TEST(Lint, SaysWhenTheStoryHoldsNothing) {
  loader::MemoryFileSystem files;
  files.add_directory("empty");
  files.add_file("story.aspects", "door: open\n");
  files.add_file("headers.pvd", "# a\n## b\n");
  EXPECT_EQ(codes_of(lint_story(files, "empty", std::nullopt)),
            (std::vector<std::string_view>{"W10"}));
  EXPECT_EQ(codes_of(lint_story(files, "story.aspects", std::nullopt)),
            (std::vector<std::string_view>{"W10"}));
  EXPECT_EQ(codes_of(lint_story(files, "headers.pvd", std::nullopt)),
            (std::vector<std::string_view>{"W10", "W04"}));
}

// Warnings count what the load read, whether or not its event was kept: the
// aspect named only in an event dropped for an error is mentioned.
TEST(Lint, ANameInADroppedEventIsAMention) {
  loader::MemoryFileSystem files;
  files.add_file("aspects", "map: hidden\nkey: lost\n");
  files.add_file("story/a.pvd",
                 "# look\ndoor: op!en\nmap: hidden > found\n"    // dropped at line 2
                 "# find\nkey: lost > found & bad name!: x\n");  // dropped, key read first
  const LintReport report = lint_story(files, "story", "aspects");
  EXPECT_EQ(codes_of(report), (std::vector<std::string_view>{"W11", "E05", "E05"}));
  EXPECT_EQ(report.diagnostics[0].message,
            "aspect `door` is not declared in the aspect file: it starts with the empty value");
}

// An aspect that a condition brings in while an aspect file declares the
// others is probably a slip; declared before a single file's first header,
// or without an aspect file, it is not.
TEST(Lint, WarnsOfAnAspectTheAspectFileDoesNotDeclare) {
  loader::MemoryFileSystem files;
  files.add_file("aspects", "door: shut\n");
  files.add_file("tree/a.pvd", "# a\ndoor: shut > open & lamp: off > on\n");
  files.add_file("one.pvd", "lamp: off\n# a\ndoor: shut > open & lamp: off > on\n");
  const LintReport tree = lint_story(files, "tree", "aspects");
  ASSERT_EQ(codes_of(tree), (std::vector<std::string_view>{"W11"}));
  EXPECT_EQ(tree.diagnostics[0].place, (Place{"tree/a.pvd", 2, 21}));
  EXPECT_EQ(codes_of(lint_story(files, "one.pvd", "aspects")), std::vector<std::string_view>{});
  EXPECT_EQ(codes_of(lint_story(files, "tree", std::nullopt)), std::vector<std::string_view>{});
  // An aspect file that cannot be read is its own error, not one W11 an aspect.
  EXPECT_EQ(codes_of(lint_story(files, "tree", "missing")), std::vector<std::string_view>{"E12"});
}

// Two ways of one line, a list of values, are told apart by what they say.
TEST(Lint, TheHintOfTwoWaysOfOneLineNamesThem) {
  loader::MemoryFileSystem files;
  files.add_file("a.pvd", "# a\nlamp: on & door: open > shut; ajar > shut\n# b\nx: 1\n\nx: 1\n");
  const LintReport report = lint_story(files, "a.pvd", std::nullopt);
  ASSERT_EQ(codes_of(report), (std::vector<std::string_view>{"E06", "E06"}));
  EXPECT_EQ(report.diagnostics[0].hint,
            "the ways `lamp: on & door: open > shut` and `lamp: on & door: ajar > shut` of line 2 "
            "could be confused: no aspect that both mention has different values after the event; "
            "make them lead to different values");
  EXPECT_EQ(report.diagnostics[1].hint.substr(0, 36), "the ways at lines 4 and 6 could be c");
}

// The report is in the order of file, line and column; the error that
// plotweave-check stops at is marked where it stands: here the header after
// a refused event, which the checker meets before it finishes the event.
TEST(Lint, MarksTheErrorTheCheckerStopsAt) {
  loader::MemoryFileSystem files;
  files.add_file("a.pvd", "# A\na: x > y\n\na: z > y\n### C\nb: 1\n");
  const LintReport report = lint_story(files, "a.pvd", std::nullopt);
  ASSERT_EQ(codes_of(report), (std::vector<std::string_view>{"E06", "E10"}));
  EXPECT_FALSE(report.diagnostics[0].checker_stops_here);
  EXPECT_TRUE(report.diagnostics[1].checker_stops_here);
}

// Each file is opened once, however many errors its lines hold: the hints
// read the lines the load kept.
TEST(Lint, OpensEachFileOnce) {
  loader::MemoryFileSystem files;
  std::string text;
  for (int e = 0; e < 50; ++e) text += "# e" + std::to_string(e) + "\nq: a\x01b\n";
  files.add_file("aspects", "q: a\nunused: x\n");
  files.add_file("story/bad.pvd", text);
  files.add_file("story/dup.pvd",
                 "# e1\nq: a > b\n# e1\nq: b > a\n# \xD0\xA1"
                 "ell\nq: a\n");
  const LintReport report = lint_story(files, "story", "aspects");
  EXPECT_EQ(report.summary.errors, 50U);
  for (const char* path : {"aspects", "story/bad.pvd", "story/dup.pvd"}) {
    EXPECT_EQ(files.open_count(path), 1U) << path;
  }
}

// At most so many diagnostics of a file; the rest are counted, and the
// checker's error is kept wherever it stands.
TEST(Lint, BoundsTheDiagnosticsOfAFile) {
  loader::MemoryFileSystem files;
  std::string text;
  for (int h = 0; h < 10; ++h) text += "# h" + std::to_string(h) + "\n";  // open nothing
  text += "# e\nx: !\n";  // the checker's error, after the ten warnings
  for (int e = 0; e < 5; ++e) text += "# f" + std::to_string(e) + "\nx: !\n";
  files.add_file("a.pvd", text);
  const LintReport report =
      lint_story(files, "a.pvd", std::nullopt, LintOptions{.max_per_file = 3});
  ASSERT_EQ(codes_of(report), (std::vector<std::string_view>{"W04", "W04", "W04", "E05"}));
  EXPECT_TRUE(report.diagnostics.back().checker_stops_here);
  ASSERT_EQ(report.omitted.size(), 1U);
  EXPECT_EQ(report.omitted[0].file, "a.pvd");
  // Two errors the load kept and three it only counted.
  EXPECT_EQ(report.omitted[0].errors, 5U);
  EXPECT_EQ(report.omitted[0].warnings, 7U);
  EXPECT_EQ(report.summary.warnings, 10U);
  EXPECT_EQ(report.summary.errors, 6U);
}

TEST(Lint, SummaryCountsInTheSingularAndPlural) {
  // The values go in the order of the fields: events, ways, aspects, files, errors, warnings.
  EXPECT_EQ(summary_line(Summary{39, 47, 16, 9, 0, 3}),
            "39 events, 47 ways, 16 aspects in 9 files: 0 errors, 3 warnings");
  EXPECT_EQ(summary_line(Summary{1, 1, 1, 1, 1, 1}),
            "1 event, 1 way, 1 aspect in 1 file: 1 error, 1 warning");
}

}  // namespace
}  // namespace plotweave::lint
