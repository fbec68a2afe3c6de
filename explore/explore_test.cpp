// The graded answers: which engine decides on a small table of stories and
// budgets, what each budget leaves to the next, and what holds at the start
// whatever ran.
#include "explore/explore.h"

#include <gtest/gtest.h>

#include "explore/symbolic.h"
#include "explore/test_story.h"

namespace plotweave::explore {
namespace {

// key (lost, found), door (shut, open), lamp (unlit, lit, broken): find the
// key, open the door with it, light the lamp; breaking the lamp needs it lit
// and the key lost, which never happens (lighting needs the key found, and
// nothing loses it). 12 assignments, 5 reachable.
CompactStory house() {
  return make_story({2, 2, 3}, {
                                   {{{0, 0, 1}}},                        // find the key
                                   {{{0, 1, 1}, {1, 0, 1}}},             // open the door
                                   {{{0, 1, 1}, {2, 0, 1}}},             // light the lamp
                                   {{{0, 0, 0}, {2, 1, 2}}},             // break the lamp
                                   {{{1, 1, 1}, {2, 1, 1}, {0, 1, 1}}},  // read in the hall
                               });
}

struct Grading {
  const char* name;
  EngineChoice engine;
  std::uint64_t max_states;
  bool time_limit;
  Engine decided;
  bool complete;
  // The events' verdicts and proofs, in order.
  std::vector<std::pair<Verdict, Proof>> events;
};

void PrintTo(const Grading& g, std::ostream* out) { *out << g.name; }

class Graded : public testing::TestWithParam<Grading> {};

constexpr auto kReachable = std::pair{Verdict::Reachable, Proof::None};
constexpr auto kUnknown = std::pair{Verdict::Unknown, Proof::None};

TEST_P(Graded, EachBudgetLeavesTheRestToTheNext) {
  const Grading& g = GetParam();
  ExploreOptions options;
  options.engine = g.engine;
  options.max_states = g.max_states;
  if (g.time_limit) options.time_limit = std::chrono::minutes(10);
  const Exploration result = explore_story(house(), options);
  EXPECT_EQ(result.search.engine, g.decided);
  EXPECT_EQ(result.search.complete, g.complete);
  if (g.complete) {
    EXPECT_EQ(result.search.states, support::BigCount(5));
    EXPECT_FALSE(result.search.bound.has_value());
  } else {
    ASSERT_TRUE(result.search.bound.has_value());
    EXPECT_EQ(*result.search.bound, support::BigCount(12));
  }
  ASSERT_EQ(result.events.size(), g.events.size());
  for (std::size_t e = 0; e < g.events.size(); ++e) {
    EXPECT_EQ(result.events[e].verdict, g.events[e].first) << e;
    EXPECT_EQ(result.events[e].proof, g.events[e].second) << e;
  }
  EXPECT_FALSE(result.search.timed_out);
}

const auto kNeverBySearch = std::pair{Verdict::Never, Proof::Search};
const auto kNeverByPairs = std::pair{Verdict::Never, Proof::Pairs};

INSTANTIATE_TEST_SUITE_P(
    Explore, Graded,
    testing::Values(
        // Everything fits: the explicit search decides alone.
        Grading{"complete",
                EngineChoice::Auto,
                100,
                false,
                Engine::Explicit,
                true,
                {kReachable, kReachable, kReachable, kNeverBySearch, kReachable}},
        // Stopped after two states: the pairs prove breaking the lamp never;
        // reading in the hall, three steps away, stays unknown.
        Grading{"stopped",
                EngineChoice::Auto,
                2,
                false,
                Engine::Explicit,
                false,
                {kReachable, kReachable, kReachable, kNeverByPairs, kUnknown}},
        // With a time limit the directed search finds the rest.
        Grading{"stopped_then_directed",
                EngineChoice::Auto,
                2,
                true,
                Engine::Directed,
                false,
                {kReachable, kReachable, kReachable, kNeverByPairs, kReachable}},
        // The directed search alone needs no limit of states.
        Grading{"directed",
                EngineChoice::Directed,
                0,
                false,
                Engine::Directed,
                false,
                {kReachable, kReachable, kReachable, kNeverByPairs, kReachable}},
        // No search at all: what holds at the start, and the pairs.
        Grading{"explicit_without_states",
                EngineChoice::Explicit,
                0,
                false,
                Engine::None,
                false,
                {kReachable, kUnknown, kUnknown, kNeverByPairs, kUnknown}},
        // The fixpoint alone: only what holds at the start.
        Grading{"fixpoint_alone",
                EngineChoice::Auto,
                0,
                false,
                Engine::None,
                false,
                {kReachable, kUnknown, kUnknown, kUnknown, kUnknown}}),
    [](const testing::TestParamInfo<Grading>& param) { return std::string(param.param.name); });

// Whatever holds at the start is reachable in no steps, however small the
// budget: defaults, ways that need only defaults, goals made of them.
TEST(Explore, WhatHoldsAtTheStartIsReachableWithoutSearch) {
  ExploreOptions options;
  options.max_states = 0;
  options.goals.push_back({"key lost", {{Condition{0, 0}, {}}}});
  options.goals.push_back({"find the key", {{std::nullopt, {0}}}});
  options.goals.push_back({"key found", {{Condition{0, 1}, {}}}});
  for (const bool alternatives : {true, false}) {
    options.alternative_results = alternatives;
    const Exploration result = explore_story(house(), options);
    ASSERT_EQ(result.events[0].verdict, Verdict::Reachable);
    EXPECT_EQ(result.paths.distance(result.events[0].at.node), 0U);
    EXPECT_TRUE(result.events[0].at.shortest);
    EXPECT_EQ(result.events[0].alternatives.size(), alternatives ? 1U : 0U);
    for (const std::size_t c : {0U, 2U, 4U}) {  // the defaults
      EXPECT_EQ(result.conditions[c].verdict, Verdict::Reachable) << c;
      EXPECT_EQ(result.paths.distance(result.conditions[c].at.node), 0U) << c;
    }
    EXPECT_EQ(result.goals[0].verdict, Verdict::Reachable);
    EXPECT_EQ(result.goals[1].verdict, Verdict::Reachable);
    if (!alternatives) continue;
    // One step on, by a way that applies at the start: the key found.
    EXPECT_EQ(result.conditions[1].verdict, Verdict::Reachable);
    EXPECT_EQ(result.paths.distance(result.conditions[1].at.node), 1U);
    EXPECT_EQ(result.goals[2].verdict, Verdict::Reachable);
    EXPECT_EQ(result.conditions[3].verdict, Verdict::Unknown);  // the door open
  }
}

// chest (shut, open), lamp (unlit, lit, broken, spent): open the chest, light
// the lamp, drop it unlit (broken), blow it out (spent). Opening the chest
// reaches the goal "open the chest" and blowing out the lamp leaves "lamp:
// lit" where it held: neither loses what was already reached. Dropping the
// lamp before it was lit loses "lamp: lit", and for any goal once the chest
// is open. Both complete engines agree.
TEST(Explore, AStepFromWhereTheGoalHoldsLosesNothing) {
  const CompactStory story = make_story({2, 4}, {
                                                    {{{0, 0, 1}}},  // open the chest
                                                    {{{1, 0, 1}}},  // light the lamp
                                                    {{{1, 0, 2}}},  // drop the lamp
                                                    {{{1, 1, 3}}},  // blow out the lamp
                                                });
  constexpr Step kDrop{2, 0};
  for (const EngineChoice engine : {EngineChoice::Explicit, EngineChoice::Symbolic}) {
    SCOPED_TRACE(static_cast<int>(engine));
    ExploreOptions options;
    options.engine = engine;
    options.max_states = 100;
    options.max_nodes = kDefaultMaxNodes;
    options.goals.push_back({"open the chest", {{std::nullopt, {0}}}});
    options.goals.push_back({"lamp: lit", {{Condition{1, 1}, {}}}});
    const Exploration result = explore_story(story, options);
    ASSERT_TRUE(result.search.complete);
    ASSERT_EQ(result.goals.size(), 2U);
    ASSERT_TRUE(result.goals[0].soft_locks.has_value());
    EXPECT_EQ(result.goals[0].soft_locks->count, support::BigCount(4));  // the chest open
    EXPECT_TRUE(result.goals[0].no_return.empty());
    ASSERT_EQ(result.goals[1].no_return.size(), 1U);
    const NoReturn& unlit = result.goals[1].no_return[0];
    EXPECT_EQ(unlit.step, kDrop);
    EXPECT_TRUE(result.paths.path_to(unlit.node).empty());
    EXPECT_EQ(unlit.loses, std::vector<std::uint32_t>{1});
    // For any goal: only with the chest open, the lamp unlit.
    ASSERT_EQ(result.no_return.size(), 1U);
    EXPECT_EQ(result.no_return[0].step, kDrop);
    EXPECT_EQ(result.paths.path_to(result.no_return[0].node), (Path{Step{0, 0}}));
    EXPECT_EQ(result.no_return[0].loses, std::vector<std::uint32_t>{1});
    ASSERT_TRUE(result.soft_locks.has_value());
    EXPECT_EQ(result.soft_locks->count, support::BigCount(2));
  }
}

}  // namespace
}  // namespace plotweave::explore
