// The exploration against an independent brute force on thousands of random
// small stories: every assignment of values, distances by repeated
// relaxation (nothing taken in a state where an ending holds), and from them
// every verdict, shortest path, stuck state, ending, soft lock and point of
// no return, for any goal and for each.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "explore/explore.h"

namespace plotweave::explore {
namespace {

// Marks a state that no path reaches. As the largest value it loses in every std::min against a
// real distance, but it must be tested before 1 is added to it: kFar + 1 wraps round to 0.
constexpr std::uint64_t kFar = std::numeric_limits<std::uint64_t>::max();

using Values = std::vector<std::uint32_t>;

// A random story of a few aspects of one to three values and a few events of
// up to three alternatives.
CompactStory random_story(std::mt19937_64& random) {
  CompactStory story;
  const auto pick = [&](std::uint32_t n) {
    return static_cast<std::uint32_t>(
        std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random));
  };
  const std::uint32_t aspects = 1 + pick(4);
  for (std::uint32_t a = 0; a < aspects; ++a) story.value_counts.push_back(1 + pick(3));
  const std::uint32_t events = 1 + pick(6);
  for (std::uint32_t e = 0; e < events; ++e) {
    story.add_event();
    const std::uint32_t alternatives = pick(4);
    for (std::uint32_t i = 0; i < alternatives; ++i) {
      std::vector<std::uint32_t> order(aspects);
      for (std::uint32_t a = 0; a < aspects; ++a) order[a] = a;
      std::shuffle(order.begin(), order.end(), random);
      const std::uint32_t entries = 1 + pick(std::min<std::uint32_t>(aspects, 3));
      for (std::uint32_t k = 0; k < entries; ++k) {
        const std::uint32_t a = order[k];
        const std::uint32_t from = pick(story.value_counts[a]);
        const std::uint32_t to = pick(3) == 0 ? from : pick(story.value_counts[a]);
        story.add_entry({a, from, to});
      }
      story.end_alternative();
    }
  }
  return story;
}

// Whether every part of `target` holds where `values` hold: its condition,
// or one of its events can be taken (as `applies` says of an alternative).
template <class Applies>
bool holds(const CompactStory& story, const GoalTarget& target, const Values& values,
           Applies applies) {
  for (const GoalPart& part : target.parts) {
    bool holds = false;
    if (part.condition) holds = values[part.condition->aspect] == part.condition->value;
    for (const std::uint64_t e : part.events) {
      for (std::size_t alt = story.event_starts[e]; alt < story.event_starts[e + 1]; ++alt) {
        holds = holds || applies(alt);
      }
    }
    if (!holds) return false;
  }
  return true;
}

// Every assignment of values, numbered; distances from the start by
// relaxation until nothing changes. Where one of `endings` holds play ends:
// nothing is taken there.
struct Brute {
  const CompactStory& story;
  std::vector<Values> states;
  std::map<Values, std::size_t> number;
  std::vector<std::uint64_t> distance;
  std::vector<bool> ending;

  Brute(const CompactStory& compact, const std::vector<GoalTarget>& endings) : story(compact) {
    Values values(story.aspect_count(), 0);
    while (true) {
      number[values] = states.size();
      states.push_back(values);
      std::size_t a = 0;
      while (a < values.size() && ++values[a] == story.value_counts[a]) values[a++] = 0;
      if (a == values.size()) break;
    }
    ending.assign(states.size(), false);
    for (std::size_t s = 0; s < states.size(); ++s) {
      for (const GoalTarget& target : endings) {
        ending[s] = ending[s] || holds(story, target, states[s],
                                       [&](std::size_t alt) { return applies(alt, states[s]); });
      }
    }
    distance.assign(states.size(), kFar);
    distance[0] = 0;
    for (bool changed = true; changed;) {
      changed = false;
      for (std::size_t s = 0; s < states.size(); ++s) {
        if (distance[s] == kFar || ending[s]) continue;
        for (std::size_t alt = 0; alt < story.alternative_count(); ++alt) {
          if (!applies(alt, states[s])) continue;
          const std::size_t t = number.at(apply(alt, states[s]));
          if (distance[s] + 1 < distance[t]) {
            distance[t] = distance[s] + 1;
            changed = true;
          }
        }
      }
    }
  }
  [[nodiscard]] bool applies(std::size_t alt, const Values& values) const {
    for (const CompactEntry& e : story.entries_of(alt)) {
      if (values[e.aspect] != e.from) return false;
    }
    return true;
  }
  [[nodiscard]] Values apply(std::size_t alt, Values values) const {
    for (const CompactEntry& e : story.entries_of(alt)) values[e.aspect] = e.to;
    return values;
  }
  // Whether the alternative can be taken in state s: it applies, and play
  // has not ended there.
  [[nodiscard]] bool takes(std::size_t alt, std::size_t s) const {
    return !ending[s] && applies(alt, states[s]);
  }
  [[nodiscard]] bool reachable(std::size_t s) const { return distance[s] != kFar; }
  [[nodiscard]] bool stuck(std::size_t s) const {
    if (ending[s]) return false;
    for (std::size_t alt = 0; alt < story.alternative_count(); ++alt) {
      if (applies(alt, states[s]) && apply(alt, states[s]) != states[s]) return false;
    }
    return true;
  }
  // The least distance of a reachable state with the property, or kFar.
  template <class Property>
  [[nodiscard]] std::uint64_t nearest(Property property) const {
    std::uint64_t best = kFar;
    for (std::size_t s = 0; s < states.size(); ++s) {
      if (reachable(s) && property(s)) best = std::min(best, distance[s]);
    }
    return best;
  }
  // Replays `path` from the start; the state it ends in, or nothing if a
  // step does not apply where it is taken.
  [[nodiscard]] std::optional<std::size_t> replay(const Path& path) const {
    Values values(story.aspect_count(), 0);
    for (const Step& step : path) {
      if (step.event >= story.event_count()) return std::nullopt;
      const std::size_t alt = story.event_starts[step.event] + step.alternative;
      if (alt >= story.event_starts[step.event + 1] || !takes(alt, number.at(values))) {
        return std::nullopt;
      }
      values = apply(alt, values);
    }
    return number.at(values);
  }
};

// The relaxed fixpoint by naive iteration.
std::set<std::pair<std::uint32_t, std::uint32_t>> relaxed(const CompactStory& story) {
  std::set<std::pair<std::uint32_t, std::uint32_t>> possible;
  for (std::uint32_t a = 0; a < story.aspect_count(); ++a) possible.insert({a, 0});
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t alt = 0; alt < story.alternative_count(); ++alt) {
      bool alive = true;
      for (const CompactEntry& e : story.entries_of(alt))
        alive = alive && possible.count({e.aspect, e.from});
      if (!alive) continue;
      for (const CompactEntry& e : story.entries_of(alt))
        changed |= possible.insert({e.aspect, e.to}).second;
    }
  }
  return possible;
}

// Checks a reachable verdict's witness: its path replays, ends where
// `property` holds, and has the least length when it claims to.
template <class Property>
void expect_path(const Brute& brute, const Exploration& ex, Witness at, Property property,
                 const char* what) {
  const Path path = ex.paths.path_to(at.node);
  const std::optional<std::size_t> end = brute.replay(path);
  ASSERT_TRUE(end.has_value()) << what << ": the path does not replay";
  EXPECT_TRUE(property(*end)) << what;
  if (at.shortest) {
    EXPECT_EQ(path.size(), brute.nearest(property)) << what << ": not a shortest path";
  }
  EXPECT_EQ(ex.paths.distance(at.node), path.size()) << what;
}

// How often the engines beyond a complete search answered, so that a test
// can show it exercised them.
struct Answered {
  std::size_t by_pairs = 0;
  std::size_t by_directed = 0;  // paths not known to be shortest
};

// A random target of `story`: a condition, an event, or both at once.
GoalTarget random_target(const CompactStory& story, std::mt19937_64& random) {
  GoalTarget target;
  const auto kind = random() % 3;
  if (kind != 1) {
    target.text = "condition";
    const auto a = static_cast<std::uint32_t>(random() % story.aspect_count());
    target.parts.push_back({Condition{a, random() % story.value_counts[a]}, {}});
  }
  if (kind != 0) {
    target.text += kind == 2 ? " & event" : "event";
    target.parts.push_back({std::nullopt, {random() % story.event_count()}});
  }
  return target;
}

// With `endings`, now and then an ending or two.
void check_story(const CompactStory& story, std::uint64_t max_states, EngineChoice engine,
                 std::mt19937_64& random, Answered& answered, bool endings = false) {
  // Up to three random goals.
  ExploreOptions options;
  options.max_states = max_states;
  options.engine = engine;
  // A time limit lets Auto run the directed search; no test comes near it.
  if (random() % 2 == 0) options.time_limit = std::chrono::minutes(10);
  options.jobs = 1 + static_cast<unsigned>(random() % 3);
  // Every way of storing states, in turn.
  options.store = static_cast<StateStore>(random() % 5);
  options.examples = 3;
  for (std::uint64_t goals = random() % 4; goals > 0; --goals) {
    options.goals.push_back(random_target(story, random));
  }
  if (endings && random() % 3 == 0) {
    for (std::uint64_t count = 1 + random() % 2; count > 0; --count) {
      options.endings.push_back(random_target(story, random));
    }
  }
  const Brute brute(story, options.endings);
  const auto possible = relaxed(story);
  std::uint64_t reachable_count = 0;
  for (std::size_t s = 0; s < brute.states.size(); ++s) reachable_count += brute.reachable(s);

  const Exploration ex = explore_story(story, options);
  const bool complete = ex.search.complete;
  for (const EventResult& event : ex.events) {
    for (const AlternativeResult& alt : event.alternatives) {
      answered.by_pairs += alt.proof == Proof::Pairs;
      answered.by_directed += alt.verdict == Verdict::Reachable && !alt.at.shortest;
    }
  }
  SCOPED_TRACE(testing::Message() << "max_states " << max_states << ", reachable "
                                  << reachable_count);
  const bool explicit_runs = engine == EngineChoice::Auto || engine == EngineChoice::Explicit;
  EXPECT_EQ(complete, explicit_runs && max_states > 0 && reachable_count <= max_states);
  if (complete) {
    EXPECT_EQ(ex.search.states, support::BigCount(reachable_count));
    std::uint64_t transitions = 0;
    std::uint64_t depth = 0;
    for (std::size_t s = 0; s < brute.states.size(); ++s) {
      if (!brute.reachable(s)) continue;
      depth = std::max(depth, brute.distance[s]);
      for (std::size_t alt = 0; alt < story.alternative_count(); ++alt) {
        transitions += brute.takes(alt, s);
      }
    }
    EXPECT_EQ(ex.search.transitions, transitions);
    EXPECT_EQ(ex.search.depth, depth);
    EXPECT_EQ(ex.search.stored, reachable_count);
  } else if (explicit_runs && max_states > 0) {
    EXPECT_EQ(ex.search.stored, max_states);
  }
  if (!complete) {
    ASSERT_TRUE(ex.search.bound.has_value());
    EXPECT_GE(*ex.search.bound, support::BigCount(reachable_count));
  }

  // Alternatives and events.
  ASSERT_EQ(ex.events.size(), story.event_count());
  for (std::size_t e = 0; e < story.event_count(); ++e) {
    const EventResult& event = ex.events[e];
    std::uint64_t event_nearest = kFar;
    for (std::uint32_t i = 0; i < event.alternatives.size(); ++i) {
      const std::size_t alt = story.event_starts[e] + i;
      const AlternativeResult& result = event.alternatives[i];
      const auto here = [&](std::size_t s) { return brute.takes(alt, s); };
      const std::uint64_t nearest = brute.nearest(here);
      event_nearest = std::min(event_nearest, nearest);
      bool blocked = false;
      std::vector<Condition> blocked_by;
      for (const CompactEntry& entry : story.entries_of(alt)) {
        if (!possible.count({entry.aspect, entry.from})) {
          blocked = true;
          blocked_by.push_back({entry.aspect, entry.from});
        }
      }
      if (blocked) {
        EXPECT_EQ(result.verdict, Verdict::Never);
        EXPECT_EQ(result.proof, Proof::Fixpoint);
        EXPECT_EQ(result.blocked_by, blocked_by);
        EXPECT_EQ(nearest, kFar);
      } else if (result.verdict == Verdict::Reachable) {
        expect_path(brute, ex, result.at, here, "alternative");
      } else if (result.verdict == Verdict::Never) {
        if (result.proof == Proof::Pairs) {
          // Two required conditions never together, or one never at all.
          EXPECT_TRUE(result.pair.has_value() || !result.blocked_by.empty());
        } else {
          EXPECT_EQ(result.proof, Proof::Search);
          EXPECT_TRUE(complete);
        }
        EXPECT_EQ(nearest, kFar);
      } else {
        EXPECT_FALSE(complete);
      }
      if (complete) {
        EXPECT_EQ(result.verdict == Verdict::Reachable, nearest != kFar);
        std::uint64_t count = 0;
        for (std::size_t s = 0; s < brute.states.size(); ++s)
          count += brute.reachable(s) && here(s);
        EXPECT_EQ(result.states, count);
      } else {
        EXPECT_FALSE(result.states.has_value());
      }
    }
    const auto here = [&](std::size_t s) {
      for (std::size_t alt = story.event_starts[e]; alt < story.event_starts[e + 1]; ++alt) {
        if (brute.takes(alt, s)) return true;
      }
      return false;
    };
    if (event.verdict == Verdict::Reachable) {
      expect_path(brute, ex, event.at, here, "event");
    } else if (event.verdict == Verdict::Never) {
      EXPECT_EQ(event_nearest, kFar);
    }
    if (complete) {
      EXPECT_EQ(event.verdict == Verdict::Reachable, event_nearest != kFar);
    }
  }

  // Conditions.
  for (const ConditionResult& c : ex.conditions) {
    const auto here = [&](std::size_t s) {
      return brute.states[s][c.condition.aspect] == c.condition.value;
    };
    const std::uint64_t nearest = brute.nearest(here);
    const bool relaxed_possible = possible.count({static_cast<std::uint32_t>(c.condition.aspect),
                                                  static_cast<std::uint32_t>(c.condition.value)});
    EXPECT_EQ(c.proof == Proof::Fixpoint, !relaxed_possible);
    if (c.verdict == Verdict::Reachable) {
      expect_path(brute, ex, c.at, here, "condition");
    } else if (c.verdict == Verdict::Never) {
      EXPECT_EQ(nearest, kFar);
    }
    if (complete) {
      EXPECT_EQ(c.verdict == Verdict::Reachable, nearest != kFar);
    }
  }

  // Stuck states: examples are stuck, shallowest first; all counted when complete.
  std::vector<std::uint64_t> stuck_distances;
  for (std::size_t s = 0; s < brute.states.size(); ++s) {
    if (brute.reachable(s) && brute.stuck(s)) stuck_distances.push_back(brute.distance[s]);
  }
  std::sort(stuck_distances.begin(), stuck_distances.end());
  const auto check_examples = [&](const StateSummary& summary, std::vector<std::uint64_t> distances,
                                  auto property, const char* what) {
    if (complete) {
      EXPECT_EQ(summary.count, support::BigCount(distances.size())) << what;
    }
    EXPECT_EQ(summary.examples.size(),
              std::min<std::uint64_t>(*summary.count.to_u64(), options.examples));
    std::set<std::size_t> seen;
    for (std::size_t i = 0; i < summary.examples.size(); ++i) {
      const StateExample& example = summary.examples[i];
      const std::optional<std::size_t> end = brute.replay(ex.paths.path_to(example.node));
      ASSERT_TRUE(end.has_value()) << what;
      EXPECT_TRUE(property(*end)) << what;
      EXPECT_TRUE(seen.insert(*end).second) << what << ": an example twice";
      EXPECT_EQ(ex.paths.path_to(example.node).size(), brute.distance[*end]) << what;
      if (complete) {
        EXPECT_EQ(brute.distance[*end], distances[i]) << what << ": not the shallowest";
      }
      std::vector<Condition> values;
      for (std::size_t a = 0; a < story.aspect_count(); ++a) {
        if (brute.states[*end][a] != 0) values.push_back({a, brute.states[*end][a]});
      }
      EXPECT_EQ(example.values, values) << what;
    }
  };
  check_examples(
      ex.stuck, stuck_distances, [&](std::size_t s) { return brute.stuck(s); }, "stuck");

  // Endings: where one holds, counted apart from the stuck states.
  if (options.endings.empty()) {
    EXPECT_FALSE(ex.endings.has_value());
  } else {
    std::vector<std::uint64_t> ending_distances;
    for (std::size_t s = 0; s < brute.states.size(); ++s) {
      if (brute.reachable(s) && brute.ending[s]) ending_distances.push_back(brute.distance[s]);
    }
    std::sort(ending_distances.begin(), ending_distances.end());
    ASSERT_TRUE(ex.endings.has_value());
    check_examples(
        *ex.endings, ending_distances, [&](std::size_t s) { return brute.ending[s]; }, "ending");
  }

  if (options.goals.empty()) {
    EXPECT_TRUE(ex.goals.empty());
    EXPECT_FALSE(ex.soft_locks.has_value());
    return;
  }
  // A goal holds where every part does: its condition, or one of its events
  // can be taken.
  const auto goal_holds = [&](const GoalTarget& goal, std::size_t s) {
    return holds(story, goal, brute.states[s],
                 [&](std::size_t alt) { return brute.takes(alt, s); });
  };
  ASSERT_EQ(ex.goals.size(), options.goals.size());
  for (std::size_t g = 0; g < options.goals.size(); ++g) {
    const GoalResult& result = ex.goals[g];
    const GoalTarget& goal = options.goals[g];
    const auto here = [&](std::size_t s) { return goal_holds(goal, s); };
    const std::uint64_t nearest = brute.nearest(here);
    if (result.verdict == Verdict::Reachable) {
      expect_path(brute, ex, result.at, here, "goal");
    } else if (result.verdict == Verdict::Never) {
      EXPECT_EQ(nearest, kFar);
    }
    if (complete) {
      EXPECT_EQ(result.verdict == Verdict::Reachable, nearest != kFar);
    }
  }
  if (!complete) {
    EXPECT_FALSE(ex.soft_locks.has_value());
    EXPECT_TRUE(ex.no_return.empty());
    for (const GoalResult& result : ex.goals) {
      EXPECT_FALSE(result.soft_locks.has_value());
      EXPECT_TRUE(result.no_return.empty());
    }
    return;
  }
  // Per goal, which states can still reach it, by relaxation backwards.
  std::vector<std::vector<bool>> can_reach(options.goals.size());
  for (std::size_t g = 0; g < options.goals.size(); ++g) {
    std::vector<bool>& can = can_reach[g];
    can.assign(brute.states.size(), false);
    for (std::size_t s = 0; s < brute.states.size(); ++s) {
      can[s] = goal_holds(options.goals[g], s);
    }
    for (bool changed = true; changed;) {
      changed = false;
      for (std::size_t s = 0; s < brute.states.size(); ++s) {
        if (can[s] || brute.ending[s]) continue;
        for (std::size_t alt = 0; alt < story.alternative_count(); ++alt) {
          if (brute.applies(alt, brute.states[s]) &&
              can[brute.number.at(brute.apply(alt, brute.states[s]))]) {
            can[s] = true;
            changed = true;
            break;
          }
        }
      }
    }
  }
  // A step can lose a goal only where the goal can be reached and does not
  // hold yet; it can lose the story only where no goal holds.
  std::vector<std::vector<bool>> open(options.goals.size());
  std::vector<bool> any(brute.states.size(), false);
  std::vector<bool> any_open(brute.states.size(), false);
  for (std::size_t s = 0; s < brute.states.size(); ++s) {
    bool none_holds = true;
    for (std::size_t g = 0; g < options.goals.size(); ++g) {
      const bool holds_here = goal_holds(options.goals[g], s);
      open[g].push_back(can_reach[g][s] && !holds_here);
      any[s] = any[s] || can_reach[g][s];
      none_holds = none_holds && !holds_here;
    }
    any_open[s] = any[s] && none_holds;
  }
  // The soft locks of `can` and the points of no return out of it from
  // `from`, against the engine's.
  const auto check_losses = [&](const std::vector<bool>& from, const std::vector<bool>& can,
                                const std::optional<StateSummary>& summary,
                                const std::vector<NoReturn>& points, const char* what) {
    const auto locked = [&](std::size_t s) { return brute.reachable(s) && !can[s]; };
    std::vector<std::uint64_t> lock_distances;
    for (std::size_t s = 0; s < brute.states.size(); ++s) {
      if (locked(s)) lock_distances.push_back(brute.distance[s]);
    }
    std::sort(lock_distances.begin(), lock_distances.end());
    ASSERT_TRUE(summary.has_value()) << what;
    check_examples(*summary, lock_distances, locked, what);

    // Points of no return: each losing step once, at its least distance, in
    // order, with the goals it loses there.
    std::map<std::pair<std::uint64_t, std::uint32_t>, std::uint64_t> losing;  // step -> distance
    for (std::size_t s = 0; s < brute.states.size(); ++s) {
      if (!brute.reachable(s) || !from[s] || brute.ending[s]) continue;
      for (std::size_t e = 0; e < story.event_count(); ++e) {
        for (std::size_t alt = story.event_starts[e]; alt < story.event_starts[e + 1]; ++alt) {
          if (!brute.applies(alt, brute.states[s])) continue;
          if (can[brute.number.at(brute.apply(alt, brute.states[s]))]) continue;
          const std::pair<std::uint64_t, std::uint32_t> step{
              e, static_cast<std::uint32_t>(alt - story.event_starts[e])};
          auto [at, inserted] = losing.emplace(step, brute.distance[s]);
          if (!inserted) at->second = std::min(at->second, brute.distance[s]);
        }
      }
    }
    ASSERT_EQ(points.size(), losing.size()) << what;
    std::uint64_t last_distance = 0;
    Step last_step{};
    for (std::size_t i = 0; i < points.size(); ++i) {
      const NoReturn& point = points[i];
      const auto it = losing.find({point.step.event, point.step.alternative});
      ASSERT_NE(it, losing.end()) << what;
      const Path path = ex.paths.path_to(point.node);
      EXPECT_EQ(path.size(), it->second) << what;
      const std::optional<std::size_t> end = brute.replay(path);
      ASSERT_TRUE(end.has_value()) << what;
      const std::size_t alt = story.event_starts[point.step.event] + point.step.alternative;
      ASSERT_TRUE(brute.applies(alt, brute.states[*end])) << what;
      const std::size_t after = brute.number.at(brute.apply(alt, brute.states[*end]));
      EXPECT_TRUE(from[*end]) << what;
      EXPECT_FALSE(can[after]) << what;
      std::vector<std::uint32_t> loses;
      for (std::size_t g = 0; g < can_reach.size(); ++g) {
        if (open[g][*end] && !can_reach[g][after]) loses.push_back(static_cast<std::uint32_t>(g));
      }
      EXPECT_EQ(point.loses, loses) << what;
      if (i > 0) {
        EXPECT_TRUE(
            path.size() > last_distance ||
            (path.size() == last_distance && std::pair(point.step.event, point.step.alternative) >
                                                 std::pair(last_step.event, last_step.alternative)))
            << what;
      }
      last_distance = path.size();
      last_step = point.step;
    }
  };
  check_losses(any_open, any, ex.soft_locks, ex.no_return, "any goal");
  for (std::size_t g = 0; g < options.goals.size(); ++g) {
    SCOPED_TRACE(testing::Message() << "goal " << g);
    check_losses(open[g], can_reach[g], ex.goals[g].soft_locks, ex.goals[g].no_return, "goal");
  }
}

TEST(ExploreProperty, AgreesWithBruteForceOnRandomStories) {
  std::mt19937_64 random(20261220);
  for (int round = 0; round < 3000; ++round) {
    const CompactStory story = random_story(random);
    SCOPED_TRACE(testing::Message() << "round " << round);
    // Mostly complete searches; every fourth stopped at a small limit.
    const std::uint64_t max_states = round % 4 == 3 ? random() % 6 : 1000;
    Answered answered;
    // Endings only where the explicit search completes.
    check_story(story, max_states, EngineChoice::Auto, random, answered,
                /*endings=*/max_states == 1000);
    if (testing::Test::HasFailure()) break;
  }
}

// The engines beyond a complete search, each on its own: the pairs after a
// search stopped early, and the directed search with the pairs and nothing
// else, with endings now and then. Whatever they prove never no play
// reaches; every path they give replays to where it claims, taking no step
// where play has ended.
TEST(ExploreProperty, PairsAndDirectedSearchAreSound) {
  std::mt19937_64 random(20270105);
  Answered answered;
  for (int round = 0; round < 1500; ++round) {
    const CompactStory story = random_story(random);
    SCOPED_TRACE(testing::Message() << "round " << round);
    const EngineChoice engine = round % 2 == 0 ? EngineChoice::Explicit : EngineChoice::Directed;
    check_story(story, random() % 4, engine, random, answered, /*endings=*/true);
    if (testing::Test::HasFailure()) break;
  }
  // Both had something to prove.
  EXPECT_GT(answered.by_pairs, 0U);
  EXPECT_GT(answered.by_directed, 0U);
}

}  // namespace
}  // namespace plotweave::explore
