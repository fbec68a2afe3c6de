// The verdict of an event in the server's words.
#include "lsp/event_text.h"

#include <fmt/format.h>

#include "findings/names.h"
#include "lsp/analysis.h"

namespace plotweave::lsp {

namespace {

// Words an event twice, briefly for the lens and more fully for the hover, starting from its count
// of ways and adding what the exploration found. event_words chooses by verdict: a reachable event
// gets its distance in steps, an undecided one the reason unknown_words gives for the search
// stopping, and a never the blocking conditions needs_of gathers.
std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// "needs a: x or b: y & c: z": what blocks each of the event's ways.
std::string needs_of(const findings::Names& names, const explore::EventResult& result) {
  std::string needs;
  for (const explore::AlternativeResult& alternative : result.alternatives) {
    std::string one;
    for (const explore::Condition& c : alternative.blocked_by) {
      if (!one.empty()) one += " & ";
      names.append_condition(one, c);
    }
    // A pair overwrites what blocked_by gave, so an alternative that has both shows the pair
    // alone.
    if (alternative.pair) {
      one = names.condition(alternative.pair->first) + " and " +
            names.condition(alternative.pair->second) + " at once";
    }
    // An alternative with nothing to name leaves no stray " or "; when all are like that the
    // result is empty, and event_words says that no reachable state allows the event.
    if (one.empty()) continue;
    if (!needs.empty()) needs += " or ";
    needs += one;
  }
  return needs;
}

// What the search says of an event it did not decide.
std::string unknown_words(const explore::SearchStats& search, const SearchBudget& budget) {
  // The order decides the wording when several hold: a cancelled search is reported as stopped
  // even if it also ran out of time, and both come before the state budget.
  if (search.cancelled) return "unknown: the search was stopped";
  if (search.timed_out) {
    return fmt::format("unknown: the search stopped at the server's time limit of {} ms",
                       budget.time_limit.count());
  }
  if (budget.max_states == 0) return "unknown: the server searches no states (searchStates is 0)";
  return fmt::format("unknown: the search stopped at the server's budget of {} states",
                     budget.max_states);
}

}  // namespace

EventWords event_words(const loader::Story& story, const explore::Exploration* exploration,
                       const SearchBudget& budget, model::EventId event,
                       const std::vector<std::string>& why) {
  const std::size_t ways = story.model().event(event).alternative_count();
  EventWords words;
  words.lens = plural(ways, "way", "ways");
  words.hover = words.lens;
  // The id indexes the exploration's events, so one past their end gets the count of ways alone,
  // as with no exploration.
  if (exploration == nullptr || event >= exploration->events.size()) return words;
  const explore::EventResult& result = exploration->events[event];
  switch (result.verdict) {
    case explore::Verdict::Reachable: {
      const std::uint64_t steps = exploration->paths.distance(result.at.node);
      std::string reach =
          steps == 0 ? "possible at the start" : "reachable in " + plural(steps, "step", "steps");
      // A path of the directed search is not known to be a shortest one.
      if (!result.at.shortest) reach += " (perhaps fewer)";
      words.lens += " \u00B7 " + reach;
      words.hover += " \u00B7 " + reach;
      return words;
    }
    case explore::Verdict::Unknown: {
      const std::string unknown = unknown_words(exploration->search, budget);
      words.lens += " \u00B7 " + unknown;
      words.hover += " \u00B7 " + unknown;
      return words;
    }
    case explore::Verdict::Never:
      break;
  }
  const findings::Names names(story);
  const std::string needs = needs_of(names, result);
  const std::string text = result.alternatives.empty() ? "never possible: it has no way"
                           : needs.empty() ? "never possible: no reachable state allows it"
                                           : "never possible: needs " + needs;
  // The lens drops the count and the hover keeps it: for two ways, "never possible: needs a: x"
  // against "2 ways · never possible: needs a: x".
  words.lens = text;
  words.hover = plural(ways, "way", "ways") + " \u00B7 " + text;
  for (const std::string& line : why) words.hover += "\n- " + line;
  return words;
}

}  // namespace plotweave::lsp
