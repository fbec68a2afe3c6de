// Exploring a story: the relaxed fixpoint, then the engines in turn, each
// answering what the one before left unknown. The explicit search decides
// everything when the reachable states fit its limit, and so does the
// symbolic engine within its budget of nodes; beyond them the pairs prove
// what they can never, and the directed search finds paths to what it can.
// Whatever holds at the start is reachable in no steps, whatever ran.
#include "explore/explore.h"

#include <algorithm>

#include "explore/directed.h"
#include "explore/explicit_search.h"
#include "explore/fixpoint.h"
#include "explore/pairs.h"
#include "explore/symbolic.h"

namespace plotweave::explore {
namespace {

using Clock = std::chrono::steady_clock;

// What the start holds: alternatives whose required values are all
// defaults (and that the fixpoint leaves alive), the defaults, and goals
// made of those. Each is reachable in no steps, which is a shortest path.
// Where an ending holds at the start, play ends there: no alternative applies.
void settle_start(const CompactStory& story, const Fixpoint& fixpoint,
                  const ExploreOptions& options, Exploration& result) {
  const std::vector<GoalTarget>& goals = options.goals;
  std::optional<PathNode> start;
  const auto start_node = [&] {
    if (!start) start = result.paths.add_path({});
    return *start;
  };
  const auto applies_at_start = [&](std::uint32_t alt) {
    if (!fixpoint.alive[alt]) return false;
    const auto entries = story.entries_of(alt);
    return std::all_of(entries.begin(), entries.end(),
                       [](const CompactEntry& e) { return e.from == 0; });
  };
  const auto holds_at_start = [&](const GoalTarget& target, bool ended) {
    return std::all_of(target.parts.begin(), target.parts.end(), [&](const GoalPart& part) {
      if (part.condition) return part.condition->value == 0;
      return !ended && std::any_of(part.events.begin(), part.events.end(), [&](std::uint64_t e) {
               for (std::uint32_t alt = story.event_starts[e]; alt < story.event_starts[e + 1];
                    ++alt) {
                 if (applies_at_start(alt)) return true;
               }
               return false;
             });
    });
  };
  const bool start_ends =
      std::any_of(options.endings.begin(), options.endings.end(),
                  [&](const GoalTarget& ending) { return holds_at_start(ending, false); });
  const auto at_start = [&](std::uint32_t alt) { return !start_ends && applies_at_start(alt); };
  for (std::size_t e = 0; e < result.events.size(); ++e) {
    EventResult& event = result.events[e];
    const std::uint32_t first = story.event_starts[e];
    const std::uint32_t end = story.event_starts[e + 1];
    if (event.alternatives.empty()) {
      // Only the events' verdicts are kept.
      if (event.verdict != Verdict::Unknown) continue;
      for (std::uint32_t alt = first; alt < end; ++alt) {
        if (at_start(alt)) {
          event.verdict = Verdict::Reachable;
          event.at = Witness{start_node(), true};
          break;
        }
      }
      continue;
    }
    for (std::uint32_t alt = first; alt < end; ++alt) {
      AlternativeResult& out = event.alternatives[alt - first];
      if (out.verdict == Verdict::Unknown && at_start(alt)) {
        out.verdict = Verdict::Reachable;
        out.at = Witness{start_node(), true};
      }
    }
  }
  for (ConditionResult& c : result.conditions) {
    if (c.verdict == Verdict::Unknown && c.condition.value == 0) {
      c.verdict = Verdict::Reachable;
      c.at = Witness{start_node(), true};
    }
  }
  for (std::size_t g = 0; g < goals.size() && g < result.goals.size(); ++g) {
    GoalResult& out = result.goals[g];
    if (out.verdict != Verdict::Unknown) continue;
    if (holds_at_start(goals[g], start_ends)) {
      out.verdict = Verdict::Reachable;
      out.at = Witness{start_node(), true};
    }
  }
}

// An alternative that applies in a reachable state brings its values about
// one step later: the conditions still unknown that some reachable
// alternative brings about are reachable by its path and that step.
void settle_by_steps(const CompactStory& story, const std::vector<GoalTarget>& goals,
                     Exploration& result) {
  std::vector<std::uint32_t> path;
  const std::vector<std::uint64_t> starts = story.condition_starts();
  for (std::size_t e = 0; e < result.events.size(); ++e) {
    const EventResult& event = result.events[e];
    for (std::size_t i = 0; i < event.alternatives.size(); ++i) {
      const AlternativeResult& alt = event.alternatives[i];
      if (alt.verdict != Verdict::Reachable) continue;
      const std::uint32_t index = story.event_starts[e] + static_cast<std::uint32_t>(i);
      path.clear();
      for (const CompactEntry& entry : story.entries_of(index)) {
        ConditionResult& c = result.conditions[starts[entry.aspect] + entry.to];
        if (c.verdict != Verdict::Unknown) continue;
        if (path.empty()) {
          for (const Step& step : result.paths.path_to(alt.at.node)) {
            path.push_back(story.event_starts[step.event] + step.alternative);
          }
          path.push_back(index);
        }
        c.verdict = Verdict::Reachable;
        c.at = Witness{result.paths.add_path(path), false};
      }
    }
  }
  // So are goals that are one condition.
  for (std::size_t g = 0; g < goals.size() && g < result.goals.size(); ++g) {
    const std::vector<GoalPart>& parts = goals[g].parts;
    if (result.goals[g].verdict != Verdict::Unknown || parts.size() != 1 || !parts[0].condition) {
      continue;
    }
    const ConditionResult& c =
        result.conditions[starts[parts[0].condition->aspect] + parts[0].condition->value];
    if (c.verdict == Verdict::Reachable) {
      result.goals[g].verdict = Verdict::Reachable;
      result.goals[g].at = c.at;
    }
  }
}

// A path not known to be shortest is one all the same when every state
// nearer the start was looked at: `examined` is the distance up to which
// every state was.
void prove_short_paths(const PathTree& tree, std::uint64_t examined, Exploration& result) {
  const auto check = [&](Witness& at) {
    if (at.node != kNoNode && !at.shortest && tree.distance(at.node) <= examined + 1) {
      at.shortest = true;
    }
  };
  for (EventResult& event : result.events) {
    for (AlternativeResult& alt : event.alternatives) check(alt.at);
  }
  for (ConditionResult& c : result.conditions) check(c.at);
  for (GoalResult& g : result.goals) check(g.at);
}

// Each event's verdict from its alternatives': reachable at the nearest of
// their witnesses, never when all are (by the strongest proof any needed),
// otherwise unknown. Its witness is a shortest one when the nearest is and
// no other alternative could be nearer: each is never, proved shortest, or
// not found among the states examined, which lie nearer still.
void sum_up_events(const PathTree& tree, std::uint64_t examined, Exploration& result) {
  for (EventResult& event : result.events) {
    if (event.alternatives.empty()) continue;
    const AlternativeResult* nearest = nullptr;
    bool all_never = true;
    bool all_fixpoint = true;
    Proof strongest = Proof::Fixpoint;
    for (const AlternativeResult& alt : event.alternatives) {
      if (alt.verdict == Verdict::Reachable &&
          (nearest == nullptr || tree.distance(alt.at.node) < tree.distance(nearest->at.node))) {
        nearest = &alt;
      }
      if (alt.verdict != Verdict::Never) {
        all_never = false;
        continue;
      }
      all_fixpoint = all_fixpoint && alt.proof == Proof::Fixpoint;
      if (alt.proof == Proof::Search || (alt.proof == Proof::Pairs && strongest != Proof::Search)) {
        strongest = alt.proof;
      }
    }
    event.proof = Proof::None;
    if (nearest != nullptr) {
      const std::uint64_t d = tree.distance(nearest->at.node);
      bool shortest = nearest->at.shortest;
      for (const AlternativeResult& alt : event.alternatives) {
        if (!shortest) break;
        const bool settled =
            alt.verdict == Verdict::Never || (alt.verdict == Verdict::Reachable && alt.at.shortest);
        shortest = settled || d <= examined + 1;
      }
      event.verdict = Verdict::Reachable;
      event.at = Witness{nearest->at.node, shortest};
    } else if (all_never) {
      event.verdict = Verdict::Never;
      event.proof = all_fixpoint ? Proof::Fixpoint : strongest;
      event.at = Witness{};
    } else {
      event.verdict = Verdict::Unknown;
      event.at = Witness{};
    }
  }
}

// No more states than the product of the value counts the fixpoint leaves
// possible can be reachable.
support::BigCount state_bound(const CompactStory& story, const Fixpoint& fixpoint) {
  support::BigCount bound = 1;
  for (std::uint32_t a = 0; a < story.aspect_count(); ++a) {
    std::uint32_t possible = 0;
    for (std::uint32_t v = 0; v < story.value_counts[a]; ++v)
      possible += fixpoint.holds_possibly(a, v);
    if (possible > 1) bound *= possible;
  }
  return bound;
}

}  // namespace

Exploration explore_story(const CompactStory& story, const ExploreOptions& options) {
  const Clock::time_point began = Clock::now();
  std::optional<Clock::time_point> deadline;
  if (options.time_limit.count() > 0) deadline = began + options.time_limit;
  const auto stopped = [&] {
    return (deadline && Clock::now() >= *deadline) || (options.cancelled && options.cancelled());
  };

  const Fixpoint fixpoint = compute_fixpoint(story);
  std::vector<std::uint32_t> event_starts(story.event_starts.begin(), story.event_starts.end() - 1);
  Exploration result;
  result.paths = PathTree(std::move(event_starts));

  const EngineChoice engine = options.engine;
  // Auto: the pairs whenever a search ran and left something open, the
  // directed search only within a time limit, which is its budget.
  const bool explicit_runs = engine == EngineChoice::Auto || engine == EngineChoice::Explicit;
  // Auto: the symbolic engine after an explicit search that stopped; with
  // no states to store, the fixpoint alone.
  const bool symbolic_runs =
      (engine == EngineChoice::Auto && options.max_nodes > 0 && options.max_states > 0) ||
      engine == EngineChoice::Symbolic;
  const bool directed_runs = (engine == EngineChoice::Auto && options.time_limit.count() > 0) ||
                             engine == EngineChoice::Directed;
  const bool pairs_run =
      engine != EngineChoice::Auto || options.max_states > 0 || symbolic_runs || directed_runs;
  const bool more_after = pairs_run || symbolic_runs || directed_runs;

  ExploreOptions first = options;
  if (!explicit_runs) first.max_states = 0;
  // The engines after the explicit search work on the alternatives' results.
  if (more_after) first.alternative_results = true;
  if (deadline) {
    first.time_limit =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
    first.time_limit = std::max(first.time_limit, std::chrono::milliseconds(1));
  }
  explicit_search(story, fixpoint, first, result);
  const bool explicit_ran = first.max_states > 0;

  bool complete = result.search.complete;
  bool cut_short = false;
  // Whether the run may go on to the next engine; a run stopped before one
  // that was to run was cut short.
  const auto may_go_on = [&] {
    if (!stopped()) return true;
    cut_short = true;
    return false;
  };
  if (!complete && symbolic_runs && may_go_on()) {
    // On a story whose layers do not compress the diagrams outgrow any
    // budget slowly; with the directed search to follow, the symbolic
    // engine has a third of the time left, the rest is for what follows,
    // and in auto it gives up as soon as its layers show it will not
    // finish within that.
    ExploreOptions symbolic = first;
    if (deadline && directed_runs) {
      symbolic.time_limit = std::max(
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()) / 3,
          std::chrono::milliseconds(1));
    }
    SymbolicTuning tuning;
    tuning.give_up = engine == EngineChoice::Auto;
    complete = symbolic_search(story, fixpoint, symbolic, result, tuning, nullptr);
  }
  bool decided_by_directed = false;
  if (!complete) {
    if (pairs_run && may_go_on()) {
      cut_short =
          !prove_by_pairs(story, fixpoint, options.goals, deadline, options.cancelled, result);
    }
    settle_start(story, fixpoint, options, result);
    settle_by_steps(story, options.goals, result);
    if (directed_runs && may_go_on()) {
      const std::size_t before = result.paths.size();
      const DirectedStats stats = directed_search(story, fixpoint, options, deadline, result);
      cut_short = cut_short || stats.stopped;
      decided_by_directed = result.paths.size() > before;
      settle_by_steps(story, options.goals, result);
    }
    // Every state up to one step short of the explicit search's depth was
    // looked at; without it, the start.
    const std::uint64_t examined =
        explicit_ran && result.search.depth > 0 ? result.search.depth - 1 : 0;
    prove_short_paths(result.paths, examined, result);
    sum_up_events(result.paths, examined, result);
    result.search.bound = state_bound(story, fixpoint);
    if (decided_by_directed) result.search.engine = Engine::Directed;
  }
  if (cut_short) {
    if (options.cancelled && options.cancelled()) {
      result.search.cancelled = true;
    } else if (deadline && Clock::now() >= *deadline) {
      result.search.timed_out = true;
    }
  }
  if (!options.alternative_results) {
    for (EventResult& event : result.events) event.alternatives = {};
  }
  return result;
}

}  // namespace plotweave::explore
