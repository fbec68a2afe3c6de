// The pairs on small stories whose mutexes are known: what they prove never,
// what they must leave alone, and what tracking fewer aspects gives up.
#include "explore/pairs.h"

#include <gtest/gtest.h>

#include "explore/explore.h"
#include "explore/fixpoint.h"
#include "explore/test_story.h"

namespace plotweave::explore {
namespace {

using Alternative = TestAlternative;

// lamp (unlit, lit), oil (full, none), note (blank, written). The lamp is
// lit only while there is oil, and the oil runs out only as it goes dark:
// a lit lamp with no oil never happens, though each holds now and then.
constexpr std::uint32_t kLamp = 0;
constexpr std::uint32_t kOil = 1;
constexpr std::uint32_t kNote = 2;
std::vector<std::vector<Alternative>> lamp_events(bool pour_out) {
  std::vector<std::vector<Alternative>> events = {
      {{{kLamp, 0, 1}, {kOil, 0, 0}}},                 // light the lamp
      {{{kOil, 0, 1}, {kLamp, 1, 0}}},                 // it burns out
      {{{kLamp, 1, 1}, {kOil, 1, 1}, {kNote, 0, 1}}},  // read by it with no oil
      {{{kNote, 1, 1}}},                               // read the note
  };
  // Pouring the oil out while the lamp burns breaks the invariant.
  if (pour_out) events.push_back({{{kOil, 0, 1}}});
  return events;
}

TEST(Pairs, ProveNeverWhatNeedsTwoConditionsNeverTogether) {
  const CompactStory story = make_story({2, 2, 2}, lamp_events(false));
  ExploreOptions options;
  options.engine = EngineChoice::Explicit;  // no search: the pairs alone
  options.goals.push_back(
      {"lit without oil", {{Condition{kLamp, 1}, {}}, {Condition{kOil, 1}, {}}}});
  const Exploration result = explore_story(story, options);

  const ConditionPair lit_without_oil{{kLamp, 1}, {kOil, 1}};
  const AlternativeResult& read = result.events[2].alternatives[0];
  EXPECT_EQ(read.verdict, Verdict::Never);
  EXPECT_EQ(read.proof, Proof::Pairs);
  EXPECT_EQ(read.pair, lit_without_oil);
  EXPECT_EQ(result.events[2].proof, Proof::Pairs);
  // What only that alternative brings about, and what needs it, follow.
  const ConditionResult& written = result.conditions[5];
  EXPECT_EQ(written.condition, (Condition{kNote, 1}));
  EXPECT_EQ(written.verdict, Verdict::Never);
  EXPECT_EQ(written.proof, Proof::Pairs);
  const AlternativeResult& note = result.events[3].alternatives[0];
  EXPECT_EQ(note.proof, Proof::Pairs);
  EXPECT_FALSE(note.pair.has_value());
  EXPECT_EQ(note.blocked_by, (std::vector<Condition>{{kNote, 1}}));
  EXPECT_EQ(result.goals[0].verdict, Verdict::Never);
  EXPECT_EQ(result.goals[0].proof, Proof::Pairs);
  EXPECT_EQ(result.goals[0].pair, lit_without_oil);
  // Each alone may well hold: lighting the lamp, which applies at the
  // start, lights it; the pairs leave the oil's running out to a search.
  EXPECT_EQ(result.conditions[1].verdict, Verdict::Reachable);  // lamp: lit
  EXPECT_EQ(result.conditions[3].verdict, Verdict::Unknown);    // oil: none
}

TEST(Pairs, LeaveAloneWhatAWayBringsAboutTogether) {
  const CompactStory story = make_story({2, 2, 2}, lamp_events(true));
  ExploreOptions options;
  options.engine = EngineChoice::Directed;
  const Exploration result = explore_story(story, options);
  // Light, then pour the oil out: lit with no oil, and the note read.
  for (const std::size_t e : {2U, 3U}) {
    EXPECT_EQ(result.events[e].verdict, Verdict::Reachable) << e;
    EXPECT_EQ(result.events[e].proof, Proof::None) << e;
  }
}

TEST(Pairs, QueriesAndTheAspectsTracked) {
  const CompactStory story = make_story({2, 2, 2}, lamp_events(false));
  const Fixpoint fixpoint = compute_fixpoint(story);
  PairOptions options;
  options.aspects = {kLamp, kOil, kNote};
  const PairInvariants all = compute_pairs(story, fixpoint, options);
  ASSERT_TRUE(all.complete());
  EXPECT_EQ(all.tracked(), 6U);
  EXPECT_FALSE(all.together({kLamp, 1}, {kOil, 1}));
  EXPECT_TRUE(all.together({kLamp, 1}, {kOil, 0}));
  EXPECT_TRUE(all.together({kLamp, 0}, {kOil, 1}));
  EXPECT_FALSE(all.together({kLamp, 0}, {kLamp, 1}));  // one value at a time
  EXPECT_FALSE(all.possible({kNote, 1}));
  EXPECT_FALSE(all.alive(2));
  const std::vector<Condition> needs = {{kOil, 1}, {kNote, 0}, {kLamp, 1}};
  EXPECT_EQ(all.conflict(needs), (ConditionPair{{kLamp, 1}, {kOil, 1}}));

  // Untracked pairs count as possible: sound, and weaker.
  options.aspects = {kNote};
  const PairInvariants some = compute_pairs(story, fixpoint, options);
  ASSERT_TRUE(some.complete());
  EXPECT_EQ(some.tracked(), 2U);
  EXPECT_TRUE(some.together({kLamp, 1}, {kOil, 1}));
  EXPECT_TRUE(some.alive(2));

  // Asked to stop, the analysis proves nothing.
  options.aspects = {kLamp, kOil, kNote};
  options.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  const CompactStory large = [] {
    // Enough alternatives that the clock is looked at.
    std::vector<std::vector<Alternative>> events = lamp_events(false);
    for (int i = 0; i < 10000; ++i) events.push_back({{{kLamp, 0, 1}, {kOil, 0, 0}}});
    return make_story({2, 2, 2}, events);
  }();
  const PairInvariants stopped = compute_pairs(large, compute_fixpoint(large), options);
  EXPECT_FALSE(stopped.complete());
  EXPECT_TRUE(stopped.together({kLamp, 1}, {kOil, 1}));
  EXPECT_TRUE(stopped.alive(2));
}

}  // namespace
}  // namespace plotweave::explore
