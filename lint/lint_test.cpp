// Tests of the lint: the recovering load against the exact one, the
// explanations of refused events, and the warnings, on stories in memory.
#include "lint/lint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lint/event_ways.h"
#include "lint/recovering_load.h"
#include "lint/source_text.h"
#include "lint/story_scan.h"
#include "loader/load_story.h"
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

TEST(SourceText, CutsLinesAsTheLoaderDoesAndCountsColumnsInCharacters) {
  // The carriage return goes only where a line feed follows it; the lone one stays inside its
  // line. The empty line is kept, since line numbers depend on it.
  EXPECT_EQ(split_lines("a\r\nb\rc\n\nd"),
            (std::vector<std::string_view>{"a", "b\rc", "", "d"}));
  // A final line feed ends the last line and does not start another, empty one.
  EXPECT_EQ(split_lines("a\n"), (std::vector<std::string_view>{"a"}));
  // The searched letter starts at the fifth byte but is the fourth character.
  EXPECT_EQ(column_of("d\xC3\xA9j\xC3\xA0 vu: x", U'\u00E0'), 4U);
  // 0 stands for a character that the line does not hold.
  EXPECT_EQ(column_of("door: open", U'.'), 0U);
  // A byte that is not UTF-8 counts as one character, so the columns after it remain defined.
  EXPECT_EQ(column_of("\xFF\x41", U'A'), 2U);
  // Here the second argument is a byte offset from 0, while the result counts characters from 1:
  // offset 3 follows a two-byte letter and a `t`, so it is column 3.
  EXPECT_EQ(column_at("\xC3\xA9t\xC3\xA9", 3), 3U);
}

// Just the place of an error, so that the tests do not depend on the wording of messages.
struct Expected {
  std::string file;
  std::uint32_t line;
  std::uint32_t column;
};

// The places of the recovering load's errors.
std::vector<Expected> places(const RecoveredStory& story) {
  std::vector<Expected> out;
  for (const LoadDiagnostic& error : story.errors) {
    out.push_back(Expected{error.file, error.line, error.column});
  }
  return out;
}

bool operator==(const Expected& a, const Expected& b) {
  return a.file == b.file && a.line == b.line && a.column == b.column;
}
// GoogleTest finds this by argument-dependent lookup and prints a failed comparison as
// `file:line:column` instead of raw bytes.
void PrintTo(const Expected& e, std::ostream* os) {
  *os << e.file << ":" << e.line << ":" << e.column;
}

// Every recovering load's first error is the exact load's.
void expect_first_error_is_exact(const loader::FileSystem& files, std::string_view story,
                                 std::optional<std::string_view> aspects,
                                 const RecoveredStory& recovered) {
  // Ties the two loaders together. If the exact load succeeds, the recovering one must report
  // nothing and hold as many events; if it fails, its error must equal the first one recovered.
  // Later errors have no counterpart and are checked by each test itself.
  const auto exact = loader::load_story(files, story, aspects);
  if (exact) {
    EXPECT_TRUE(recovered.errors.empty());
    EXPECT_EQ(recovered.story.model.event_count(), exact->model.event_count());
  } else {
    // An assertion rather than an expectation, because `front()` on an empty vector is undefined.
    ASSERT_FALSE(recovered.errors.empty());
    EXPECT_EQ(recovered.errors.front().error, exact.error());
  }
}

TEST(RecoveringLoad, DropsEachBadEventAndReadsOn) {
  loader::MemoryFileSystem files;
  files.add_file("story/a.pvd",
                 "# one\ndoor: open\n\n# two\ndoor: a.b\nlight: on\n\n# three\nlight: on\n"
                 "# four\n(door: open\n# five\ndoor: x > y\n\ndoor: x > z\n# six\nkey: k\n");
  files.add_file("story/b.pvd", "# seven\nkey: k\n");
  const RecoveredStory story = lint::load_story_recovering(files, "story", std::nullopt);
  EXPECT_EQ(places(story), (std::vector<Expected>{{"story/a.pvd", 5, 8},
                                                  {"story/a.pvd", 11, 0},
                                                  {"story/a.pvd", 13, 0}}));
  EXPECT_EQ(story.story.model.event_count(), 4U);  // one, three, six, seven
  expect_first_error_is_exact(files, "story", std::nullopt, story);
  EXPECT_EQ(story.errors[2].first_way_line, 13U);
  EXPECT_EQ(story.errors[2].second_way_line, 15U);
  EXPECT_EQ(story.errors[2].reason, ConflictReason::NothingDiffersBefore);
}

TEST(RecoveringLoad, DropsFilesThatCannotBeReadAndGoesOnWithTheWalk) {
  loader::MemoryFileSystem files;
  files.add_dangling("story/.#a.pvd");
  files.add_file("story/b.pvd", "# one\ndoor: open\n\xFF\n");
  files.add_file("story/c.pvd", "# two\ndoor: open\n", loader::MemoryFileOptions{true, {}, {}});
  files.add_other("story/pipe");
  files.add_file("story/d.pvd", "# three\ndoor: open\n");
  const RecoveredStory story = lint::load_story_recovering(files, "story", std::nullopt);
  EXPECT_EQ(places(story), (std::vector<Expected>{{"story/.#a.pvd", 0, 0},
                                                  {"story/b.pvd", 3, 0},
                                                  {"story/c.pvd", 0, 0},
                                                  {"story/pipe", 0, 0}}));
  EXPECT_EQ(story.story.model.event_count(), 1U);
  expect_first_error_is_exact(files, "story", std::nullopt, story);
}

TEST(RecoveringLoad, ABadHeaderKeepsItsPlaceSoThatTheHeadersBelowItAreNotBlamed) {
  loader::MemoryFileSystem files;
  files.add_file("a.pvd",
                 "# hall.one\ndoor: open\n## inner\ndoor: open\n### deep\nlight: on\n"
                 "# top\n### too deep\n#### deeper\nkey: k\n# last\nkey: k\n");
  const RecoveredStory story = lint::load_story_recovering(files, "a.pvd", std::nullopt);
  // `hall.one` is refused for its dot in column 7, yet `inner` still counts as one level below it.
  // `too deep` skips a level under `top`, yet `deeper` is measured from it and accepted. Without
  // the kept places, both lower headers would be reported for faults above them.
  EXPECT_EQ(places(story),
            (std::vector<Expected>{{"a.pvd", 1, 7}, {"a.pvd", 8, 0}}));
  EXPECT_EQ(story.story.model.event_count(), 4U);  // inner, deep, deeper, last
  expect_first_error_is_exact(files, "a.pvd", std::nullopt, story);
}

TEST(RecoveringLoad, DropsBadAspectLinesAndAnAspectFileThatCannotBeRead) {
  loader::MemoryFileSystem files;
  files.add_file("story.aspects", "door: closed\nlight\nkey: a.b\ndoor: open\nlamp: off\n");
  files.add_file("a.pvd", "door: open\nbad line\n# one\nlamp: off > on\n");
  RecoveredStory story = lint::load_story_recovering(files, "a.pvd", "story.aspects");
  EXPECT_EQ(places(story), (std::vector<Expected>{{"story.aspects", 2, 1},
                                                  {"story.aspects", 3, 7},
                                                  {"story.aspects", 4, 1},
                                                  {"a.pvd", 1, 1},
                                                  {"a.pvd", 2, 1}}));
  // The first `door` stays although its repetition is refused.
  EXPECT_EQ(story.story.model.aspect_count(), 2U);  // door and lamp
  EXPECT_EQ(story.story.model.event_count(), 1U);
  expect_first_error_is_exact(files, "a.pvd", "story.aspects", story);

  story = lint::load_story_recovering(files, "a.pvd", "missing.aspects");
  // A lower bound, because the load goes on without the aspect file and may report more; what
  // matters is that this error comes first.
  ASSERT_GE(story.errors.size(), 1U);
  EXPECT_EQ(story.errors.front().file, "missing.aspects");
  expect_first_error_is_exact(files, "a.pvd", "missing.aspects", story);
}

TEST(RecoveringLoad, AStoryPathThatCannotBeReadEndsIt) {
  loader::MemoryFileSystem files;
  const RecoveredStory story = lint::load_story_recovering(files, "nowhere", std::nullopt);
  EXPECT_EQ(places(story), (std::vector<Expected>{{"nowhere", 0, 0}}));
}

TEST(ExplainRefusal, NamesBothWaysAndWhichSideHasNoDifference) {
  const std::vector<std::string_view> lines{"door: closed > open", "", "light: on",
                                            "door: closed > open", "",
                                            "door: ajar > open # same after"};
  // The first two ways share only `door`, with the same change, so neither side differs and
  // "before" is reported. The third way is never reached. The second way's line is 3, where its
  // paragraph starts, not 4, where `door` stands.
  const auto refusal = explain_refusal(lines, 1, 6);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->first_way_line, 1U);
  EXPECT_EQ(refusal->second_way_line, 3U);
  EXPECT_TRUE(refusal->nothing_differs_before);

  // The values before differ, closed and ajar, but both ways end in open.
  const std::vector<std::string_view> after{"door: closed > open", "", "door: ajar > open"};
  const auto differs_after = explain_refusal(after, 1, 3);
  ASSERT_TRUE(differs_after);
  EXPECT_FALSE(differs_after->nothing_differs_before);

  // Expands to light, door, door and to light, door, key. The first already names `door` twice,
  // and the column is that of the mention inside the parentheses.
  const std::vector<std::string_view> twice{"light: on", "door: open & (door: closed | key: k)"};
  const auto second = explain_refusal(twice, 1, 2);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->second_mention_line, 2U);
  EXPECT_EQ(second->second_mention_column, 15U);

  // Accepted: the same aspect differs on both sides.
  const std::vector<std::string_view> fine{"door: closed > open", "", "door: open > closed"};
  EXPECT_FALSE(explain_refusal(fine, 1, 3));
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
  // `W09` for the unused `spare` comes first because the dot of `story.aspects` sorts before the
  // slash of `story/a.pvd`. The others follow by line: 6, 8, 10, 12 and 16.
  EXPECT_EQ(codes_of(report),
            (std::vector<std::string_view>{"W09", "W01", "W02", "W03", "W01", "W06"}));
  EXPECT_EQ(report.diagnostics[1].hint, "did you mean `found`?");
  EXPECT_EQ(report.diagnostics[1].place, (Place{"story/a.pvd", 6, 6}));
  // Cut at the `>`, this line would read as a change from the value `unlit -`, so the hint shows
  // it in the right form.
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

TEST(Codes, AreInOrderAndEveryOneHasItsEntryInTheManual) {
  std::ifstream page(PLOTWEAVE_LINT_MANUAL);
  ASSERT_TRUE(page) << PLOTWEAVE_LINT_MANUAL;
  const std::string text((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
  for (std::size_t i = 0; i < all_codes().size(); ++i) {
    const Code& each = all_codes()[i];
    // The ids must equal the positions, since the SARIF output uses an id as an index into this
    // list.
    EXPECT_EQ(static_cast<std::size_t>(each.id), i);
    std::string name(each.name);
    // The manual writes a hyphen as a backslash and a hyphen: `expression-failed` is looked up as
    // `expression\-failed`. The step of 2 passes the inserted pair; a smaller one would find the
    // same hyphen again and never end.
    for (std::size_t at = 0; (at = name.find('-', at)) != std::string::npos; at += 2) {
      name.replace(at, 1, "\\-");
    }
    // The line feed at the end makes the whole name match, so a longer name that merely starts the
    // same is not accepted.
    EXPECT_NE(text.find(".B " + std::string(each.code) + " " + name + "\n"), std::string::npos)
        << each.code;
  }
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
