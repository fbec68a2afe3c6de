// The exploration's findings and verdicts in the server's words.
#include "lsp/event_text.h"

#include <fmt/format.h>

#include <map>

#include "lsp/analysis.h"
#include "support/display_text.h"

namespace plotweave::lsp {

namespace {

std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

std::string condition_text(const loader::Story& story, const explore::Condition& c) {
  return fmt::format("{}: {}", support::display_text(story.aspect_name(c.aspect)),
                     support::display_text(story.value_name(c.aspect, c.value)));
}

// The events that have a way bringing `c` about.
std::vector<model::EventId> bringers_of(const loader::Story& story,
                                        const model::Relations& relations,
                                        const explore::Condition& c) {
  std::vector<model::EventId> events;
  for (const model::EventId e : relations.changed_by(c.aspect)) {
    const model::Event event = story.model().event(e);
    for (std::size_t k = 0; k < event.alternative_count(); ++k) {
      const auto entry = event.alternative(k).find(c.aspect);
      if (entry && entry->from != entry->to && entry->to == c.value) {
        events.push_back(e);
        break;
      }
    }
  }
  return events;
}

// Why `c` can never hold, one level deep, as `plotweave explore` says it:
// `relative`, "which nothing brings about"; otherwise "nothing brings it about".
std::string why_never(const loader::Story& story, const std::vector<model::EventId>& bringers,
                      bool relative) {
  if (bringers.empty()) return relative ? "which nothing brings about" : "nothing brings it about";
  std::string out = relative ? "which only " : "only ";
  for (std::size_t i = 0; i < bringers.size(); ++i) {
    if (i > 0) out += i + 1 == bringers.size() ? " and " : ", ";
    out += '"' + event_name_text(story, bringers[i]) + '"';
  }
  const bool one = bringers.size() == 1;
  out += one ? " brings" : " bring";
  out += relative ? " about" : " it about";
  out += one ? ", and it can never happen itself" : ", and they can never happen themselves";
  return out;
}

// "needs a: x or b: y & c: z": what blocks each of the event's ways.
std::string needs_of(const loader::Story& story, const explore::EventResult& result) {
  std::string needs;
  for (const explore::AlternativeResult& alternative : result.alternatives) {
    std::string one;
    for (const explore::Condition& c : alternative.blocked_by) {
      if (!one.empty()) one += " & ";
      one += condition_text(story, c);
    }
    if (alternative.pair) {
      one = condition_text(story, alternative.pair->first) + " and " +
            condition_text(story, alternative.pair->second) + " at once";
    }
    if (one.empty()) continue;
    if (!needs.empty()) needs += " or ";
    needs += one;
  }
  return needs;
}

}  // namespace

std::string event_name_text(const loader::Story& story, model::EventId event) {
  std::string text;
  for (const std::string_view segment : story.event_name(event)) {
    if (!text.empty()) text += " \u25B6 ";
    text += support::display_text(segment);
  }
  return text;
}

void exploration_problems(const loader::Story& story, const model::Relations& relations,
                          const explore::Exploration& exploration,
                          const std::vector<ReadFile>& files, std::vector<Problem>& out) {
  // What brings each condition about that a why needs, found once.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<model::EventId>> bringers;
  const auto bringers_for = [&](const explore::Condition& c) -> const std::vector<model::EventId>& {
    const auto key = std::make_pair(c.aspect, c.value);
    auto it = bringers.find(key);
    if (it == bringers.end()) it = bringers.emplace(key, bringers_of(story, relations, c)).first;
    return it->second;
  };

  for (std::size_t e = 0; e < exploration.events.size(); ++e) {
    const explore::EventResult& result = exploration.events[e];
    if (result.verdict != explore::Verdict::Never) continue;
    const loader::SourceLocation place = story.event_location(e);
    Problem problem;
    problem.path = std::string(place.file);
    problem.line = place.line;
    problem.message = fmt::format("\"{}\" can never happen", event_name_text(story, e));
    if (result.alternatives.empty()) problem.hint = "it has no ways";
    const bool several = result.alternatives.size() > 1;
    for (std::size_t i = 0; i < result.alternatives.size(); ++i) {
      const explore::AlternativeResult& alternative = result.alternatives[i];
      const std::string subject = several ? fmt::format("way {}", i + 1) : "it";
      if (!problem.hint.empty()) problem.hint += '\n';
      if (alternative.proof == explore::Proof::Fixpoint) {
        std::string lines;
        for (const explore::Condition& c : alternative.blocked_by) {
          if (!lines.empty()) lines += '\n';
          lines += fmt::format("{} needs {}, {}", subject, condition_text(story, c),
                               why_never(story, bringers_for(c), true));
        }
        problem.hint += lines;
      } else if (alternative.pair) {
        problem.hint += fmt::format("{} needs {} and {} at once, which no state holds", subject,
                                    condition_text(story, alternative.pair->first),
                                    condition_text(story, alternative.pair->second));
      } else {
        problem.hint += fmt::format("{} applies in no reachable state", subject);
      }
    }
    problem.code = "never-possible";
    problem.severity = Severity::Warning;
    problem.whole_header = true;
    out.push_back(std::move(problem));
  }
  for (const explore::ConditionResult& result : exploration.conditions) {
    if (result.verdict != explore::Verdict::Never) continue;
    const explore::Condition& c = result.condition;
    const loader::SourceLocation place = story.value_location(c.aspect, c.value);
    if (place.line == 0) continue;
    Problem problem;
    problem.path = std::string(place.file);
    problem.line = place.line;
    const std::string_view aspect_name = story.aspect_name(c.aspect);
    const std::string_view value_name = story.value_name(c.aspect, c.value);
    problem.subject = value_name;
    // The exact place of the name, from the index of the text.
    for (const ReadFile& file : files) {
      if (file.text->path != place.file) continue;
      problem.span = value_span(file, place.line, aspect_name, value_name);
      break;
    }
    problem.message = fmt::format("{} can never hold", condition_text(story, c));
    problem.hint = result.proof == explore::Proof::Fixpoint
                       ? why_never(story, bringers_for(c), false)
                       : std::string("no reachable state has it");
    problem.code = "never-holds";
    problem.severity = Severity::Warning;
    out.push_back(std::move(problem));
  }
  for (const explore::StateExample& example : exploration.stuck.examples) {
    const explore::Path path = exploration.paths.path_to(example.node);
    if (path.empty()) continue;
    const loader::SourceLocation place = story.event_location(path.back().event);
    std::string values;
    for (const explore::Condition& c : example.values) {
      if (!values.empty()) values += ", ";
      values += condition_text(story, c);
    }
    Problem problem;
    problem.path = std::string(place.file);
    problem.line = place.line;
    problem.message =
        fmt::format("play gets stuck after this event ({} from the start): no step leads on",
                    plural(path.size(), "step", "steps"));
    if (!values.empty()) problem.hint = "values: " + values;
    problem.code = "stuck-state";
    problem.severity = Severity::Warning;
    problem.whole_header = true;
    out.push_back(std::move(problem));
  }
}

EventWords event_words(const loader::Story& story, const model::Relations& relations,
                       const explore::Exploration* exploration, const SearchBudget& budget,
                       model::EventId event) {
  const std::size_t ways = story.model().event(event).alternative_count();
  EventWords words;
  words.lens = plural(ways, "way", "ways");
  words.hover = words.lens;
  if (exploration == nullptr || event >= exploration->events.size()) return words;
  const explore::EventResult& result = exploration->events[event];
  const explore::SearchStats& search = exploration->search;
  switch (result.verdict) {
    case explore::Verdict::Reachable: {
      const std::uint64_t steps = exploration->paths.distance(result.at.node);
      std::string reach =
          steps == 0 ? "possible at the start" : "reachable in " + plural(steps, "step", "steps");
      if (!result.at.shortest) reach += " (perhaps fewer)";
      words.lens += " \u00B7 " + reach;
      words.hover += " \u00B7 " + reach;
      return words;
    }
    case explore::Verdict::Unknown: {
      std::string why;
      if (search.cancelled) {
        why = "unknown: the search was stopped";
      } else if (search.timed_out) {
        why = fmt::format("unknown: the search stopped at the server's time limit ({} ms)",
                          budget.time_limit.count());
      } else if (budget.max_states == 0) {
        why = "unknown: the server searches no states (searchStates is 0)";
      } else {
        why = fmt::format("unknown: the search stopped at the server's budget of {} states",
                          budget.max_states);
      }
      words.lens += " \u00B7 " + why;
      words.hover += " \u00B7 " + why;
      return words;
    }
    case explore::Verdict::Never:
      break;
  }
  const std::string needs = needs_of(story, result);
  const std::string text = result.alternatives.empty() ? "never possible: it has no way"
                           : needs.empty() ? "never possible: no reachable state allows it"
                                           : "never possible: needs " + needs;
  words.lens = text;
  words.hover = plural(ways, "way", "ways") + " \u00B7 " + text;
  for (const explore::AlternativeResult& alternative : result.alternatives) {
    for (const explore::Condition& c : alternative.blocked_by) {
      words.hover += fmt::format("\n- `{}`: {}", condition_text(story, c),
                                 why_never(story, bringers_of(story, relations, c), false));
    }
  }
  return words;
}

}  // namespace plotweave::lsp
