// Tests of the whole run on small stories in a temporary directory: what goes
// to which stream, and the exit status.
#include "check/run.h"

#include <gtest/gtest.h>
#include <stdlib.h>  // mkdtemp

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "check/test_story.h"

namespace plotweave::check {
namespace {

using testing::FailingStream;
using testing::MemoryStream;

// Runs the checker's run function from argument list to exit status and compares both streams byte
// for byte. Before each test the fixture writes kStory into a fresh temporary directory, which it
// removes afterwards. Tests that expect working streams go through run_with, which captures the
// output and error text; those that need an output stream that refuses bytes call run directly.
constexpr std::string_view kStory =
    "door: closed\n"
    "\n"
    "# hall\n"
    "door: closed > open\n";

// The exact output for kStory when no aspect file is given. The event hall stands under both
// headings because it is the story's only event.
constexpr std::string_view kReport =
    "Conditions without output:\n- door: open\n\n"
    "Always Beginnings:\n- hall\n\n"
    "Always Endings:\n- hall\n\n";

class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "plotweave-run-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer,
    // and pattern then holds the real directory name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    story_ = (dir_ / "story.pvd").string();
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a test reads it.
    std::ofstream(story_) << kStory;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  struct Outcome {
    int status;
    std::string out;
    std::string err;
  };
  static Outcome run_with(const std::vector<std::string_view>& args) {
    MemoryStream out;
    MemoryStream err;
    const int status = run(args, out.file(), err.file());
    return {status, out.text(), err.text()};
  }

  std::filesystem::path dir_;
  std::string story_;
};

TEST_F(Run, WithoutStoryPathAsksForOne) {
  // No arguments at all, and the program's name alone: both lists are too short to hold a story
  // path.
  for (const std::vector<std::string_view>& args :
       {std::vector<std::string_view>{}, std::vector<std::string_view>{"plotweave-check"}}) {
    SCOPED_TRACE(args.size());
    const Outcome outcome = run_with(args);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "Please provide an input file\n");
  }
}

TEST_F(Run, PrintsTheReportAndIgnoresArgumentsAfterTheAspectPath) {
  const std::string aspects = (dir_ / "story.aspects").string();
  std::ofstream(aspects) << "lamp: off\n";
  const std::string lamp = "Conditions without output:\n- lamp: off\n- door: open\n\n";
  // The first "Always" in kReport starts the beginnings section, so the substring drops the
  // conditions section, which lamp replaces, and keeps the other two.
  const std::string report = lamp + std::string(kReport.substr(kReport.find("Always")));
  // The second list adds an empty argument and a path that does not exist; the same report, status
  // and empty error text are expected.
  for (const std::vector<std::string_view>& args :
       {std::vector<std::string_view>{"plotweave-check", story_, aspects},
        std::vector<std::string_view>{"plotweave-check", story_, aspects, "", "/no/such/path"}}) {
    SCOPED_TRACE(args.size());
    const Outcome outcome = run_with(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, report);
    EXPECT_EQ(outcome.err, "");
  }
  // Without the aspect file the lamp condition is gone, which shows that it came from that file.
  const Outcome without_aspects = run_with({"plotweave-check", story_});
  EXPECT_EQ(without_aspects.status, 0);
  EXPECT_EQ(without_aspects.out, kReport);
}

TEST_F(Run, LoadErrorGoesToStandardErrorAlone) {
  const std::string missing = (dir_ / "missing").string();
  const Outcome no_story = run_with({"plotweave-check", missing});
  EXPECT_EQ(no_story.status, 1);
  EXPECT_EQ(no_story.out, "");
  EXPECT_EQ(no_story.err, "Error parsing \"" + missing + "\": Path does not exist\n");

  // An empty aspect path is a path like any other, and it is read first.
  const Outcome empty_aspects = run_with({"plotweave-check", story_, ""});
  EXPECT_EQ(empty_aspects.status, 1);
  EXPECT_EQ(empty_aspects.out, "");
  EXPECT_EQ(empty_aspects.err,
            "Error parsing aspect file \"\": Failed to open plotweave aspect file\n");
}

TEST_F(Run, UnwritableStandardOutputFailsTheRun) {
  // The report is 92 bytes long, so the stream takes either nothing or 91 bytes. The second case
  // fails only on the very last byte, and a partly written report must still give status 1.
  for (const std::size_t accepted : {std::size_t{0}, kReport.size() - 1}) {
    SCOPED_TRACE(accepted);
    FailingStream out(accepted, FailingStream::Buffering::Stdio);
    MemoryStream err;
    const std::vector<std::string_view> args = {"plotweave-check", story_};
    EXPECT_EQ(run(args, out.file(), err.file()), 1);
    EXPECT_EQ(err.text(), "Failed to write the report to standard output\n");
  }
}

// Nothing to write cannot fail: an empty report on a full stream is a success.
TEST_F(Run, EmptyReportNeedsNoOutput) {
  const std::string quiet = (dir_ / "quiet.txt").string();
  std::ofstream(quiet) << "not a definition file\n";
  FailingStream out;
  MemoryStream err;
  const std::vector<std::string_view> args = {"plotweave-check", quiet};
  EXPECT_EQ(run(args, out.file(), err.file()), 0);
  EXPECT_EQ(err.text(), "");
}

}  // namespace
}  // namespace plotweave::check
