// The run of `plotweave play`.
#include "play/run.h"

#include <fmt/format.h>

#include "loader/file_text.h"
#include "loader/parallel_load.h"
#include "play/line_input.h"
#include "play/playthrough.h"
#include "play/prospects.h"
#include "play/replay.h"
#include "play/session.h"
#include "support/display_text.h"
#include "support/output_buffer.h"

namespace plotweave::play {
namespace {

// Expectations, written as goals are: each resolved, or a usage error that
// quotes the first that cannot be, with the names nearest to it.
tl::expected<std::vector<Target>, findings::Failure> targets(
    const Game& game, const std::vector<std::string>& texts) {
  std::vector<Target> out;
  for (const std::string& text : texts) {
    const auto goal = findings::resolve_goal(game.story(), text);
    // The loop stops at the first text that does not resolve, so the caller gets either one target
    // for each text, in the order typed, or a failure. No texts give an empty list.
    if (!goal) {
      return tl::unexpected(
          findings::usage_failure("play", findings::to_string(goal.error(), "expectation")));
    }
    out.push_back(game.target(*goal));
  }
  return out;
}

// For goals that load_story has already resolved: there is no failure to report here, so this
// overload returns the vector itself and run() need not check it.
std::vector<Target> targets(const Game& game, const std::vector<explore::GoalTarget>& goals) {
  std::vector<Target> out;
  out.reserve(goals.size());
  for (const explore::GoalTarget& goal : goals) out.push_back(game.target(goal));
  return out;
}

// The limit of states that `w` searches, by the rule of explore's
// --max-states: refused when the search cannot number that many, or when
// they could need more than the machine's memory.
tl::expected<std::uint64_t, findings::Failure> prospect_states(
    const Game& game, const std::optional<findings::TypedCount>& wanted) {
  const auto states =
      findings::states_within(prospect_state_bytes(game), wanted, default_prospect_states(game));
  if (!states) {
    return tl::unexpected(
        findings::usage_failure("play", findings::to_string(states.error(), "--max-states")));
  }
  // A result of 0 is raised to 1, so the search budget that run() fills from it holds at least one
  // state.
  return std::max<std::uint64_t>(1, *states);
}

// Ends a run whose output went through `buffer`. A write error takes precedence over `status`: a
// failed replay, which would give 3, is reported with status 1 when its text could not be written.
int finish(support::OutputBuffer& buffer, const findings::Context& context, int status) {
  if (const auto written = buffer.finish(); !written) {
    return findings::report(context.err, {1, std::string(support::to_string(written.error()))});
  }
  return status;
}

}  // namespace

int run(const RunOptions& options, const findings::Context& context) {
  // The playthrough first: a file that is not one is said at once, before a
  // large story loads.
  std::vector<WrittenStep> written;
  if (options.replay) {
    const auto text = loader::read_file_text(context.file_system, *options.replay);
    // A read can succeed and still not be complete. Both cases are refused, so that a cut-off
    // playthrough is not replayed as a shorter one.
    if (!text || !(*text)->complete()) {
      return findings::report(context.err,
                              {1, fmt::format("Could not read the playthrough \"{}\"",
                                              support::display_text(*options.replay))});
    }
    auto parsed = parse_playthrough((*text)->bytes());
    if (!parsed) {
      return findings::report(
          context.err, {findings::kUsageError,
                        fmt::format("{}:{}: error: {}", support::display_text(*options.replay),
                                    parsed.error().line, parsed.error().message)});
    }
    written = std::move(*parsed);
  }

  auto loaded = findings::load_story(context, options.story, "play");
  if (!loaded) return findings::report(context.err, loaded.error());
  // `loaded` stays a local to the end of the run, so the story that `game` and `names` are built
  // from lives as long as they do.
  const Game game(loaded->story);
  const findings::Names names(loaded->story);
  auto goals = targets(game, loaded->goals);
  auto endings = targets(game, loaded->endings);
  // Expectations and the state limit are checked in all three modes, though only a replay uses the
  // first and only interactive play the second, so a usage error in either comes before any play
  // begins.
  auto expects = targets(game, options.expects);
  if (!expects) return findings::report(context.err, expects.error());
  const auto max_states = prospect_states(game, options.max_states);
  if (!max_states) return findings::report(context.err, max_states.error());

  support::OutputBuffer buffer(context.out);
  if (options.replay) {
    // `endings` and `expects` can be moved from because this branch returns; code that ran after
    // it for a replay could not rely on their contents.
    ReplayInput input{*options.replay, std::move(written), std::move(endings), std::move(*expects)};
    const ReplayOutcome outcome = replay(game, names, input);
    buffer.append(outcome.text);
    return finish(buffer, context, outcome.passed ? 0 : kReplayFailed);
  }
  // The test is whether a number was given, not its value: 0 players still take this branch. When
  // both are set, `replay` has already won.
  if (options.random) {
    RandomOptions random;
    random.playthroughs = *options.random;
    random.seed = options.seed;
    random.max_steps = options.max_steps;
    random.jobs = options.jobs != 0 ? options.jobs : loader::load_jobs();
    const RandomReport report = play_randomly(game, endings, goals, random);
    if (options.format == Format::Json) {
      write_random_json(report, game, names, endings, goals, buffer);
    } else {
      write_random_text(report, game, names, endings, goals, options.story.story_path, buffer);
    }
    // Status 0 whatever the players reached, unless the output could not be written.
    return finish(buffer, context, 0);
  }

  // The session writes to `context.out` itself and leaves `buffer` empty, so a write failure comes
  // back as the session's status and not through finish().
  SessionOptions session;
  session.story_path = options.story.story_path;
  session.goals = goals;
  session.endings = endings;
  session.budget.max_states = *max_states;
  session.budget.max_transitions = kProspectTransitions;
  session.colour = options.colour;
  session.terminal = options.terminal;
  const std::unique_ptr<LineInput> input =
      options.terminal ? terminal_input(options.in, context.out, context.err)
                       : plain_input(options.in);
  // The session ends with status 1 only when its output could not be written.
  if (run_session(game, names, session, *input, context.out) != 0) {
    return findings::report(
        context.err, {1, std::string(support::to_string(support::OutputError::WriteFailed))});
  }
  return 0;
}

}  // namespace plotweave::play
