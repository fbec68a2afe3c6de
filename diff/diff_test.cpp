// The comparison of two versions through whole runs on stories in memory:
// what is matched by name (events, renamed events, aspects and values, ways
// by what decides them, steps whose ids moved), what is said when one
// version could not tell, and that a story compared with itself reports
// nothing. Each case is the first line of every finding of the text report.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "diff/run.h"
#include "explore/run.h"
#include "loader/memory_file_system.h"
#include "support/test_streams.h"

namespace plotweave::diff {
namespace {

using support::testing::MemoryStream;

// What one run leaves behind. The status tells the outcomes apart in the tests below: 0 for a
// comparison made and no gate failed, 1 for a story that does not load, 2 for a goal that cannot
// be resolved, 3 for a finding that `--fail-on` lists.
struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

// Runs the whole command on two story texts held in memory. The story paths and the goals in
// `options` are overwritten here, so a test passes its goals as the third argument; what else it
// sets (endings, gates, search limits, format) reaches the run as given.
Outcome diff(const std::string& old_story, const std::string& new_story,
             std::vector<std::string> goals = {}, RunOptions options = {}) {
  loader::MemoryFileSystem files;
  files.add_file("old.pvd", old_story);
  files.add_file("new.pvd", new_story);
  // These names show up in the output, so the expected texts below depend on them: "new.pvd:6" is
  // the sixth line of the new story's text.
  options.old_story.story_path = "old.pvd";
  options.new_story.story_path = "new.pvd";
  options.goals = std::move(goals);
  MemoryStream out;
  MemoryStream err;
  Outcome outcome;
  outcome.status = run(options, {files, out.file(), err.file()});
  // The texts are read only after the run has returned, when both streams hold all that it wrote.
  outcome.out = out.text();
  outcome.err = err.text();
  return outcome;
}

// The first line of each finding (those that begin at column 0), without the summary.
std::vector<std::string> headlines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Lines that begin with a space are the details under a finding, and the summary is the line
    // that begins with "compared ". Searching backwards from position 0 can match only at the
    // start of the line, so a finding with that word further in is kept.
    if (line.empty() || line.front() == ' ' || line.rfind("compared ", 0) == 0) continue;
    lines.push_back(line);
  }
  return lines;
}

// One row of the table: two story texts, the goals typed, and the headlines expected in the order
// of the report. The name becomes part of the test's name, so it must be unique and made of
// letters, digits and underscores only.
struct Case {
  const char* name;
  const char* old_story;
  const char* new_story;
  std::vector<std::string> goals;
  std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing test would print the parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Holds no state of its own; it only ties the parameter type to the tests.
class Compared : public testing::TestWithParam<Case> {};

TEST_P(Compared, ReportsWhatChangedForThePlayer) {
  const Case& c = GetParam();
  const Outcome outcome = diff(c.old_story, c.new_story, c.goals);
  // Without gates, warnings leave the status at 0, so another status means that the run itself
  // failed. The test then stops, as there is no report worth comparing, and shows the error text
  // instead.
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // The whole list is compared, so a finding too many, one missing or two in another order fails
  // the case, not just a wrong text.
  EXPECT_EQ(headlines(outcome.out), c.expected) << outcome.out;
}

// Line numbers in the expected texts count the newlines of the story above them, so adding a line
// to a story shifts them. Steps are those taken beforehand: in
// "events_of_one_name_matched_in_order" the old clock goes from one to two to three, so "ring" and
// "clock: three" are both reachable in 2 steps, while an event that can be taken at the start is
// reachable in 0. In the new story the second "wait" leads to four, so three never holds and both
// are lost.
const Case kCases[] = {
    {"event_renamed",
     "# light the lamp\nlamp: dark > lit\n\n# read the map\nlamp: lit\n",
     "# light the lantern\nlamp: dark > lit\n\n# read the map\nlamp: lit\n",
     {"read the map"},
     {"new.pvd:1: note: \"light the lamp\" was renamed \"light the lantern\" [renamed]"}},
    {"value_and_aspect_renamed",
     "lamp: dark\ndoor: shut\n\n# light\nlamp: dark > lit\n\n# open\nlamp: lit\ndoor: shut > "
     "open\n",
     "light: dark\ndoor: shut\n\n# light\nlight: dark > lit\n\n# open\nlight: lit\ndoor: "
     "shut > wide\n",
     {"door: open"},
     // The goal names a value renamed: it names nothing in the new version.
     {"new.pvd: warning: goal \"door: open\" names nothing in the new version (in the old "
      "version: reachable in 2 steps) [goal-lost]",
      "new.pvd:1: note: aspect \"lamp\" was renamed \"light\" [renamed]",
      "new.pvd:9: note: door: open was renamed door: wide [renamed]"}},
    {"events_of_the_same_ways_renamed_by_their_last_segment",
     "# cellar\n## sweep\nbroom: idle > used\n\n## dust\nbroom: idle > used\n",
     "# attic\n## dust\nbroom: idle > used\n\n## sweep\nbroom: idle > used\n",
     {},
     {"new.pvd:2: note: \"cellar ▶ dust\" was renamed \"attic ▶ dust\" [renamed]",
      "new.pvd:5: note: \"cellar ▶ sweep\" was renamed \"attic ▶ sweep\" [renamed]"}},
    {"events_of_one_name_matched_in_order",
     "clock: one\n\n# wait\nclock: one > two\n\n# wait\nclock: two > three\n\n# ring\nclock: "
     "three\n",
     "clock: one\n\n# wait\nclock: one > two\n\n# wait\nclock: two > four\n\n# ring\nclock: "
     "three\n",
     {},
     // The second "wait" of each is matched with the other's second.
     {"new.pvd:9: warning: \"ring\" can no longer happen (in the old version: reachable in 2 "
      "steps) [now-impossible]",
      "new.pvd:10: warning: clock: three can no longer hold (in the old version: reachable in 2 "
      "steps) [now-never-holds]"}},
    {"an_event_made_impossible_is_told_once_not_per_way",
     "key: none\n\n# find the key\nkey: none > found\n\n# open the door\nkey: found\n\nkey: "
     "none\nwindow: open\n",
     "key: none\n\n# find the key\nkey: none > lost\n\n# open the door\nkey: found\n\nkey: "
     "none\nwindow: open\n",
     {},
     {"new.pvd:6: warning: \"open the door\" can no longer happen (in the old version: reachable "
      "in 1 step) [now-impossible]",
      "new.pvd:7: warning: key: found can no longer hold (in the old version: reachable in 1 "
      "step) [now-never-holds]"}},
    {"a_way_made_impossible_in_an_event_still_possible",
     "day: first\n\n# sleep\nday: first > second\n\n# fish\nday: first\n\nday: second\n",
     "day: first\n\n# sleep\nday: first > third\n\n# fish\nday: first\n\nday: second\n",
     {},
     {"new.pvd:6: warning: the way (day: second) of \"fish\" can no longer be taken (in the old "
      "version: reachable in 1 step) [now-impossible]",
      "new.pvd:9: warning: day: second can no longer hold (in the old version: reachable in 1 "
      "step) [now-never-holds]"}},
    {"ways_keep_their_match_when_a_new_way_changes_what_decides_them",
     "day: first\ntide: low\n\n# sleep\nday: first > second\n\n# fish\nday: first\ntide: "
     "low\n\nday: second\n",
     "day: first\ntide: low\n\n# sleep\nday: first > second\n\n# flood\ntide: low > high\n\n# "
     "fish\nday: first\ntide: low\n\nday: second\n\nday: first\ntide: high\n",
     {},
     {"new.pvd:7: note: \"flood\" is new: reachable in 0 steps [added]",
      "new.pvd:10: note: \"fish\" has a new way (day: first & tide: high): reachable in 1 step "
      "[added]"}},
    {"a_step_whose_event_moved_is_the_same_point_of_no_return",
     "lamp: floor\n\n# take the lamp\nlamp: floor > held\n\n# kick it into the well\nlamp: "
     "floor > lost\n\n# leave\nlamp: held\n",
     "lamp: floor\nsong: none\n\n# sing\nsong: none > sung\n\n# take the lamp\nlamp: floor > "
     "held\n\n# kick it into the well\nlamp: floor > lost\n\n# leave\nlamp: held\n",
     {"leave"},
     {"new.pvd:4: note: \"sing\" is new: reachable in 0 steps [added]"}},
    {"a_soft_lock_and_its_step_appear",
     "lamp: floor\n\n# take the lamp\nlamp: floor > held\n\n# leave\nlamp: held\n",
     "lamp: floor\n\n# take the lamp\nlamp: floor > held\n\n# kick it into the well\nlamp: "
     "floor > lost\n\n# leave\nlamp: held\n",
     {"leave"},
     {"new.pvd:6: note: \"kick it into the well\" is new: reachable in 0 steps [added]",
      "new.pvd:6: warning: goal \"leave\" can now be lost: 1 state cannot reach it "
      "[soft-lock-added]",
      "new.pvd:6: warning: taking \"kick it into the well\" now loses goal \"leave\" "
      "[point-of-no-return-added]"}},
    {"a_step_that_can_no_longer_be_taken_is_not_said_to_lose_nothing",
     "lamp: floor\n\n# take the lamp\nlamp: floor > held\n\n# kick it into the well\nlamp: "
     "floor > lost\n\n# leave\nlamp: held\n",
     "lamp: floor\n\n# take the lamp\nlamp: floor > held\n\n# kick it into the well\nlamp: "
     "broken > lost\n\n# leave\nlamp: held\n",
     {"leave"},
     {"new.pvd:9: note: goal \"leave\" can no longer be lost (in the old version: 1 state could "
      "not reach it) [soft-lock-gone]",
      "new.pvd:6: warning: \"kick it into the well\" can no longer happen (in the old version: "
      "reachable in 0 steps) [now-impossible]",
      "new.pvd:7: warning: lamp: broken is new and can never hold [now-never-holds]",
      "new.pvd:7: warning: lamp: lost can no longer hold (in the old version: reachable in 1 "
      "step) [now-never-holds]"}},
    {"what_only_the_old_version_has_comes_last_at_its_place",
     "x: 0\n\n# a\nx: 0 > 1\n\n# b\nx: 1 > 2\n",
     "x: 0\n\n# a\nx: 0 > 1\n",
     {},
     {"old.pvd:6: note: \"b\" was removed (in the old version: reachable in 1 step) [removed]"}},
};

INSTANTIATE_TEST_SUITE_P(Diff, Compared, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                           // Names each test after its row instead of its index, so that a single
                           // case can be picked with a filter and keeps its name when rows are
                           // added before it.
                           return param.param.name;
                         });

// Explores the story alone first, then compares it with itself. The first half keeps the second
// from passing for nothing: a story without findings would also report no change.
TEST(Diff, AStoryComparedWithItselfReportsNothing) {
  // A story with every kind of finding: ways, two events of one name, an
  // event that can never happen, and, for its goals and ending, a dead end,
  // a soft lock and a point of no return (smashing the lamp before the cave
  // is lit).
  const std::string story =
      "lamp: floor\ncave: dark\n\n# take the lamp\nlamp: floor > held\n\n# drop the lamp\nlamp: "
      "held > lost\n\n# smash the lamp\nlamp: held > broken\n\n# light the cave\nlamp: "
      "held\ncave: dark > lit\n\n# light the cave\nlamp: lost\ncave: dark > lit\n\n# find the "
      "exit\ncave: lit\n\ncave: dark\nlamp: held\n\n# dive\nlamp: gone\n";
  // "find the exit" is an event with two ways and "cave: lit" a condition, so both sorts of goal
  // are covered. The condition also serves as the ending.
  const std::vector<std::string> goals{"find the exit", "cave: lit"};
  const std::vector<std::string> endings{"cave: lit"};
  {
    // The story has what the comparison must not report as changed.
    loader::MemoryFileSystem files;
    files.add_file("story.pvd", story);
    explore::RunOptions options;
    options.story = {"story.pvd", std::nullopt, goals, endings};
    MemoryStream out;
    MemoryStream err;
    ASSERT_EQ(explore::run(options, {files, out.file(), err.file()}), 0) << err.text();
    const std::string report = out.text();
    // Each tag must be in the plain exploration's report. For example, "dive" needs "lamp: gone",
    // which no step brings about, and that gives the never-possible event.
    for (const char* kind :
         {"[never-possible]", "[dead-end]", "[soft-lock]", "[point-of-no-return]"}) {
      EXPECT_NE(report.find(kind), std::string::npos) << kind << " in\n" << report;
    }
  }
  RunOptions options;
  options.endings = endings;
  const Outcome outcome = diff(story, story, goals, options);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // The full output is compared, not its headlines, so that a stray detail line or a wrong state
  // count fails too.
  EXPECT_EQ(outcome.out,
            "compared old.pvd with new.pvd: no change for the player; reachable states: 6 in "
            "both\n");
}

TEST(Diff, AVersionThatCouldNotTellIsUndecidedNotAChange) {
  // Five switches: 32 states; the new version's search stops at 4.
  std::string old_story = "s0: off\ns1: off\ns2: off\ns3: off\ns4: off\ngate: shut\n\n";
  for (int i = 0; i < 5; ++i)
    old_story += "# flip " + std::to_string(i) + "\ns" + std::to_string(i) + ": off > on\n\n";
  const std::string new_story = old_story + "# all on\ns0: on\ns1: on\ns2: on\ns3: on\ns4: on\n";
  old_story += "# all on\ns0: on\ns1: on\ns2: on\ns3: on\ns4: on\ngate: open\n";
  RunOptions options;
  // The engine is fixed and the time limit reset so that the count of states decides where the
  // search stops, not the speed of the machine. Four states including the start are at most three
  // flips deep, while "all on" needs five, so the new version cannot have met it. In the old
  // version nothing opens the gate, which settles the answer without visiting all 32 states.
  options.search.engine = explore::EngineChoice::Explicit;
  options.search.max_states = findings::parse_count("4");
  options.search.time_limit = {};
  const Outcome outcome = diff(old_story, new_story, {"all on"}, options);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<std::string> lines = headlines(outcome.out);
  // Both stop at the limit: "all on" is never in the old version by the
  // fixpoint, unknown in the new.
  ASSERT_EQ(lines.size(), 2U) << outcome.out;
  EXPECT_EQ(
      lines[0],
      "new.pvd:23: note: whether goal \"all on\" can be reached is unknown in the new version "
      "(its search stopped first); in the old version: never possible [undecided]");
  EXPECT_EQ(lines[1],
            "new.pvd:23: note: whether \"all on\" can happen is unknown in the new version (its "
            "search stopped first); in the old version: never possible [undecided]");
  // The counts belong to the summary, which `headlines` drops, so they are looked for in the raw
  // output. Both versions have the same upper bound: five switches of two values give 32, and the
  // gate stays shut in either.
  EXPECT_NE(outcome.out.find("reachable states: at least 4, at most 32 before, at least 4, at "
                             "most 32 after"),
            std::string::npos)
      << outcome.out;
}

TEST(Diff, TheGatesFailOnWhatTheChangeBroughtIn) {
  // The new version haggles the fare: a forgotten gate (boarding needs the
  // fare paid in full) and the step that loses the crossing. The goal could
  // be lost before (a flood), so no soft lock is brought in, and nothing
  // became impossible.
  const std::string old_story =
      "bank: near\nfare: unpaid\nriver: calm\njourney: under way\n\n# pay the fare\nfare: "
      "unpaid > paid\n\n# board\nbank: near > aboard\nfare: paid\n\n# the river "
      "floods\nriver: calm > flood\n\n# cross\nbank: aboard\nriver: calm\njourney: under way "
      "> across\n\n# capsize\nbank: aboard\nriver: flood\njourney: under way > drowned\n";
  // Once the fare is half paid, "pay the fare" no longer applies and "board" cannot be taken, so
  // neither ending can follow: a new dead end, and a new step that loses the crossing. A flood
  // alone is no dead end in the old version, since the traveller can still pay, board and capsize,
  // and drowning is an ending here.
  const std::string new_story = old_story + "\n# haggle\nfare: unpaid > half paid\n";
  // A gate list as typed after `--fail-on`, the status expected, and the part of the list that the
  // error message must name.
  struct Gated {
    const char* gates;
    int status;
    const char* failed;
  };
  // A gate can name a kind or a severity: "warning" fails because the changes include warnings,
  // "error" passes because none is an error. In the last row "soft-lock" matches nothing new, so
  // the message leaves it out and names the other two.
  const Gated cases[] = {
      {"dead-end", 3, "dead-end"},
      {"point-of-no-return", 3, "point-of-no-return"},
      {"soft-lock", 0, ""},
      {"never-possible", 0, ""},
      {"goal-unreachable,goal-unknown", 0, ""},
      {"warning", 3, "warning"},
      {"error", 0, ""},
      {"soft-lock,dead-end,warning", 3, "dead-end, warning"},
  };
  for (const Gated& c : cases) {
    // Adds the gate list to the failure messages, as the rows share the same assertions.
    SCOPED_TRACE(c.gates);
    RunOptions options;
    options.endings = {"journey: across", "journey: drowned"};
    const std::vector<std::string> lists{c.gates};
    options.gates = findings::parse_gates(lists).value();
    const Outcome outcome = diff(old_story, new_story, {"journey: across"}, options);
    EXPECT_EQ(outcome.status, c.status) << outcome.out;
    // When no gate fails, the error stream must be empty, not merely free of this message.
    EXPECT_EQ(outcome.err,
              c.status == 0
                  ? std::string()
                  : "plotweave diff: found what --fail-on lists: " + std::string(c.failed) + "\n");
  }
  // A goal that no version reaches, and an event that neither can take,
  // are not what this change brought in.
  RunOptions options;
  const std::vector<std::string> lists{"goal-unreachable,never-possible"};
  options.gates = findings::parse_gates(lists).value();
  // "a" needs x to be 1. The old version has no step at all and the new one only goes from 0 to 2,
  // so the goal and the event are never possible in both, and the added "b" can be taken at once.
  const std::string never = "x: 0\n\n# a\nx: 1\n";
  EXPECT_EQ(diff(never, never + "\n# b\nx: 0 > 2\n", {"a"}, options).status, 0);
}

// The old text chains two arrows in one step and the new one jumps from one heading level to the
// third. Both errors must appear in one run, so loading cannot stop at the first failure, and
// nothing may be written as a report.
TEST(Diff, EveryVersionThatDoesNotLoadIsReported) {
  const Outcome outcome = diff("# a\nx: 0 > 1 > 2\n", "# a\n### b\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_NE(outcome.err.find("plotweave diff: the old version does not load:\nError parsing "
                             "\"old.pvd\""),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("plotweave diff: the new version does not load:\nError parsing "
                             "\"new.pvd\""),
            std::string::npos)
      << outcome.err;
}

// A goal is refused when neither version knows it, or when it is ambiguous in one of them. A goal
// known to one version only is accepted and reported as a change, as the "door: open" case in the
// table shows.
TEST(Diff, AGoalThatCannotBeResolvedIsAUsageError) {
  // Nothing in either version: the nearest names are the new version's.
  Outcome outcome = diff("# a\nx: 0 > 1\n", "# b\nx: 0 > 1\n", {"c"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err,
            "plotweave: goal \"c\" names nothing in either version; nearest in the new "
            "version: \"b\", x: , x: 0 (see 'plotweave diff --help')\n");
  // A trailing part that names several events in one version.
  outcome =
      diff("# a\n## door\nx: 0 > 1\n", "# a\n## door\nx: 0 > 1\n\n# b\n## door\nx: 1\n", {"door"});
  // "door" matches one event in the old version and two in the new, and the ambiguity in one
  // version is enough to refuse it.
  EXPECT_EQ(outcome.status, 2);
  // Only the beginning of the message is fixed; what follows it may change without failing the
  // test.
  EXPECT_EQ(outcome.err.rfind("plotweave: in the new version, goal \"door\" names 2 events", 0), 0U)
      << outcome.err;
}

// In the old version "a" sets x to 1, so "b" is reachable in 1 step. In the new version x goes
// from 0 to 2, which makes 2 states, and "b" can never happen.
TEST(Diff, TheJsonNamesWhatChangedAndWhatEachVersionSaid) {
  RunOptions options;
  options.format = Format::Json;
  const Outcome outcome = diff("x: 0\n\n# a\nx: 0 > 1\n\n# b\nx: 1\n",
                               "x: 0\n\n# a\nx: 0 > 2\n\n# b\nx: 1\n", {"b"}, options);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const nlohmann::json json = nlohmann::json::parse(outcome.out);
  EXPECT_EQ(json["format"], "plotweave-diff");
  EXPECT_EQ(json["version"], 1);
  EXPECT_EQ(json["new"]["states"], 2);
  // Goals come before events in the report, so index 0 is the goal "b" and index 1 the event of
  // the same name.
  const nlohmann::json& goal = json["changes"][0];
  EXPECT_EQ(goal["code"], "goal-lost");
  EXPECT_EQ(goal["goal"], "b");
  // Whole objects are compared, so an extra key fails as well: a reachable answer carries its
  // steps and no proof, a never answer its proof and no steps.
  EXPECT_EQ(goal["before"], (nlohmann::json{{"verdict", "reachable"}, {"steps", 1}}));
  EXPECT_EQ(goal["after"], (nlohmann::json{{"verdict", "never"}, {"proof", "fixpoint"}}));
  const nlohmann::json& event = json["changes"][1];
  EXPECT_EQ(event["code"], "now-impossible");
  EXPECT_EQ(event["event"], nlohmann::json::array({"b"}));
  EXPECT_EQ(event["file"], "new.pvd");
  EXPECT_EQ(event["line"], 6);
  // The three are the goal lost, the event "b" now impossible, and "x: 1", which can no longer
  // hold.
  EXPECT_EQ(json["summary"]["warnings"], 3);
}

}  // namespace
}  // namespace plotweave::diff
