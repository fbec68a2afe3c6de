// Where play stands, from a state: reachable in the fewest steps, lost by
// the relaxed fixpoint or only by the complete search, unknown where the
// search stops first, and nothing taken where an ending holds.
#include "play/prospects.h"

#include <gtest/gtest.h>

#include "findings/goals.h"
#include "play/test_stories.h"

namespace plotweave::play {
namespace {

constexpr std::string_view kStory =
    "key: none\ndoor: shut\ngem: none\na: off\nb: off\n\n"
    "# take the key\nkey: none > held\n"
    "# drop the key in the well\nkey: held > lost\n"
    "# open the door\nkey: held & door: shut > open\n"
    "# grab the gem\ndoor: open & gem: none > held\n"
    "# light a\na: off > on & b: off\n"
    "# light b\nb: off > on & a: off\n";

TEST(Prospects, EachGoalReachableLostOrUnknownFromTheState) {
  const loader::Story story = testing::load(kStory);
  const Game game(story);
  const auto target = [&](std::string_view text) {
    return game.target(*findings::resolve_goal(story, text));
  };
  const std::vector<Target> goals = {target("gem: held"), target("a: on & b: on"),
                                     target("key: none"), target("grab the gem")};
  const ProspectBudget wide{1000, 100000};

  // From the start: the gem in 3 steps, both lights never (only the search
  // tells), the key where it is, the gem's event in 2.
  State state = game.start();
  Prospects found = prospects(game, state.data(), goals, {}, wide);
  EXPECT_TRUE(found.complete);
  ASSERT_EQ(found.goals.size(), 4U);
  EXPECT_EQ(found.goals[0].outlook, Outlook::Reachable);
  EXPECT_EQ(found.goals[0].steps, 3U);
  EXPECT_EQ(found.goals[1].outlook, Outlook::Lost);
  EXPECT_EQ(found.goals[2].outlook, Outlook::Reachable);
  EXPECT_EQ(found.goals[2].steps, 0U);
  EXPECT_EQ(found.goals[3].outlook, Outlook::Reachable);
  EXPECT_EQ(found.goals[3].steps, 2U);

  // A search of two states cannot meet the gem.
  found = prospects(game, state.data(), goals, {}, ProspectBudget{2, 100000});
  EXPECT_FALSE(found.complete);
  EXPECT_EQ(found.goals[0].outlook, Outlook::Unknown);

  // With the key in the well, the relaxed reading already loses the gem.
  game.take(game.alternative({0, 0}), state);
  game.take(game.alternative({1, 0}), state);
  found = prospects(game, state.data(), goals, {}, wide);
  EXPECT_EQ(found.goals[0].outlook, Outlook::NeverFromHere);
  EXPECT_EQ(found.goals[3].outlook, Outlook::NeverFromHere);

  // Where an ending holds nothing is taken: the gem is lost, the ending holds.
  const std::vector<Target> endings = {target("key: held")};
  state = game.start();
  game.take(game.alternative({0, 0}), state);
  found = prospects(game, state.data(), goals, endings, wide);
  EXPECT_EQ(found.goals[0].outlook, Outlook::Lost);
  EXPECT_EQ(found.goals[3].outlook, Outlook::Lost);
  EXPECT_EQ(found.endings[0].outlook, Outlook::Reachable);
  EXPECT_EQ(found.endings[0].steps, 0U);
}

}  // namespace
}  // namespace plotweave::play
