// Goals as authors write them: every spelling against the events it names,
// the errors and their suggestions; the distance the suggestions rest on; and
// each goal's own results beside the others against the goal explored alone.
#include "findings/goals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "explore/explore.h"
#include "findings/build.h"
#include "findings/names.h"
#include "findings/nearest.h"
#include "loader/load_error.h"
#include "loader/load_story.h"
#include "loader/memory_file_system.h"

namespace plotweave::findings {
namespace {

// The answer is capped: any distance over the limit comes back as limit + 1, which tells a caller
// only that the two are too far apart. "found" and "lost" are 4 apart, so a limit of 5 gives 4
// while a limit of 2 gives 3.
TEST(EditDistance, CountsAddedDroppedChangedAndSwappedCharactersUpToItsLimit) {
  struct Case {
    std::u32string_view a, b;
    std::size_t limit, distance;
  };
  // A swap of neighbours counts as one edit, so "abcdef" against "badcfe" is three swaps, not six
  // changes. Lengths are counted in code points: the accents of "ñandú" cost one change each, 2 in
  // all, however many bytes they take in UTF-8.
  const Case cases[] = {
      {U"found", U"found", 2, 0},    {U"found", U"fuond", 2, 1},    {U"found", U"foun", 2, 1},
      {U"found", U"founds", 2, 1},   {U"found", U"fount", 2, 1},    {U"", U"ab", 2, 2},
      {U"found", U"lost", 2, 3},     {U"found", U"lost", 5, 4},     {U"abcdef", U"badcfe", 3, 3},
      {U"kitten", U"sitting", 3, 3}, {U"kitten", U"sitting", 2, 3}, {U"ab", U"abcdef", 3, 4},
      {U"ñandú", U"nandu", 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edit_distance(c.a, c.b, c.limit), c.distance)
        << std::string(c.a.begin(), c.a.end()) << " " << c.limit;
    // The distance must not depend on which name was typed and which is the story's, so each case
    // also runs with its arguments swapped.
    EXPECT_EQ(edit_distance(c.b, c.a, c.limit), c.distance);
  }
  // Folding must lower letters outside ASCII too, but it keeps the accent: É becomes é, not e.
  EXPECT_EQ(folded("Crew ÉSCAPED"), U"crew éscaped");
  // Long names cost their length times the limit, not their square.
  const std::u32string long_a(100000, U'a');
  // A full table for these two would have about ten billion cells. The one changed letter in the
  // middle keeps the distance within the limit, so the names cannot simply be given up on as too
  // far apart.
  std::u32string long_b = long_a;
  long_b[50000] = U'b';
  EXPECT_EQ(edit_distance(long_a, long_b, 2), 1U);
}

// The plain table of the distance, every cell, for the banded one to be
// held to.
std::size_t plain_distance(std::u32string_view a, std::u32string_view b) {
  // d[i][j] is the distance between the first i characters of `a` and the first j of `b`. The
  // extra row and column stand for the empty prefix, so empty words need no case of their own.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The three choices are dropping a character of `a`, adding one of `b`, and changing one
      // into the other, which is free when they are equal.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // A swapped pair costs one edit on top of the prefixes before it: for "ab" and "ba", d[2][2]
      // falls from 2 to d[0][0] + 1 = 1. The checks on i and j keep the indexes i - 2 and j - 2 in
      // range. The pair is not edited again afterwards, so "ca" to "abc" is 3.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

TEST(EditDistance, TheBandAndItsEarlyEndAgreeWithThePlainTable) {
  // The fixed seed makes every run draw the same words, so a failing pair can be reproduced.
  std::mt19937 random(20250105);
  // Words are 0 to 11 letters from a, b and c only. So small an alphabet makes equal letters and
  // swapped neighbours common, and empty words turn up as well.
  const auto word = [&] {
    std::u32string out(random() % 12, U'a');
    for (char32_t& c : out) c = U'a' + static_cast<char32_t>(random() % 3);
    return out;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::u32string a = word();
    const std::u32string b = word();
    const std::size_t limit = random() % 6;
    // The plain table knows no limit, so its result is capped the same way before the two are
    // compared: a plain distance of 7 under a limit of 2 must be met by 3.
    EXPECT_EQ(edit_distance(a, b, limit), std::min(plain_distance(a, b), limit + 1))
        << std::string(a.begin(), a.end()) << " " << std::string(b.begin(), b.end()) << " "
        << limit;
  }
}

// A tree of folders: names that end alike in several files, two events of
// one name, and a file whose name holds the characters that join parts.
loader::Story castaway() {
  loader::MemoryFileSystem files;
  // Folder, file and headings each give a segment. "signal" has no conditions of its own and only
  // adds a segment to "light the beacon", whose name therefore has four.
  files.add_file("story/endings/sea.pvd",
                 "# launch the longboat\ncrew: aboard > escaped\n"
                 "# signal\n## light the beacon\nbeacon: dark > lit\n");
  // This second event ending in "light the beacon" makes that ending ambiguous, while "signal >
  // light the beacon" still names one event.
  files.add_file("story/camp/fire.pvd", "# light the beacon\nbeacon: dark > lit\n");
  // Two events with the same full name, told apart only by their conditions. A goal of "sleep"
  // must take both instead of reporting several names.
  files.add_file("story/camp/tent.pvd", "# sleep\ncrew: aboard\n# sleep\ncrew: escaped\n");
  // Cut at "&", this name would fall into "salt" and "pepper: a dish", and neither names anything.
  // It resolves only because the whole text is tried as an event first.
  files.add_file("story/salt & pepper: a dish.pvd", "# taste\nbeacon: lit\n");
  auto story = loader::load_story(files, "story", std::nullopt);
  EXPECT_TRUE(story.has_value()) << (story ? "" : loader::to_string(story.error()));
  return std::move(*story);
}

TEST(Goals, EverySpellingNamesTheEventsOrConditionsItShould) {
  const loader::Story story = castaway();
  const Names names(story);
  // Finds events by their printed name, independently of the matching under test. Numbers are
  // collected in ascending order, as match_segments does, so the two lists can be compared
  // directly. The check for an empty list catches a misspelled name in the table.
  const auto events_named = [&](std::string_view name) {
    std::vector<std::uint64_t> events;
    for (std::uint64_t e = 0; e < story.event_count(); ++e) {
      if (names.event(e) == name) events.push_back(e);
    }
    EXPECT_FALSE(events.empty()) << name;
    return events;
  };
  const std::string longboat = "endings \xE2\x96\xB6 sea \xE2\x96\xB6 launch the longboat";
  const std::string beacon =
      "endings \xE2\x96\xB6 sea \xE2\x96\xB6 signal \xE2\x96\xB6 light the beacon";
  const std::string sleep = "camp \xE2\x96\xB6 tent \xE2\x96\xB6 sleep";
  const std::string dish = "salt & pepper: a dish \xE2\x96\xB6 taste";
  const auto crew = *story.find_aspect("crew");
  const auto escaped = *story.find_value(crew, "escaped");
  const auto lamp = *story.find_aspect("beacon");
  const auto lit = *story.find_value(lamp, "lit");

  // A part is a condition, or the events of one name.
  struct Part {
    // One of the two is set in each row: an empty `event` marks a condition, and the loop below
    // tells them apart by that.
    std::optional<explore::Condition> condition;
    std::string event;
  };
  struct Case {
    std::string_view goal;
    std::vector<Part> parts;
  };
  // With "▶" and "/" mixed, the first split, at "▶" alone, gives two segments and finds nothing;
  // the second, at all three separators, gives the three that match. In " crew :escaped " the
  // space before the colon goes too, because each side is trimmed separately.
  const Case cases[] = {
      {longboat, {{{}, longboat}}},
      {"endings > sea > launch the longboat", {{{}, longboat}}},
      {"endings / sea / launch the longboat", {{{}, longboat}}},
      {"endings/sea/launch the longboat", {{{}, longboat}}},
      {"endings \xE2\x96\xB6 sea / launch the longboat", {{{}, longboat}}},
      {"sea > launch the longboat", {{{}, longboat}}},
      {"  launch the longboat ", {{{}, longboat}}},
      {"signal > light the beacon", {{{}, beacon}}},
      {"sleep", {{{}, sleep}}},  // two events of one name are one goal
      {"crew: escaped", {{explore::Condition{crew, escaped}, {}}}},
      {" crew :escaped ", {{explore::Condition{crew, escaped}, {}}}},
      {"crew: escaped & beacon: lit",
       {{explore::Condition{crew, escaped}, {}}, {explore::Condition{lamp, lit}, {}}}},
      {"crew: escaped&launch the longboat",
       {{explore::Condition{crew, escaped}, {}}, {{}, longboat}}},
      // A name that holds "&" and ":" is its event's as a whole.
      {dish, {{{}, dish}}},
      {"salt & pepper: a dish > taste", {{{}, dish}}},
  };
  for (const Case& c : cases) {
    const auto goal = resolve_goal(story, c.goal);
    ASSERT_TRUE(goal.has_value()) << c.goal << ": " << to_string(goal.error(), "goal");
    // The target keeps the text exactly as given, outer spaces included, although matching works
    // on a trimmed copy.
    EXPECT_EQ(goal->text, c.goal);
    // The loop indexes both lists by i, so a difference in length must end the test here.
    ASSERT_EQ(goal->parts.size(), c.parts.size()) << c.goal;
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      EXPECT_EQ(goal->parts[i].condition, c.parts[i].condition) << c.goal;
      if (!c.parts[i].event.empty()) {
        EXPECT_EQ(goal->parts[i].events, events_named(c.parts[i].event)) << c.goal;
      } else {
        EXPECT_TRUE(goal->parts[i].events.empty()) << c.goal;
      }
    }
  }
}

TEST(Goals, WhatNamesNothingOrSeveralNamesIsAnErrorWithTheNearestNames) {
  const loader::Story story = castaway();
  struct Case {
    std::string_view goal;
    std::string_view message;
  };
  // "beach > sleep" lists its name once though two events bear it, since repeats are dropped.
  // "escaped" has no colon and is a single segment, so it is also compared with the values and
  // finds its condition. A failing part is quoted by itself only when the goal has several:
  // "beacon: lti" is, "crew: Escaped" is not. "crew: escaped & " leaves an empty second part,
  // while blank text is empty as a whole.
  const Case cases[] = {
      {"light the beacon",
       "goal \"light the beacon\" names 2 events; name one of them: \"endings \xE2\x96\xB6 sea "
       "\xE2\x96\xB6 signal \xE2\x96\xB6 light the beacon\", \"camp \xE2\x96\xB6 fire \xE2\x96\xB6 "
       "light the beacon\""},
      {"launch the longbaot",
       "goal \"launch the longbaot\" names nothing in the story; nearest: \"endings \xE2\x96\xB6 "
       "sea \xE2\x96\xB6 launch the longboat\""},
      {"Launch The Longboat",
       "goal \"Launch The Longboat\" names nothing in the story; nearest: \"endings \xE2\x96\xB6 "
       "sea \xE2\x96\xB6 launch the longboat\""},
      // The last segment is right, the folder before it is not.
      {"beach > sleep",
       "goal \"beach > sleep\" names nothing in the story; nearest: \"camp \xE2\x96\xB6 tent "
       "\xE2\x96\xB6 sleep\""},
      {"launch the",
       "goal \"launch the\" names nothing in the story; nearest: \"endings "
       "\xE2\x96\xB6 sea \xE2\x96\xB6 launch the longboat\""},
      {"crew: Escaped",
       "goal \"crew: Escaped\" names nothing in the story; nearest: crew: escaped"},
      {"escaped", "goal \"escaped\" names nothing in the story; nearest: crew: escaped"},
      {"crew: escaped & beacon: lti",
       "goal \"crew: escaped & beacon: lti\": \"beacon: lti\" names nothing in the story; "
       "nearest: beacon: lit"},
      {"crew: escaped & ", "goal \"crew: escaped & \" has an empty part"},
      {"  ", "goal \"  \" is empty"},
      {"lighthouse keeper", "goal \"lighthouse keeper\" names nothing in the story"},
      {"gate: open", "goal \"gate: open\" names nothing in the story"},
  };
  for (const Case& c : cases) {
    const auto goal = resolve_goal(story, c.goal);
    ASSERT_FALSE(goal.has_value()) << c.goal;
    EXPECT_EQ(to_string(goal.error(), "goal"), c.message);
  }
  // The control character is printed as U+FFFD, the bytes EF BF BD, so it never reaches the
  // message raw. The other noun, "ending", is passed in by the caller.
  EXPECT_EQ(to_string(resolve_goal(story, "nowhere\x07").error(), "ending"),
            "ending \"nowhere\xEF\xBF\xBD\" names nothing in the story");
}

TEST(Goals, ANameSharedByManyEventsListsAFewOfThem) {
  loader::MemoryFileSystem files;
  std::string text;
  // Gives eight events, "room 0 ▶ wait" to "room 7 ▶ wait", whose names differ only before the
  // last segment.
  for (int i = 0; i < 8; ++i) text += "# room " + std::to_string(i) + "\n## wait\na: x\n";
  files.add_file("story.pvd", text);
  const auto story = loader::load_story(files, "story.pvd", std::nullopt);
  ASSERT_TRUE(story.has_value());
  const auto goal = resolve_goal(*story, "wait");
  ASSERT_FALSE(goal.has_value());
  EXPECT_EQ(goal.error().reason, GoalErrorReason::NamesSeveral);
  EXPECT_EQ(goal.error().names.size(), kListedNames);
  // The list stops at five names, room 0 to room 4 in the story's order, while `named` still
  // counts all eight; the message gets its 3 from 8 - 5.
  EXPECT_NE(to_string(goal.error(), "goal").find("\"room 4 \xE2\x96\xB6 wait\", and 3 more"),
            std::string::npos);
}

// Two endings a player may reach, each lost by steps of its own, and both by
// a step after which neither can be.
constexpr std::string_view kTwoEndings =
    "key: hook\ngate: shut\nboat: moored\nfate: playing\n\n"
    "# take the key\nkey: hook > held\nfate: playing\n"
    "# open the gate\nkey: held\ngate: shut > open\nfate: playing\n"
    "# drop the key\nkey: held > lost\nfate: playing\n"
    "# walk out\ngate: open\nfate: playing > free\n"
    "# row away\nboat: moored > gone\nfate: playing > at sea\n"
    "# sink the boat\nboat: moored > sunk\nfate: playing\n";

// What one run was made from, kept beside its result because ExplorationFindings needs all of it
// together.
struct Explored {
  explore::CompactStory compact;
  std::vector<explore::GoalTarget> goals;
  explore::Exploration exploration;
};

Explored explore_with(const loader::Story& story, const std::vector<std::string_view>& goals,
                      bool endings) {
  Explored run;
  run.compact = explore::compact_story(story);
  explore::ExploreOptions options;
  // Far above what this story can reach: 3 values of key, 2 of gate, 3 of boat and 3 of fate allow
  // at most 54 states, so the limit cannot cut the search short.
  options.max_states = 10000;
  // Each goal is dereferenced without a check, so callers must pass only texts that resolve in
  // `story`.
  for (const std::string_view goal : goals) run.goals.push_back(*resolve_goal(story, goal));
  options.goals = run.goals;
  if (endings) options.endings = run.goals;
  run.exploration = explore::explore_story(run.compact, options);
  return run;
}

TEST(GoalResults, EachGoalBesideTheOthersIsWhatItIsAlone) {
  loader::MemoryFileSystem files;
  files.add_file("story.pvd", std::string(kTwoEndings));
  const auto loaded = loader::load_story(files, "story.pvd", std::nullopt);
  ASSERT_TRUE(loaded.has_value());
  const loader::Story& story = *loaded;
  const Names names(story);
  const std::vector<std::string_view> goals = {"fate: free", "fate: at sea"};
  // The goals are explored once as goals only and once as endings too; every expectation below
  // holds for both.
  for (const bool endings : {false, true}) {
    const Explored both = explore_with(story, goals, endings);
    const std::vector<Finding> found =
        ExplorationFindings({story, both.compact, both.exploration, both.goals}).all();
    const std::vector<Finding> verdicts =
        ExplorationFindings({story, both.compact, both.exploration, both.goals}).about_goals();
    ASSERT_EQ(verdicts.size(), goals.size());
    for (std::uint32_t g = 0; g < goals.size(); ++g) {
      const Explored alone = explore_with(story, {goals[g]}, endings);
      const explore::GoalResult& mine = both.exploration.goals[g];
      const explore::GoalResult& its = alone.exploration.goals[0];
      EXPECT_EQ(mine.verdict, its.verdict);
      // Each node is looked up in its own run's paths, and the lengths are compared, not the node
      // numbers.
      EXPECT_EQ(both.exploration.paths.distance(mine.at.node),
                alone.exploration.paths.distance(its.at.node));
      ASSERT_TRUE(mine.soft_locks && alone.exploration.soft_locks);
      // With a single goal, a state that can no longer reach it can reach no goal at all. The
      // story-wide count of the run alone must therefore equal this goal's own count in the shared
      // run.
      EXPECT_EQ(mine.soft_locks->count, alone.exploration.soft_locks->count) << goals[g];
      // The steps that can lose it are those that lose the story when it is
      // the only goal, and the findings name it on each.
      std::vector<std::string> lose_it;
      for (const Finding& f : found) {
        const auto& lost = f.subject.goals;
        if (f.kind == Kind::PointOfNoReturn &&
            std::find(lost.begin(), lost.end(), g) != lost.end()) {
          // Steps are compared by their printed names, which mean the same in both runs.
          lose_it.push_back(names.step({*f.subject.event, *f.subject.alternative}));
        }
      }
      std::vector<std::string> lose_alone;
      for (const Finding& f :
           ExplorationFindings({story, alone.compact, alone.exploration, alone.goals}).all()) {
        if (f.kind == Kind::PointOfNoReturn) {
          lose_alone.push_back(names.step({*f.subject.event, *f.subject.alternative}));
          EXPECT_NE(f.message.find("can lose the story"), std::string::npos);
        }
      }
      // Sorted because only the set of steps matters here, not the order in which each run reports
      // them.
      std::sort(lose_it.begin(), lose_it.end());
      std::sort(lose_alone.begin(), lose_alone.end());
      EXPECT_EQ(lose_it, lose_alone) << goals[g] << " " << endings;
      // Both goals can be reached: "fate: at sea" by rowing away at once, "fate: free" in three
      // steps, taking the key, opening the gate and walking out.
      EXPECT_EQ(verdicts[g].kind, Kind::GoalReachable);
      EXPECT_EQ(verdicts[g].subject.goals, std::vector<std::uint32_t>{g});
    }
    // Rowing away loses walking out only; dropping the key after sinking the
    // boat loses the story, and says which goal was left.
    std::vector<std::string> messages;
    // The reasons are joined to the message, so the searches below check both: the "row away" text
    // matches only if that finding gives no further reason.
    for (const Finding& f : found) {
      if (f.kind != Kind::PointOfNoReturn) continue;
      std::string text = f.message;
      for (const std::string& line : f.why) text += " | " + line;
      messages.push_back(text);
    }
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "taking \"row away\" can lose goal \"fate: free\": it can no longer be "
                        "reached after it"),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "taking \"drop the key\" can lose the story: no goal can be reached after "
                        "it | it loses goal \"fate: free\""),
              messages.end())
        << endings;
  }
}

}  // namespace
}  // namespace plotweave::findings
