// Random players: the same seed gives the same report on any number of
// threads; on a story whose ends have known probabilities the counts fall
// within a bound (the seed is fixed, so this is deterministic); play ends
// where nothing changes, without looping on a step that changes nothing;
// and the report names what no player took.
#include "play/random_play.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "findings/command.h"
#include "play/test_stories.h"

namespace plotweave::play {
namespace {

std::vector<Target> targets(const Game& game, const std::vector<std::string_view>& texts) {
  std::vector<Target> out;
  for (const std::string_view text : texts) {
    const auto goal = findings::resolve_goal(game.story(), text);
    EXPECT_TRUE(goal.has_value()) << text;
    out.push_back(game.target(goal.value_or(explore::GoalTarget{})));
  }
  return out;
}

std::string text_of(const RandomReport& report, const Game& game,
                    const std::vector<Target>& endings, const std::vector<Target>& goals) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* memory = open_memstream(&data, &size);
  {
    support::OutputBuffer buffer(memory);
    const findings::Names names(game.story());
    write_random_text(report, game, names, endings, goals, "story", buffer);
    write_random_json(report, game, names, endings, goals, buffer);
    EXPECT_TRUE(buffer.finish().has_value());
  }
  std::fclose(memory);
  std::string text(data, size);
  std::free(data);
  return text;
}

TEST(RandomPlayers, TheSameSeedGivesTheSameReportOnAnyNumberOfThreads) {
  std::mt19937_64 random(20260116);
  for (int round = 0; round < 30; ++round) {
    const std::string story_text = testing::random_story_text(random);
    SCOPED_TRACE(story_text);
    const loader::Story story = testing::load(story_text);
    const Game game(story);
    // Those the story has of an ending and some goals.
    std::vector<Target> endings;
    std::vector<Target> goals;
    for (const std::string_view text : {"a0: v1", "a1: v1", "event 0", "a2: v2"}) {
      if (const auto goal = findings::resolve_goal(story, text)) {
        (endings.empty() ? endings : goals).push_back(game.target(*goal));
      }
    }
    RandomOptions options;
    options.playthroughs = 200;
    options.seed = 5 + static_cast<std::uint64_t>(round);
    options.max_steps = 50;
    options.jobs = 1;
    const std::string one =
        text_of(play_randomly(game, endings, goals, options), game, endings, goals);
    options.jobs = 8;
    EXPECT_EQ(text_of(play_randomly(game, endings, goals, options), game, endings, goals), one);
    options.seed += 1000;
    options.jobs = 3;
    const std::string other =
        text_of(play_randomly(game, endings, goals, options), game, endings, goals);
    options.jobs = 1;
    EXPECT_EQ(text_of(play_randomly(game, endings, goals, options), game, endings, goals), other);
  }
}

// Left or right first (one half each), then one of three ways left or the one
// way right: the ends have probabilities 1/6, 1/6, 1/6 and 1/2. Looking out
// to sea, which changes nothing, is a third of the choices at the start, so
// a playthrough takes 2 steps and on average half a look more.
constexpr std::string_view kForks =
    "side: none\nend: none\n\n"
    "# go left\nside: none > left\n"
    "# go right\nside: none > right\n"
    "# look out to sea\nside: none\n"
    "# cave\nside: left & end: none > cave\n"
    "# cliff\nside: left & end: none > cliff\n"
    "# wood\nside: left & end: none > wood\n"
    "# harbour\nside: right & end: none > harbour\n";

TEST(RandomPlayers, CountsFollowTheProbabilitiesOfTheEnds) {
  const loader::Story story = testing::load(kForks);
  const Game game(story);
  const std::vector<Target> endings =
      targets(game, {"end: cave", "end: cliff", "end: wood", "end: harbour"});
  RandomOptions options;
  options.playthroughs = 12000;
  options.seed = 42;
  options.jobs = 4;
  const RandomReport report = play_randomly(game, endings, {}, options);
  const double n = static_cast<double>(options.playthroughs);
  const double p[] = {1.0 / 6, 1.0 / 6, 1.0 / 6, 1.0 / 2};
  for (std::size_t i = 0; i < 4; ++i) {
    const double sd = std::sqrt(n * p[i] * (1 - p[i]));
    EXPECT_NEAR(static_cast<double>(report.endings[i]), n * p[i], 5 * sd) << i;
  }
  EXPECT_EQ(report.stuck, 0U);
  EXPECT_EQ(report.stopped, 0U);
  // Looks at the start: geometric, mean 1/2 and variance 3/4 a playthrough.
  EXPECT_NEAR(static_cast<double>(report.steps), n * 2.5, 5 * std::sqrt(n * 0.75));
  EXPECT_EQ(report.states, 7U);  // the start, left, right and the four ends
  EXPECT_EQ(report.shortest.steps.size(), 2U);
  EXPECT_EQ(report.shortest.end, End::Ending);
}

// Play ends where only a step that changes nothing applies, and a story
// that never ends stops at the most steps.
TEST(RandomPlayers, PlayEndsWhereNothingChangesAndStopsAtTheMostSteps) {
  {
    const loader::Story story = testing::load(
        "door: shut\n\n# open the door\ndoor: shut > open\n# look through it\ndoor: open\n"
        "# knock\ndoor: locked > shut\n");
    const Game game(story);
    RandomOptions options;
    options.playthroughs = 50;
    const RandomReport report = play_randomly(game, {}, {}, options);
    EXPECT_EQ(report.stuck, 50U);
    EXPECT_EQ(report.steps, 50U);
    EXPECT_EQ(report.longest.steps, (std::vector<explore::Step>{{0, 0}}));
    EXPECT_EQ(report.taken, (std::vector<std::uint8_t>{1, 0, 0}));
    EXPECT_EQ(
        text_of(report, game, {}, {}),
        "50 random players through story (seed 1, at most 1000 steps each)\n"
        "ends:\n"
        "  no step changes anything: 50 (100.0%)\n"
        "  stopped at 1000 steps: 0 (0.0%)\n"
        "shortest: 1 step, player 0, no step changes anything\n"
        "longest: 1 step, player 0, no step changes anything\n"
        "50 steps in all, 2 distinct states seen\n"
        "never taken by any player (2):\n"
        "  story.pvd:5: \"look through it\"\n"
        "  story.pvd:7: \"knock\"\n"
        "{\"format\":\"plotweave-play-random\",\"version\":1,\"playthroughs\":50,\"seed\":1,"
        "\"max_steps\":1000,\"endings\":[],\"stuck\":50,\"stopped\":0,\"goals\":[],"
        "\"steps\":50,\"states\":2,"
        "\"shortest\":{\"player\":0,\"end\":\"stuck\",\"path\":[[0,0]]},"
        "\"longest\":{\"player\":0,\"end\":\"stuck\",\"path\":[[0,0]]},"
        "\"untaken\":[{\"event\":1,\"name\":[\"look through it\"],\"file\":\"story.pvd\","
        "\"line\":5},{\"event\":2,\"name\":[\"knock\"],\"file\":\"story.pvd\",\"line\":7}]}\n");
  }
  {
    const loader::Story story =
        testing::load("lamp: off\n\n# switch\nlamp: off > on\n\nlamp: on > off\n");
    const Game game(story);
    RandomOptions options;
    options.playthroughs = 3;
    options.max_steps = 7;
    const RandomReport report = play_randomly(game, {}, {}, options);
    EXPECT_EQ(report.stopped, 3U);
    EXPECT_EQ(report.steps, 21U);
    EXPECT_EQ(report.longest.steps.size(), 7U);
    EXPECT_EQ(report.longest.end, End::MaxSteps);
  }
}

}  // namespace
}  // namespace plotweave::play
