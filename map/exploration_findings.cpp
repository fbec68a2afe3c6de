// Verdicts, proofs, paths and the marks of trouble, taken from an exploration.
#include "map/exploration_findings.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "explore/compact_story.h"
#include "explore/explore.h"
#include "findings/command.h"

namespace plotweave::map {
namespace {

// Runs an exploration of a story and turns its results into the map's findings. `explore_findings`
// chooses how far to search and passes the result to `findings_from`, which fills in verdicts,
// counts and marks for each event at once. Paths and ways are costlier, so `detail_of` works them
// out when an event is asked for, from the exploration that the findings keep. When no search ran,
// the ways are derived from the fixpoint's conditions instead.
Verdict verdict_of(explore::Verdict verdict) {
  switch (verdict) {
    case explore::Verdict::Reachable:
      return Verdict::Reachable;
    case explore::Verdict::Never:
      return Verdict::Never;
    case explore::Verdict::Unknown:
      break;
  }
  return Verdict::Unknown;
}

Tier tier_of(explore::Verdict verdict, explore::Proof proof) {
  // A reachable verdict counts as found by search whatever proof is recorded; the proof matters
  // only for the others.
  if (verdict == explore::Verdict::Reachable) return Tier::Search;
  switch (proof) {
    case explore::Proof::Fixpoint:
    case explore::Proof::Pairs:
      return Tier::Fixpoint;
    case explore::Proof::Search:
      return Tier::Search;
    case explore::Proof::None:
      break;
  }
  return Tier::None;
}

Condition condition_of(const explore::Condition& condition) {
  return Condition{condition.aspect, condition.value};
}

// The event of the last step of the path to `state`, if the path has a step.
std::optional<std::uint64_t> last_event(const explore::Exploration& exploration,
                                        explore::PathNode state) {
  const explore::Path path = exploration.paths.path_to(state);
  // A state with no step before it has no event to blame, and callers must expect that.
  if (path.empty()) return std::nullopt;
  return path.back().event;
}

std::vector<Step> steps_of(const explore::Path& path) {
  std::vector<Step> steps;
  steps.reserve(path.size());
  for (const explore::Step& step : path) steps.push_back(Step{step.event, step.alternative});
  return steps;
}

// The ways of an event after the fixpoint alone, which explore was asked not
// to keep: a way is never possible when a condition it requires can never
// hold, and unknown otherwise.
std::vector<AlternativeFinding> fixpoint_ways(const explore::Exploration& exploration,
                                              const StorySource& source, EventId event) {
  const explore::CompactStory& story = source.compact();
  const std::vector<std::uint64_t> starts = story.condition_starts();
  std::vector<AlternativeFinding> ways;
  // The ways of all events lie in one row, cut by `event_starts`: with starts 0, 2, 5, event 1 has
  // ways 2, 3 and 4. The caller must have checked `event`, as nothing here does.
  for (std::uint32_t alt = story.event_starts[event]; alt < story.event_starts[event + 1]; ++alt) {
    AlternativeFinding& way = ways.emplace_back();
    for (const explore::CompactEntry& entry : story.entries_of(alt)) {
      // Conditions lie flat, aspect after aspect: if the starts are 0 and 3, value 1 of aspect 1
      // is at 4.
      const explore::ConditionResult& condition = exploration.conditions[starts[entry.aspect] + entry.from];
      // Both verdict and proof are asked for, so that what is reported under the fixpoint's tier
      // was proved by it.
      if (condition.verdict == explore::Verdict::Never && condition.proof == explore::Proof::Fixpoint) {
        way.blocked_by.push_back(Condition{entry.aspect, entry.from});
      }
    }
    // One condition that can never hold blocks the way; otherwise the defaults of the finding
    // stand.
    if (!way.blocked_by.empty()) {
      way.verdict = Verdict::Never;
      way.tier = Tier::Fixpoint;
    }
  }
  return ways;
}

EventDetail detail_of(const explore::Exploration& exploration, const StorySource& source,
                      EventId event) {
  EventDetail detail;
  // An event the exploration does not know gets an empty detail instead of a read past the end.
  if (event >= exploration.events.size()) return detail;
  const explore::EventResult& result = exploration.events[event];
  if (result.verdict == explore::Verdict::Reachable) {
    detail.path = steps_of(exploration.paths.path_to(result.at.node));
  }
  // A limit of 0 states means that no search ran. The ways then come from the conditions, and the
  // parts below on losing ways and soft locks are left out.
  if (exploration.search.max_states == 0 && result.alternatives.empty()) {
    detail.alternatives = fixpoint_ways(exploration, source, event);
    return detail;
  }
  // Ways keep the index they have in the result.
  detail.alternatives.resize(result.alternatives.size());
  for (std::size_t way = 0; way < result.alternatives.size(); ++way) {
    const explore::AlternativeResult& alternative = result.alternatives[way];
    detail.alternatives[way].verdict = verdict_of(alternative.verdict);
    detail.alternatives[way].tier = tier_of(alternative.verdict, alternative.proof);
    for (const explore::Condition& condition : alternative.blocked_by) {
      detail.alternatives[way].blocked_by.push_back(condition_of(condition));
    }
  }
  for (const explore::NoReturn& point : exploration.no_return) {
    if (point.step.event == event) {
      detail.losing.push_back(
          LosingWay{point.step.alternative, steps_of(exploration.paths.path_to(point.node))});
    }
  }
  if (exploration.soft_locks) {
    for (const explore::StateExample& example : exploration.soft_locks->examples) {
      // An example without a last step compares unequal to every event. The first match is enough,
      // as one path is shown.
      if (last_event(exploration, example.node) == event) {
        detail.soft_lock_path = steps_of(exploration.paths.path_to(example.node));
        break;
      }
    }
  }
  return detail;
}

}  // namespace

Findings findings_from(explore::Exploration exploration, const StorySource& source) {
  // Everything starts as unknown, so whatever the exploration does not cover keeps that state.
  Findings findings = unknown_findings(source);
  findings.explored = true;
  findings.searched = exploration.search.max_states != 0;
  findings.search_complete = exploration.search.complete;
  findings.with_goals = !exploration.goals.empty();
  // The smaller size guards both lists, and the marks below check event numbers against it too.
  const std::size_t events = std::min(exploration.events.size(), findings.events.size());
  for (std::size_t event = 0; event < events; ++event) {
    const explore::EventResult& result = exploration.events[event];
    findings.events[event].verdict = verdict_of(result.verdict);
    findings.events[event].tier = tier_of(result.verdict, result.proof);
  }
  for (const explore::ConditionResult& condition : exploration.conditions) {
    if (condition.verdict == explore::Verdict::Never) {
      findings.never_holding.push_back(ConditionFinding{
          condition_of(condition.condition), tier_of(condition.verdict, condition.proof)});
    }
  }
  // A count that does not fit 64 bits becomes the greatest value, so it still reads as huge and
  // not as zero.
  findings.stuck_count = exploration.stuck.count.to_u64().value_or(~std::size_t{0});
  // The marks rest on the examples, not on the count: an event gets one only if an example's path
  // ends with it.
  for (const explore::StateExample& example : exploration.stuck.examples) {
    const auto event = last_event(exploration, example.node);
    if (event && *event < events) findings.events[*event].leads_to_stuck = true;
  }
  if (exploration.soft_locks) {
    findings.soft_lock_count = exploration.soft_locks->count.to_u64().value_or(~std::size_t{0});
    for (const explore::StateExample& example : exploration.soft_locks->examples) {
      const auto event = last_event(exploration, example.node);
      if (event && *event < events) findings.events[*event].leads_to_soft_lock = true;
    }
  }
  findings.no_return_count = exploration.no_return.size();
  for (const explore::NoReturn& point : exploration.no_return) {
    if (point.step.event < events) findings.events[point.step.event].no_return = true;
  }
  // Moved only now, as all the loops above still read `exploration`. Copies of the callable share
  // this one exploration, but `source` is held by reference and must outlive the findings.
  auto kept = std::make_shared<const explore::Exploration>(std::move(exploration));
  findings.detail = [kept, &source](EventId event) { return detail_of(*kept, source, event); };
  return findings;
}

Findings explore_findings(const StorySource& source, std::optional<std::uint64_t> max_states,
                          std::size_t searched_events, std::vector<explore::GoalTarget> goals) {
  const explore::CompactStory& compact = source.compact();
  explore::ExploreOptions options;
  options.goals = std::move(goals);
  // A given limit wins over the size of the story, and 0 asks for the fixpoint alone.
  if (max_states) {
    options.max_states = *max_states;
  } else if (compact.event_count() > searched_events) {
    options.max_states = 0;
  } else {
    // The default of the one rule, which refuses nothing.
    options.max_states =
        findings::max_states_for(compact, !options.goals.empty(), std::nullopt).value_or(0);
  }
  // The search's findings per way are its own: kept whenever it runs.
  options.alternative_results = options.max_states != 0;
  return findings_from(explore::explore_story(compact, options), source);
}

}  // namespace plotweave::map
