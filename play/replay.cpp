// Replaying a playthrough step by step.
#include "play/replay.h"

#include <fmt/format.h>

#include <memory>

#include "findings/goals.h"
#include "support/display_text.h"

namespace plotweave::play {
namespace {

// Both forms are spelled out by the caller, and only a count of exactly 1 takes the first: 0 gives
// "0 steps", 1 gives "1 step".
std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", count, count == 1 ? one : many);
}

// "it needs A: X, but A: Y holds", a line each, indented by `indent`.
void append_unmet(std::string& out, const findings::Names& names, const std::vector<Unmet>& unmet,
                  std::string_view indent, std::string_view subject) {
  for (const Unmet& u : unmet) {
    out += indent;
    out += subject;
    out += " needs ";
    names.append_condition(out, u.needed);
    out += ", but ";
    // An unmet condition keeps just the value that holds, so the pair to print is rebuilt with the
    // aspect of the needed one.
    names.append_condition(out, {u.needed.aspect, u.holds});
    out += " holds\n";
  }
}

// The place of an event's definition: "FILE:LINE: note: EVENT is written here".
void append_event_note(std::string& out, const Game& game, const findings::Names& names,
                       std::uint64_t event) {
  const loader::SourceLocation at = game.story().event_location(event);
  // Without a file there is no place to point to, and the whole note is left out; without a line,
  // just the number is.
  if (at.file.empty()) return;
  out += support::display_text(at.file);
  if (at.line != 0) out += fmt::format(":{}", at.line);
  out += ": note: \"";
  names.append_event(out, event);
  out += "\" is written here\n";
}

// Why a target does not hold in `state`: a line for each part that fails.
void append_target_failure(std::string& out, const Game& game, const findings::Names& names,
                           const Target& target, const std::uint64_t* state, bool ended) {
  // A part is either one condition on an aspect or a list of ways of an event. Parts that hold are
  // passed over, so the text names only what has to change.
  for (const Target::Part& part : target.parts) {
    if (part.condition) {
      const std::uint64_t holds = game.value(state, part.condition->aspect);
      if (holds == part.condition->value) continue;
      out += "  it needs ";
      names.append_condition(out, *part.condition);
      out += ", but ";
      names.append_condition(out, {part.condition->aspect, holds});
      out += " holds\n";
      continue;
    }
    // The part is wrapped as a target of its own, so that `holds` judges it apart from its
    // neighbours. With `ended` set it isn't asked: an event part fails there even if its
    // conditions are met.
    if (!ended && game.holds(Target{"", {part}}, state)) continue;
    if (ended) {
      out += "  no event can be taken where play has ended\n";
      continue;
    }
    // Each way is listed with its own unmet conditions under its own name, since the ways can fail
    // for different reasons.
    for (const std::uint32_t alt : part.alternatives) {
      const explore::Step step = game.step(alt);
      std::string subject = fmt::format("\"{}\"", names.decided_step(step));
      append_unmet(out, names, game.unmet(alt, state), "  ", subject);
    }
    // With no ways the loop above writes nothing, and the failure would stand without a reason.
    if (part.alternatives.empty()) out += "  no way of it can ever apply\n";
  }
}

}  // namespace

// Writes no indent but does end the line; callers put their two spaces first.
void append_values(std::string& out, const Game& game, const findings::Names& names,
                   const std::uint64_t* state) {
  const std::vector<explore::Condition> values = game.values(state);
  out += "values:";
  if (values.empty()) out += " every aspect at its default";
  for (std::size_t i = 0; i < values.size(); ++i) {
    out += i == 0 ? " " : ", ";
    names.append_condition(out, values[i]);
  }
  out += '\n';
}

// Stops at the first failure: each early return leaves `passed` false and `taken` holding the
// steps before it. State, walker and index are local, so one game can serve many replays.
ReplayOutcome replay(const Game& game, const findings::Names& names, const ReplayInput& input) {
  ReplayOutcome outcome;
  std::string& out = outcome.text;
  const std::string file = support::display_text(input.file);
  std::unique_ptr<NameIndex> index;
  State state = game.start();
  Sampler::Walker walker;
  // Whether the state is one where no event changes anything, asked only
  // where it matters.
  const auto still_moves = [&] {
    // `game.take` moves the state without the walker, so the walker is placed anew before each
    // question; otherwise it would answer for an earlier state.
    game.sampler().place(walker, state.data());
    return game.moves(walker);
  };
  const auto fail_after_end = [&](std::size_t number, const WrittenStep& step,
                                  const std::string& why) {
    out += fmt::format("{}:{}: error: step {} comes after the end of play: {}\n", file, step.line,
                       number, why);
    out += "  ";
    append_values(out, game, names, state.data());
  };
  for (std::size_t i = 0; i < input.steps.size(); ++i) {
    const WrittenStep& step = input.steps[i];
    const std::size_t number = i + 1;
    // Asked before the step is resolved, so any step after an ending gets this error, even one
    // whose name means nothing. An ending that holds at the start fails step 1.
    if (const auto ending = game.ending(input.endings, state.data())) {
      fail_after_end(
          number, step,
          fmt::format("ending \"{}\" holds", support::display_text(input.endings[*ending].text)));
      return outcome;
    }
    // The index is built at the first step whose event is given by name and kept for the rest. A
    // playthrough written in numbers alone never builds it, and `resolve_step` gets null.
    if (!index && std::holds_alternative<std::string>(step.event)) {
      index = std::make_unique<NameIndex>(names);
    }
    const StepChoice choice = resolve_step(step, game.story(), index.get());
    if (choice.error) {
      out += fmt::format("{}:{}: error: {}\n", file, step.line,
                         findings::to_string(*choice.error, fmt::format("step {}", number)));
      return outcome;
    }
    if (choice.ways.empty()) {
      out += fmt::format("{}:{}: error: step {}: {}\n", file, step.line, number, choice.problem);
      return outcome;
    }
    std::vector<explore::Step> applying;
    // A name without a way can stand for several, and the state picks among them: in the test
    // story "find the longboat" is way 0 on the first day and way 1 on the second.
    for (const explore::Step& way : choice.ways) {
      if (game.applies(game.alternative(way), state.data())) applying.push_back(way);
    }
    // Several candidates are refused rather than the first taken, since the choice would decide
    // every later state.
    if (applying.size() > 1) {
      out += fmt::format("{}:{}: error: step {} names {} events that apply here\n", file, step.line,
                         number, applying.size());
      for (const explore::Step& way : applying) append_event_note(out, game, names, way.event);
      return outcome;
    }
    if (applying.empty()) {
      const explore::Step first = choice.ways.front();
      out += fmt::format(
          "{}:{}: error: step {} does not apply: \"{}\"\n", file, step.line, number,
          choice.ways.size() == 1 ? names.decided_step(first) : names.event(first.event));
      // One way was already named in the error, so its lines begin with "it"; several are told
      // apart by what decides each, as in "(day: first) needs boat: out".
      if (choice.ways.size() == 1) {
        append_unmet(out, names, game.unmet(game.alternative(first), state.data()), "  ", "it");
      } else {
        for (const explore::Step& way : choice.ways) {
          append_unmet(out, names, game.unmet(game.alternative(way), state.data()), "  ",
                       fmt::format("({})", names.way(way.event, way.alternative)));
        }
      }
      out += "  ";
      append_values(out, game, names, state.data());
      append_event_note(out, game, names, first.event);
      return outcome;
    }
    const std::uint32_t alt = game.alternative(applying.front());
    // A step that changes something proves by itself that play goes on, so the walker is asked
    // only about one that doesn't. This comes after the check that the step applies: one that does
    // not is reported as such, even where play has ended.
    if (!game.changes(alt) && !still_moves()) {
      fail_after_end(number, step, "no event changes anything");
      return outcome;
    }
    game.take(alt, state);
    outcome.taken.push_back(applying.front());
  }

  // The final state: how play stands, and what was expected of it.
  const auto ending = game.ending(input.endings, state.data());
  const bool ended = ending.has_value() || !still_moves();
  for (const Target& expect : input.expects) {
    // An event that applies where nothing changes anything more can still
    // happen there, as explore, the random players and `w` count it; only
    // where an ending holds is nothing taken.
    if (game.holds(expect, state.data(), ending.has_value())) continue;
    out += fmt::format("{}: error: expected \"{}\" after {}, but it does not hold\n", file,
                       support::display_text(expect.text),
                       plural(input.steps.size(), "step", "steps"));
    // Gets the same flag as `holds` above, not `ended`, so that the reasons printed agree with the
    // verdict.
    append_target_failure(out, game, names, expect, state.data(), ending.has_value());
    out += "  ";
    append_values(out, game, names, state.data());
    return outcome;
  }
  outcome.passed = true;
  out += fmt::format("{}: {}, each of which applies\n", file,
                     plural(input.steps.size(), "step", "steps"));
  out += "  ";
  append_values(out, game, names, state.data());
  // An ending is named in preference to the lack of moves when both are true.
  if (ending) {
    out += fmt::format("  play has ended: ending \"{}\" holds\n",
                       support::display_text(input.endings[*ending].text));
  } else if (ended) {
    out += "  play has ended: no event changes anything\n";
  }
  for (const Target& expect : input.expects) {
    out += fmt::format("  \"{}\" holds, as expected\n", support::display_text(expect.text));
  }
  return outcome;
}

}  // namespace plotweave::play
