// Replays as tests: a table of playthroughs of one small story, in both
// forms, against their outcome word for word; then the property that every
// path explore finds on random stories replays, in both forms, to a state
// where what it leads to applies.
#include "play/replay.h"

#include <gtest/gtest.h>

#include <random>

#include "explore/explore.h"
#include "findings/command.h"
#include "play/test_stories.h"

namespace plotweave::play {
namespace {

// The expected texts depend on this layout. Events are numbered from 0 in the order written: "tide
// rises", "row out", "find the longboat", "look at the sea". The blank line inside the third
// separates its two ways, 0 for the first day and 1 for the second. The notes cite the line of
// each "#" name, such as story.pvd:7 for "row out", so adding or moving a line here changes them.
// The last event changes nothing, which the cases about the end of play need.
constexpr std::string_view kStory =
    "boat: moored\ntide: low\nday: first\n\n"
    "# tide rises\ntide: low > high\n"
    "# row out\nboat: moored > out\ntide: high\n"
    "# find the longboat\nday: first > second & boat: out\n\nday: second > third & boat: out\n"
    "# look at the sea\ntide: high\n";

// One row of the table, filled by position, so the order of the fields matters. Endings and
// expectations are written as goal texts and resolved against the story when the case runs.
struct Case {
  std::string_view name;
  std::string_view playthrough;
  std::vector<std::string_view> endings;
  std::vector<std::string_view> expects;
  bool passed;
  std::string_view text;
};

// Each text is the whole output, line feeds included. To follow one: "tide rises", "row out" and
// "find the longboat" twice leave the day at third, where only "look at the sea" applies and it
// changes nothing. So a fifth step "look at the sea" comes after the end of play, while the same
// step right after "tide rises" passes, because "row out" could still change the boat.
const Case kCases[] = {
    {"steps by name",
     "tide rises\nrow out\n",
     {},
     {},
     true,
     "story.play: 2 steps, each of which applies\n  values: boat: out, tide: high\n"},
    {"a step that does not apply",
     "row out\n",
     {},
     {},
     false,
     "story.play:1: error: step 1 does not apply: \"row out\"\n"
     "  it needs tide: high, but tide: low holds\n"
     "  values: every aspect at its default\n"
     "story.pvd:7: note: \"row out\" is written here\n"},
    {"comments, blank lines and a way by what decides it",
     "# to the boat\n\ntide rises\nfind the longboat (day: first)\n",
     {},
     {},
     false,
     "story.play:4: error: step 2 does not apply: \"find the longboat (day: first)\"\n"
     "  it needs boat: out, but boat: moored holds\n"
     "  values: tide: high\n"
     "story.pvd:10: note: \"find the longboat\" is written here\n"},
    {"the way that applies, where none is named",
     "tide rises\nrow out\nfind the longboat\nfind the longboat\n",
     {},
     {},
     true,
     "story.play: 4 steps, each of which applies\n"
     "  values: boat: out, tide: high, day: third\n"
     "  play has ended: no event changes anything\n"},
    {"a named way that does not apply",
     "tide rises\nrow out\nfind the longboat (day: second)\n",
     {},
     {},
     false,
     "story.play:3: error: step 3 does not apply: \"find the longboat (day: second)\"\n"
     "  it needs day: second, but day: first holds\n"
     "  values: boat: out, tide: high\n"
     "story.pvd:10: note: \"find the longboat\" is written here\n"},
    {"no way of several applies",
     "find the longboat\n",
     {},
     {},
     false,
     "story.play:1: error: step 1 does not apply: \"find the longboat\"\n"
     "  (day: first) needs boat: out, but boat: moored holds\n"
     "  (day: second) needs day: second, but day: first holds\n"
     "  (day: second) needs boat: out, but boat: moored holds\n"
     "  values: every aspect at its default\n"
     "story.pvd:10: note: \"find the longboat\" is written here\n"},
    {"a name that names nothing, and the nearest",
     "tide rises\nfind the longbat\n",
     {},
     {},
     false,
     "story.play:2: error: step 2 \"find the longbat\" names nothing in the story; nearest: "
     "\"find the longboat\"\n"},
    {"a condition for an event",
     "boat: out\n",
     {},
     {},
     false,
     "story.play:1: error: step 1: \"boat: out\" is not an event\n"},
    {"a way that names nothing",
     "find the longboat (day: fourth)\n",
     {},
     {},
     false,
     "story.play:1: error: step 1: no way of \"find the longboat\" is decided by \"day: "
     "fourth\"\n"},
    {"JSON, as explore writes paths",
     "[[0,0],[1,0]]\n",
     {},
     {},
     true,
     "story.play: 2 steps, each of which applies\n  values: boat: out, tide: high\n"},
    {"JSON, its failing step's line",
     "[[0, 0],\n [2, 1]]",
     {},
     {},
     false,
     "story.play:2: error: step 2 does not apply: \"find the longboat (day: second)\"\n"
     "  it needs day: second, but day: first holds\n"
     "  it needs boat: out, but boat: moored holds\n"
     "  values: tide: high\n"
     "story.pvd:10: note: \"find the longboat\" is written here\n"},
    {"JSON, a way the event lacks",
     "[[0,1]]",
     {},
     {},
     false,
     "story.play:1: error: step 1: \"tide rises\" has no way 1 (its one way is 0)\n"},
    {"JSON, an event the story lacks",
     "[[9,0]]",
     {},
     {},
     false,
     "story.play:1: error: step 1: the story has no event 9 (it has 4)\n"},
    {"JSON, events and ways by name",
     "[[\"tide rises\", 0], [\"row out\", \"alternative 1\"]]",
     {},
     {},
     true,
     "story.play: 2 steps, each of which applies\n  values: boat: out, tide: high\n"},
    {"a step after an ending",
     "tide rises\nrow out\nlook at the sea\n",
     {"boat: out"},
     {},
     false,
     "story.play:3: error: step 3 comes after the end of play: ending \"boat: out\" holds\n"
     "  values: boat: out, tide: high\n"},
    {"a step after the end where nothing changes",
     "tide rises\nrow out\nfind the longboat\nfind the longboat\nlook at the sea\n",
     {},
     {},
     false,
     "story.play:5: error: step 5 comes after the end of play: no event changes anything\n"
     "  values: boat: out, tide: high, day: third\n"},
    {"a step that changes nothing, before the end",
     "tide rises\nlook at the sea\n",
     {},
     {},
     true,
     "story.play: 2 steps, each of which applies\n  values: tide: high\n"},
    {"what is expected holds",
     "tide rises\nrow out\n",
     {"day: third"},
     {"boat: out", "row out"},
     false,
     "story.play: error: expected \"row out\" after 2 steps, but it does not hold\n"
     "  \"row out\" needs boat: moored, but boat: out holds\n"
     "  values: boat: out, tide: high\n"},
    {"what is expected holds, and the ending reached",
     "tide rises\nrow out\n",
     {"boat: out"},
     {"boat: out & tide: high"},
     true,
     "story.play: 2 steps, each of which applies\n"
     "  values: boat: out, tide: high\n"
     "  play has ended: ending \"boat: out\" holds\n"
     "  \"boat: out & tide: high\" holds, as expected\n"},
    {"an event expected where no event changes anything: it applies there, as explore finds",
     "tide rises\nrow out\nfind the longboat\nfind the longboat\n",
     {},
     {"look at the sea"},
     true,
     "story.play: 4 steps, each of which applies\n"
     "  values: boat: out, tide: high, day: third\n"
     "  play has ended: no event changes anything\n"
     "  \"look at the sea\" holds, as expected\n"},
    {"what is expected does not hold",
     "tide rises\n",
     {},
     {"boat: out"},
     false,
     "story.play: error: expected \"boat: out\" after 1 step, but it does not hold\n"
     "  it needs boat: out, but boat: moored holds\n"
     "  values: tide: high\n"},
};

// A fatal assertion can't be used in a function that returns a value, so a text that doesn't
// resolve is recorded as a failure and an empty goal stands in to let the test go on.
Target target_of(const Game& game, std::string_view text) {
  const auto goal = findings::resolve_goal(game.story(), text);
  EXPECT_TRUE(goal.has_value()) << text;
  return game.target(goal.value_or(explore::GoalTarget{}));
}

TEST(Replay, TakesEachStepAndSaysWhereAndWhyOneFails) {
  const loader::Story story = testing::load(kStory);
  const Game game(story);
  const findings::Names names(story);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both forms go through the same call, which tells lines of names from JSON by the text
    // itself.
    auto steps = parse_playthrough(c.playthrough);
    ASSERT_TRUE(steps.has_value()) << steps.error().message;
    // The path is only a label for the messages; `replay` opens no file. The "story.play" that
    // begins the expected texts comes from here.
    ReplayInput input{"story.play", std::move(*steps), {}, {}};
    for (const std::string_view e : c.endings) input.endings.push_back(target_of(game, e));
    for (const std::string_view e : c.expects) input.expects.push_back(target_of(game, e));
    const ReplayOutcome outcome = replay(game, names, input);
    EXPECT_EQ(outcome.passed, c.passed);
    // The text is compared even when the verdict is wrong, since neither check is fatal: a failing
    // case shows both, and the cases after it still run.
    EXPECT_EQ(outcome.text, c.text);
  }
}

// Every path explore prints replays, in either form, and leads to a state
// where the way it was printed for applies.
TEST(Replay, EveryPathExploreFindsReplays) {
  // A fixed seed gives the same generator sequence on each run, so a failure can be repeated; the
  // trace prints the story it happened on.
  std::mt19937_64 random(20260115);
  std::size_t replayed = 0;
  for (int round = 0; round < 200; ++round) {
    const std::string text = testing::random_story_text(random);
    SCOPED_TRACE(text);
    const loader::Story story = testing::load(text);
    const Game game(story);
    const findings::Names names(story);
    // Needed only for writing paths by name; `replay` makes its own index when a step calls for
    // one.
    const NameIndex index(names);
    explore::ExploreOptions options;
    options.max_states = 100000;
    const explore::Exploration ex = explore::explore_story(game.compact(), options);
    // A search cut short by the limit on states would leave ways without a verdict to rely on, so
    // it must have finished.
    ASSERT_TRUE(ex.search.complete);
    for (std::uint64_t e = 0; e < ex.events.size(); ++e) {
      for (std::uint32_t w = 0; w < ex.events[e].alternatives.size(); ++w) {
        const explore::AlternativeResult& result = ex.events[e].alternatives[w];
        // Only a reachable way has a state, and so a path, to replay.
        if (result.verdict != explore::Verdict::Reachable) continue;
        // The path ends at a state where the way applies and does not include the way itself. It
        // is empty when the way applies at the start, which gives "[]" in JSON.
        const explore::Path path = ex.paths.path_to(result.at.node);
        std::string json = "[";
        for (const explore::Step& step : path) {
          // The text is longer than the opening bracket only once a step is in it, which decides
          // the comma: steps (0,0) and (1,0) give "[[0,0],[1,0]]".
          json += (json.size() > 1 ? ",[" : "[") + std::to_string(step.event) + "," +
                  std::to_string(step.alternative) + "]";
        }
        json += "]";
        for (const std::string& file : {write_playthrough(path, names, index), json}) {
          auto steps = parse_playthrough(file);
          ASSERT_TRUE(steps.has_value()) << file;
          // No endings are passed, so none can cut the path short, and no expectations, so passing
          // means just that each step was accepted. What the path leads to is checked separately
          // below.
          const ReplayOutcome outcome =
              replay(game, names, ReplayInput{"path", std::move(*steps), {}, {}});
          ASSERT_TRUE(outcome.passed) << file << outcome.text;
          // Passing alone would not show that a name was resolved to the event and way it was
          // written from; the steps taken must equal the path.
          ASSERT_EQ(outcome.taken, path) << file;
          // The outcome keeps the steps but not the final state, so the state is rebuilt by taking
          // the path again from the start.
          State state = game.start();
          for (const explore::Step& step : path) game.take(game.alternative(step), state);
          ASSERT_TRUE(game.applies(game.alternative({e, w}), state.data())) << file;
          ++replayed;
        }
      }
    }
  }
  // Guards against passing with little tested, as would happen if the random stories had few
  // reachable ways. Each way counts twice, once for each form, so more than 500 ways are required.
  EXPECT_GT(replayed, 1000U);
}

}  // namespace
}  // namespace plotweave::play
