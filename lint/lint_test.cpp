// Tests of the lint: the places of the recovering load's errors that it
// reports, its warnings and hints, on stories in memory.
#include "lint/lint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "lint/source_text.h"
#include "lint/story_scan.h"
#include "loader/memory_file_system.h"

namespace plotweave::lint {
namespace {

TEST(WithinOneEdit, CountsOneAddedDroppedChangedOrSwappedCharacter) {
  EXPECT_TRUE(within_one_edit(U"found", U"fuond"));
  EXPECT_TRUE(within_one_edit(U"found", U"foun"));
  EXPECT_TRUE(within_one_edit(U"found", U"founds"));
  EXPECT_TRUE(within_one_edit(U"found", U"fround"));
  EXPECT_TRUE(within_one_edit(U"found", U"fount"));
  EXPECT_TRUE(within_one_edit(U"", U"a"));
  EXPECT_FALSE(within_one_edit(U"found", U"lost"));
  EXPECT_FALSE(within_one_edit(U"found", U"ufodn"));
  EXPECT_FALSE(within_one_edit(U"found", U"fond!!"));
}

TEST(SourceText, CutsLinesAsTheLoaderDoesAndCountsColumnsInCharacters) {
  EXPECT_EQ(split_lines("a\r\nb\rc\n\nd"),
            (std::vector<std::string_view>{"a", "b\rc", "", "d"}));
  EXPECT_EQ(split_lines("a\n"), (std::vector<std::string_view>{"a"}));
  EXPECT_EQ(column_of("d\xC3\xA9j\xC3\xA0 vu: x", U'\u00E0'), 4U);
  EXPECT_EQ(column_of("door: open", U'.'), 0U);
  EXPECT_EQ(column_of("\xFF\x41", U'A'), 2U);
  EXPECT_EQ(column_at("\xC3\xA9t\xC3\xA9", 3), 3U);
}

// The in-memory file system is read from one thread at a time.
constexpr LintOptions kInMemory{false};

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
  const LintReport report = lint_story(files, "story", "story.aspects", kInMemory);
  EXPECT_EQ(codes_of(report),
            (std::vector<std::string_view>{"W09", "W01", "W02", "W03", "W01", "W06"}));
  EXPECT_EQ(report.diagnostics[1].hint, "did you mean `found`?");
  EXPECT_EQ(report.diagnostics[1].place, (Place{"story/a.pvd", 6, 6}));
  EXPECT_EQ(report.diagnostics[2].hint,
            "a change is written `from > to`: did you mean `lamp: unlit > lit`?");
  EXPECT_EQ(report.diagnostics[4].hint, "did you mean `key`?");
  EXPECT_EQ(report.summary.warnings, 6U);
  EXPECT_EQ(report.summary.errors, 0U);
}

TEST(Lint, SaysWhenTheStoryHoldsNothing) {
  loader::MemoryFileSystem files;
  files.add_directory("empty");
  files.add_file("story.aspects", "door: open\n");
  files.add_file("headers.pvd", "# a\n## b\n");
  EXPECT_EQ(codes_of(lint_story(files, "empty", std::nullopt, kInMemory)),
            (std::vector<std::string_view>{"W10"}));
  EXPECT_EQ(codes_of(lint_story(files, "story.aspects", std::nullopt, kInMemory)),
            (std::vector<std::string_view>{"W10"}));
  EXPECT_EQ(codes_of(lint_story(files, "headers.pvd", std::nullopt, kInMemory)),
            (std::vector<std::string_view>{"W10", "W04"}));
}

TEST(Lint, SummaryCountsInTheSingularAndPlural) {
  EXPECT_EQ(summary_line(Summary{39, 47, 16, 9, 0, 3}),
            "39 events, 47 ways, 16 aspects in 9 files: 0 errors, 3 warnings");
  EXPECT_EQ(summary_line(Summary{1, 1, 1, 1, 1, 1}),
            "1 event, 1 way, 1 aspect in 1 file: 1 error, 1 warning");
}

}  // namespace
}  // namespace plotweave::lint
