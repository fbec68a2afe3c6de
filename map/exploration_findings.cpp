// Verdicts, proofs, paths and the marks of trouble, taken from an exploration.
#include "map/exploration_findings.h"

#include <algorithm>

#include "explore/compact_story.h"
#include "explore/explore.h"
#include "explore/run.h"

namespace plotweave::map {
namespace {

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
  if (verdict == explore::Verdict::Reachable) return Tier::Search;
  switch (proof) {
    case explore::Proof::Fixpoint:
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
template <class Mark>
void mark_last_step(const explore::Exploration& exploration, explore::StateIndex state,
                    Findings& findings, Mark mark) {
  const explore::Path path = exploration.paths.path_to(state);
  if (!path.empty() && path.back().event < findings.events.size()) {
    mark(findings.events[path.back().event]);
  }
}

}  // namespace

Findings findings_from(const explore::Exploration& exploration, const StorySource& source) {
  Findings findings = unknown_findings(source);
  findings.explored = true;
  findings.searched = exploration.search.max_states != 0;
  findings.search_complete = exploration.search.complete;
  for (std::size_t event = 0; event < exploration.events.size() && event < findings.events.size();
       ++event) {
    const explore::EventResult& result = exploration.events[event];
    EventFinding& finding = findings.events[event];
    finding.verdict = verdict_of(result.verdict);
    finding.tier = tier_of(result.verdict, result.proof);
    if (result.verdict == explore::Verdict::Reachable) {
      for (const explore::Step& step : exploration.paths.path_to(result.state)) {
        finding.path.push_back(Step{step.event, step.alternative});
      }
    }
    finding.alternatives.resize(result.alternatives.size());
    for (std::size_t way = 0; way < result.alternatives.size(); ++way) {
      const explore::AlternativeResult& alternative = result.alternatives[way];
      finding.alternatives[way].verdict = verdict_of(alternative.verdict);
      finding.alternatives[way].tier = tier_of(alternative.verdict, alternative.proof);
      for (const explore::Condition& condition : alternative.blocked_by) {
        finding.alternatives[way].blocked_by.push_back(condition_of(condition));
      }
    }
  }
  for (const explore::ConditionResult& condition : exploration.conditions) {
    if (condition.verdict == explore::Verdict::Never) {
      findings.never_holding.push_back(ConditionFinding{
          condition_of(condition.condition), tier_of(condition.verdict, condition.proof)});
    }
  }
  findings.stuck_count = exploration.stuck.count;
  for (const explore::StateExample& example : exploration.stuck.examples) {
    mark_last_step(exploration, example.state, findings,
                   [](EventFinding& finding) { finding.leads_to_stuck = true; });
  }
  if (exploration.soft_locks) {
    findings.soft_lock_count = exploration.soft_locks->count;
    for (const explore::StateExample& example : exploration.soft_locks->examples) {
      mark_last_step(exploration, example.state, findings,
                     [](EventFinding& finding) { finding.leads_to_soft_lock = true; });
    }
  }
  for (const explore::NoReturn& step : exploration.no_return) {
    if (step.step.event < findings.events.size()) findings.events[step.step.event].no_return = true;
  }
  return findings;
}

Findings explore_findings(const StorySource& source,
                          std::optional<std::uint64_t> max_states,
                          std::size_t searched_events) {
  const explore::CompactStory& compact = source.compact();
  explore::ExploreOptions options;
  if (max_states) {
    options.max_states = *max_states;
  } else if (compact.event_count() > searched_events) {
    options.max_states = 0;
  } else {
    const explore::MemoryCost cost = explore::memory_cost(compact);
    options.max_states = std::min(explore::kDefaultMaxStates,
                                  explore::kDefaultMemory / std::max<std::uint64_t>(cost.per_state, 1));
  }
  return findings_from(explore::explore_story(compact, options), source);
}

}  // namespace plotweave::map
