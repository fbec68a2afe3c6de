// Read errors in the middle of a file, injected through the in-memory file
// system's read-error seam: the load ends with the input error of its layer,
// on the right line, and the run path prints that one message and nothing on
// standard output.
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "check/run.h"
#include "check/test_story.h"
#include "loader/memory_file_system.h"

namespace plotweave {
namespace {

struct RunResult {
  std::string out;
  std::string err;
  int status = 0;
};

// One whole run of the checker on the files of `files`.
RunResult run_on(const loader::FileSystem& files, std::string_view story_path,
                 std::optional<std::string_view> aspect_path) {
  check::testing::MemoryStream out;
  check::testing::MemoryStream err;
  std::vector<std::string_view> args{"plotweave-check", story_path};
  if (aspect_path) args.push_back(*aspect_path);
  const int status = check::run(files, args, out.file(), err.file());
  return {out.text(), err.text(), status};
}

struct ReadErrorCase {
  const char* name;
  const char* story;         // contents of story.pvd, or of story/a.pvd and story/b.pvd
  std::size_t fail_after;    // bytes handed out before the read fails
  bool tree;                 // the file is the second of a directory, after a good one
  bool aspect_file;          // the failing file is the aspect file
  const char* expected_err;  // without its line feed
};

void PrintTo(const ReadErrorCase& c, std::ostream* os) { *os << c.name; }

class ReadError : public testing::TestWithParam<ReadErrorCase> {};

TEST_P(ReadError, EndsTheRunWithTheInputErrorOfItsLayerAndNothingOnStandardOutput) {
  const ReadErrorCase& c = GetParam();
  // Whole reads and reads of one byte at a time fail on the same line.
  for (const std::size_t max_read : {static_cast<std::size_t>(-1), std::size_t{1}}) {
    SCOPED_TRACE(testing::Message() << "reads of at most " << max_read << " bytes");
    loader::MemoryFileSystem files;
    loader::MemoryFileOptions failing;
    failing.fail_after = c.fail_after;
    failing.max_read = max_read;
    std::optional<std::string_view> aspect_path;
    std::string_view story_path = "story.pvd";
    if (c.aspect_file) {
      files.add_file("story.aspects", c.story, failing);
      files.add_file("story.pvd", "# a\ndoor: open > closed\n");
      aspect_path = "story.aspects";
    } else if (c.tree) {
      files.add_file("story/a.pvd", "# a\nlamp: off > on\n");
      files.add_file("story/b.pvd", c.story, failing);
      story_path = "story";
    } else {
      files.add_file("story.pvd", c.story, failing);
    }
    const RunResult result = run_on(files, story_path, aspect_path);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, std::string(c.expected_err) + "\n");
    EXPECT_EQ(result.status, 1);
  }
}

constexpr const char* kThreeLines = "# a\ndoor: open\ndoor: open > closed\n";
constexpr const char* kDeclarations = "door: open\nlamp: off\nboat: moored\n";

INSTANTIATE_TEST_SUITE_P(
    Hostile, ReadError,
    testing::Values(
        ReadErrorCase{"first_byte", kThreeLines, 0, false, false,
                      "Error parsing \"story.pvd\": Parsing error: Line 1: Input error while "
                      "parsing line"},
        ReadErrorCase{"inside_line_two", kThreeLines, 6, false, false,
                      "Error parsing \"story.pvd\": Parsing error: Line 2: Input error while "
                      "parsing line"},
        ReadErrorCase{"after_line_two", kThreeLines, 15, false, false,
                      "Error parsing \"story.pvd\": Parsing error: Line 3: Input error while "
                      "parsing line"},
        // Every byte was read; the failure comes with the read that would have
        // found the end, while looking for a fourth line.
        ReadErrorCase{"at_the_end", kThreeLines, 35, false, false,
                      "Error parsing \"story.pvd\": Parsing error: Line 4: Input error while "
                      "parsing line"},
        ReadErrorCase{"after_a_carriage_return", "# a\r\ndoor: open\r\n", 4, false, false,
                      "Error parsing \"story.pvd\": Parsing error: Line 1: Input error while "
                      "parsing line"},
        ReadErrorCase{"second_file_of_a_tree", kThreeLines, 20, true, false,
                      "Error parsing \"story/b.pvd\": Parsing error: Line 3: Input error while "
                      "parsing line"},
        ReadErrorCase{"aspect_file_after_a_line", kDeclarations, 11, false, true,
                      "Error parsing aspect file \"story.aspects\": Failed to read plotweave "
                      "aspect file"},
        ReadErrorCase{"aspect_file_inside_a_line", kDeclarations, 14, false, true,
                      "Error parsing aspect file \"story.aspects\": Failed to read plotweave "
                      "aspect file"}),
    [](const testing::TestParamInfo<ReadErrorCase>& case_info) {
      return std::string(case_info.param.name);
    });

}  // namespace
}  // namespace plotweave
