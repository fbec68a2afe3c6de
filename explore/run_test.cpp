// Whole runs of plotweave explore on hostile stories: the widest and deepest
// explore within their limits, limits that cannot fit are refused before the
// search, and a goal is resolved only once the story has loaded.
#include "explore/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explore/explore.h"
#include "loader/memory_file_system.h"
#include "support/test_streams.h"

namespace plotweave::explore {
namespace {

using support::testing::MemoryStream;

// Each test builds a story as text, puts it in an in-memory file system and checks the status and
// the text that run leaves on its two streams. All but the last go through run_on, which gathers
// these in an Outcome; the last calls run itself because it needs an output stream that fails.
// Standard error is never declared a terminal, so no progress line can mix with the messages
// compared here.
struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

Outcome run_on(const std::string& story, const RunOptions& base) {
  loader::MemoryFileSystem files;
  files.add_file("story.pvd", story);
  RunOptions options = base;
  options.story.story_path = "story.pvd";
  MemoryStream out;
  MemoryStream err;
  Outcome outcome;
  outcome.status = run(options, {files, out.file(), err.file()});
  outcome.out = out.text();
  outcome.err = err.text();
  return outcome;
}

// `aspects` aspects declared off, and one event whose one line turns them
// all on: states of that many bits.
std::string wide_story(int aspects) {
  std::string story;
  for (int a = 0; a < aspects; ++a) story += "a" + std::to_string(a) + ": off\n";
  story += "\n# set everything\n";
  for (int a = 0; a < aspects; ++a) {
    // For two aspects the line reads "a0: off > on & a1: off > on". The std::string is needed
    // because two character pointers cannot be added.
    story += (a == 0 ? "" : " & ") + std::string("a") + std::to_string(a) + ": off > on";
  }
  return story + "\n";
}

TEST(ExploreRun, TheWidestStoryExploresWithinTheDefaultLimit) {
  // 20,000 aspects, states of 20,000 bits.
  const Outcome outcome = run_on(wide_story(20000), {});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_NE(outcome.out.find("search complete: 2 reachable states (depth 1, 1 transition)"),
            std::string::npos)
      << outcome.out.substr(0, 300);
}

std::string chain(int length);

TEST(ExploreRun, ADeepChainIsFoundToItsEnd) {
  constexpr int kDepth = 20000;
  const Outcome outcome = run_on(chain(kDepth), {});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("search complete: " + std::to_string(kDepth + 1) +
                             " reachable states (depth " + std::to_string(kDepth)),
            std::string::npos)
      << outcome.out.substr(0, 300);
}

std::string chain(int length) {
  std::string story = "step: s0\n\n";
  for (int i = 0; i < length; ++i) {
    story += "# e" + std::to_string(i) + "\nstep: s" + std::to_string(i) + " > s" +
             std::to_string(i + 1) + "\n\n";
  }
  return story;
}

TEST(ExploreRun, TheJsonOfALongChainGrowsWithTheStoryNotItsSquare) {
  // Every event and value of a chain has its own path, as long as its place
  // in the chain: written whole, 8,000 events made hundreds of megabytes.
  RunOptions options;
  options.format = Format::Json;
  const Outcome shorter = run_on(chain(4000), options);
  const Outcome longer = run_on(chain(8000), options);
  ASSERT_EQ(longer.status, 0) << longer.err;
  EXPECT_LT(longer.out.size(), 3'000'000U);  // about 250 bytes an event
  EXPECT_LT(static_cast<double>(longer.out.size()), 2.1 * static_cast<double>(shorter.out.size()));
}

TEST(ExploreRun, RefusesLimitsThatCannotFitBeforeTheSearch) {
  RunOptions options;
  options.search.max_states = findings::parse_count(std::to_string(kLargestMaxStates));
  const Outcome outcome = run_on(wide_story(3000), options);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_NE(outcome.err.find("more than this machine's memory"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("(see 'plotweave explore --help')"), std::string::npos);
}

TEST(ExploreRun, AGoalIsResolvedAfterLoading) {
  RunOptions options;
  options.story.goals = {"nowhere"};
  const Outcome broken = run_on("# a\nbroken\n", options);
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.err.rfind("Error parsing \"story.pvd\"", 0), 0U) << broken.err;
  const Outcome unknown = run_on("# a\nx: y\n", options);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(
      unknown.err,
      "plotweave: goal \"nowhere\" names nothing in the story (see 'plotweave explore --help')\n");
}

// Two endings, one goal of two parts, a storm after which neither can be
// reached, and a forgotten gate: with the raft built, Tam found and the storm
// come, play is stuck where no ending holds.
constexpr std::string_view kRaft =
    "raft: unbuilt\nweather: calm\nfate: stranded\ntam: lost\n\n"
    "# build the raft\nraft: unbuilt > built\nfate: stranded\n"
    "# the storm comes\nweather: calm > storm\nfate: stranded\n"
    "# sail away\nraft: built\nweather: calm\nfate: stranded > escaped\n"
    "# find tam\ntam: lost > free\nfate: stranded\n"
    "# wait for the ship\nweather: calm\nfate: stranded > rescued\n";

TEST(ExploreRun, GatesFailOnWhatTheyListAndNothingElse) {
  RunOptions raft;
  raft.story.goals = {"fate: escaped & tam: free", "fate: rescued"};
  raft.story.endings = {"fate: escaped", "fate: rescued"};
  // A door whose key nothing finds: the goal and both events can never be.
  const std::string locked =
      "door: shut\nkey: none\n\n# open the door\nkey: found\n"
      "door: shut > open\n# walk through\ndoor: open\n";
  RunOptions door;
  door.story.goals = {"walk through"};
  // A goal beyond what the search stores.
  const std::string far = "a: 0\n\n# one\na: 0 > 1\n# two\na: 1 > 2\n# three\na: 2 > 3\n";
  RunOptions stopped;
  stopped.story.goals = {"a: 3"};
  stopped.search.engine = EngineChoice::Explicit;
  stopped.search.max_states = findings::parse_count("1");
  struct Case {
    std::string_view story;
    const RunOptions& options;
    std::string_view fail_on;
    int status;
  };
  const Case cases[] = {
      {kRaft, raft, "", 0},
      {kRaft, raft, "dead-end", 3},
      {kRaft, raft, "soft-lock", 3},
      {kRaft, raft, "point-of-no-return", 3},
      {kRaft, raft, "warning", 3},
      {kRaft, raft, "goal-unreachable,goal-unknown,never-possible,error", 0},
      {locked, door, "goal-unreachable", 3},
      {locked, door, "never-possible", 3},
      {locked, door, "soft-lock", 3},  // every state: the goal is never reached
      {locked, door, "dead-end", 0},   // no endings: a stuck state is no dead end
      {locked, door, "point-of-no-return,goal-unknown,error", 0},
      {far, stopped, "goal-unknown", 3},
      {far, stopped, "goal-unreachable,soft-lock,point-of-no-return,dead-end", 0},
  };
  for (const Case& c : cases) {
    RunOptions options = c.options;
    const std::vector<std::string> lists = {std::string(c.fail_on)};
    if (!c.fail_on.empty()) options.gates = *findings::parse_gates(lists);
    for (const Format format : {Format::Text, Format::Sarif}) {
      options.format = format;
      const Outcome outcome = run_on(std::string(c.story), options);
      EXPECT_EQ(outcome.status, c.status) << c.fail_on << "\n" << outcome.err;
      EXPECT_EQ(outcome.err.find("found what --fail-on lists:") != std::string::npos, c.status == 3)
          << outcome.err;
    }
  }
  // What fails the run is reported as an error; what does not, as it was.
  RunOptions options = raft;
  options.gates.add(findings::Gate::DeadEnd);
  const Outcome gated = run_on(std::string(kRaft), options);
  EXPECT_NE(gated.out.find(": error: play gets stuck where no ending holds"), std::string::npos)
      << gated.out;
  EXPECT_NE(gated.out.find(": warning: taking \"the storm comes\""), std::string::npos);
  EXPECT_EQ(gated.err, "plotweave explore: found what --fail-on lists: dead-end\n");
}

TEST(ExploreRun, AnUnwritableReportFails) {
  loader::MemoryFileSystem files;
  files.add_file("story.pvd", "# a\nx: y\n");
  RunOptions options;
  options.story.story_path = "story.pvd";
  support::testing::FailingStream out;
  MemoryStream err;
  EXPECT_EQ(run(options, {files, out.file(), err.file()}), 1);
  EXPECT_EQ(err.text(), "Failed to write the report to standard output\n");
}

}  // namespace
}  // namespace plotweave::explore
