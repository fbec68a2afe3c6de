// The recovering load: each kind of error at its place, what is dropped after
// it and what reading goes on with, and what it tells of refused ways.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "loader/load_story.h"
#include "loader/test_support.h"

namespace plotweave::loader {
namespace {

// "FILE:LINE:COLUMN TEXT", with the refusal's extras when there are any.
std::vector<std::string> describe(const RecoveredStory& recovered) {
  std::vector<std::string> out;
  for (const LoadDiagnostic& d : recovered.errors) {
    // An error of a whole file has no place in it and prints as 0:0; a line error without a known
    // column keeps its line and prints column 0.
    std::string text = d.file + ":" + std::to_string(d.line) + ":" + std::to_string(d.column);
    if (d.conflict != ConflictReason::None) {
      text += " ways " + std::to_string(d.first_way_line) + "," +
              std::to_string(d.second_way_line) +
              (d.conflict == ConflictReason::NoAspectDiffersBefore ? " before" : " after");
    }
    // Lines count from 1, so 0 means that no aspect was named twice.
    if (d.repeated_aspect_line != 0) text += " again " + std::to_string(d.repeated_aspect_line);
    const std::string full = to_string(d.error);
    // The path and the fixed layers are the same for every line error.
    const std::string layers = "Error parsing \"" + d.file + "\": Parsing error: ";
    // rfind with position 0 matches only at the start, so this is a prefix test. Errors of the
    // aspect file, and of a file that cannot be opened or listed, don't start with these layers
    // and stay whole.
    text += " " + (full.rfind(layers, 0) == 0 ? full.substr(layers.size()) : full);
    out.push_back(text);
  }
  return out;
}

// Two tests share this tree, and their expected lists hold its line numbers, error counts and
// event positions. A line added or removed here shifts them, so the numbers beside the lines have
// to be kept in step too.
MemoryFileSystem tree_of_errors() {
  MemoryFileSystem files;
  files.add_file("aspects", "a: b\n\n  bad line\nq: \xC3\xA9#\na: c\nr: s\n");
  files.add_file("story/a.pvd",
                 "x: 1 & y: a\n"              // 1 (event "a", fine)
                 "# A\n"                      // 2
                 "b: 1 > 2 & b: 3\n"          // 3 same aspect twice
                 "# B\n"                      // 4
                 "q: \xC3\xA9.x\n"            // 5 bad character: B dropped
                 "next: line\n"               // 6 not read
                 "## C\n"                     // 7
                 "k: a > b\n"                 // 8
                 "\n"                         // 9
                 "k: a > c\n"                 // 10 no aspect differs before
                 "# D\n"                      // 11
                 "### E\n"                    // 12 skipped level: dropped with its lines
                 "lost: line\n"               // 13
                 "# F\n"                      // 14
                 "## G.h\n"                   // 15 bad name: its event dropped
                 "under: it\n"                // 16
                 "### I\n"                    // 17 nests below G.h as written
                 "ok: 1\n"                    // 18
                 "# J\n"                      // 19
                 "c: 1 > 2 & d: 0 > 1\n"      // 20
                 "\n"                         // 21
                 "d: 1 > 1 & c: 1 > 2\n"      // 22 none differs after
                 "# K\n"                      // 23
                 "(a: b\n"                    // 24
                 "# L\n"                      // 25
                 "m: 1; 2 | n: 1\n");         // 26
  files.add_file("story/b.pvd", "# A\nfine: yes\n", MemoryFileOptions{true, {}});
  // \xC3 opens a two-byte UTF-8 character that the line end cuts off. Unlike an error in an event,
  // this drops the rest of the file: A, read before it, stays, while B and C are lost.
  files.add_file("story/c.pvd", "# A\nfine: yes\n# B\nz: \xC3\n# C\nnever: read\n");
  files.add_directory("story/locked", /*unlistable=*/true);
  files.add_file("story/d.pvd", "# A\ns: t\n");
  return files;
}

TEST(RecoveringLoad, EveryErrorOfATreeAtItsPlaceAndTheRestLoaded) {
  const MemoryFileSystem files = tree_of_errors();
  const RecoveredStory recovered = load_story_recovering(files, "story", "aspects");
  EXPECT_EQ(describe(recovered),
            (std::vector<std::string>{
                "aspects:3:3 Error parsing aspect file \"aspects\": Invalid aspect default: bad line",
                "aspects:4:5 Error parsing aspect file \"aspects\": Error adding default aspect: "
                "Invalid character '#' for condition names",
                "aspects:5:0 Error parsing aspect file \"aspects\": Error adding default aspect: An "
                "aspect of this name already exists",
                "story/a.pvd:3:0 again 3 Line 3: Encountered conflicting conditions: Only one "
                "change per aspect is allowed for each event",
                "story/a.pvd:5:5 Line 5: Parsing expression failed: Error parsing condition: "
                "Invalid character '.' for condition names",
                "story/a.pvd:8:0 ways 8,10 before Line 8: Encountered conflicting conditions: "
                "Conflicting changes might cause ambiguous behavior",
                "story/a.pvd:12:0 Line 12: Subheader without matching header",
                "story/a.pvd:15:5 Line 15: Invalid character '.' in event name",
                "story/a.pvd:20:0 ways 20,22 after Line 20: Encountered conflicting conditions: "
                "Conflicting changes might cause ambiguous behavior",
                "story/a.pvd:24:0 Line 24: Parsing expression failed: No matching closing bracket",
                "story/a.pvd:26:0 ways 26,26 before Line 26: Encountered conflicting conditions: "
                "Conflicting changes might cause ambiguous behavior",
                "story/b.pvd:0:0 Error parsing \"story/b.pvd\": Failed to open plotweave "
                "definition file",
                "story/c.pvd:4:0 Line 4: Input error while parsing line",
                "story/locked:0:0 Error parsing \"story/locked\": Failed to read directory",
            }));
  EXPECT_EQ(testing::describe_events(recovered.story),
            (std::vector<std::string>{"a: x=1, y=a", "a/F/G.h/I: ok=1", "c/A: fine=yes",
                                      "d/A: s=t"}));
  // The first error is the exact load's.
  const auto exact = load_story(files, "story", "aspects");
  // An assertion that ends the test, because the next line may read error() only when there is no
  // story.
  ASSERT_FALSE(exact.has_value());
  EXPECT_EQ(recovered.errors.front().error, exact.error());
  // Places of what did load.
  EXPECT_EQ(recovered.story.event_location(1).line, 17U);
  // Positions count only the events that loaded, so 1 is I, by its header's line, and 3 is the one
  // of d.pvd, which the walk still reached after the failures in b.pvd and c.pvd.
  EXPECT_EQ(recovered.story.event_location(3).file, "story/d.pvd");
  // The default bound is the largest size_t, so no error is merely counted.
  EXPECT_TRUE(recovered.more_errors.empty());
}

// With a bound, the first errors of each file are kept and the rest counted;
// the story is the same.
TEST(RecoveringLoad, ABoundKeepsTheFirstErrorsOfEachFile) {
  const MemoryFileSystem files = tree_of_errors();
  const RecoveredStory all = load_story_recovering(files, "story", "aspects");
  const RecoveredStory bounded = load_story_recovering(files, "story", "aspects", nullptr, 2);
  std::vector<std::string> expected = describe(all);
  // Of the aspect file's three, and of a.pvd's eight, two.
  expected.erase(expected.begin() + 5, expected.begin() + 11);
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(describe(bounded), expected);
  // The other three paths have one error each, within the bound of 2, and so get no entry at all.
  EXPECT_EQ(bounded.more_errors,
            (std::map<std::string, std::uint64_t, std::less<>>{{"aspects", 1}, {"story/a.pvd", 6}}));
  EXPECT_EQ(testing::describe_events(bounded.story), testing::describe_events(all.story));
}

TEST(RecoveringLoad, ASingleFileStoryAndAnAspectFileThatCannotBeOpened) {
  MemoryFileSystem files;
  files.add_file("one.pvd", "a: b\n  c d  \ne.f: x\na: c\n# H\nx: y\n# \xC3\xA9t\xC3\xA9 &\n");
  const RecoveredStory recovered = load_story_recovering(files, "one.pvd", "missing");
  EXPECT_EQ(describe(recovered),
            (std::vector<std::string>{
                "missing:0:0 Error parsing aspect file \"missing\": Failed to open plotweave "
                "aspect file",
                "one.pvd:2:3 Line 2: Invalid aspect default: c d",
                "one.pvd:3:2 Line 3: Error adding default aspect: Invalid character '.' for "
                "condition names",
                "one.pvd:4:0 Line 4: Error adding default aspect: An aspect of this name already "
                "exists",
                "one.pvd:7:7 Line 7: Invalid character '&' in event name",
            }));
  // The aspect file that can't be opened costs one error and the story is still read. The event's
  // path has no file name in front, unlike in a directory story.
  EXPECT_EQ(testing::describe_events(recovered.story), (std::vector<std::string>{"H: x=y"}));
  EXPECT_EQ(testing::describe_aspects(recovered.story),
            (std::vector<std::string>{"a=b", "x=[],y"}));
}

TEST(RecoveringLoad, AStoryThatLoadsHasNoErrors) {
  MemoryFileSystem files;
  files.add_file("story/a.pvd", "# A\nx: 1 > 2\n");
  // Without an aspect path that step is skipped, so it can't add an error for a missing file.
  const RecoveredStory recovered = load_story_recovering(files, "story", std::nullopt);
  EXPECT_TRUE(recovered.errors.empty());
  EXPECT_EQ(testing::describe_events(recovered.story), (std::vector<std::string>{"a/A: x=1>2"}));
}

}  // namespace
}  // namespace plotweave::loader
