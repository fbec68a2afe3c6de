// The symbolic engine against an independent brute force on thousands of
// small random stories (every assignment of values, with endings, goals of
// several parts, soft locks and points of no return per goal, factors), and
// against the explicit search on larger ones; exact counts far beyond 64
// bits; and the limits under which it gives up, leaving the result alone.
#include "explore/symbolic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "explore/explicit_search.h"
#include "explore/test_story.h"

namespace plotweave::support {
// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// BigCount. With it, a failed count comparison shows decimal digits.
inline void PrintTo(const BigCount& count, std::ostream* out) { *out << count.to_string(); }
}  // namespace plotweave::support

namespace plotweave::explore {
namespace {

// Marks a state that play has not reached. Being the largest value, it loses to a real distance in
// std::min, so a search for the nearest state can start from it and still hold it when nothing was
// found.
constexpr std::uint64_t kFar = std::numeric_limits<std::uint64_t>::max();
using Values = std::vector<std::uint32_t>;

// Draws evenly from 0 to n - 1. The caller must pass n of at least 1: for 0 the upper bound would
// wrap round to the largest 32-bit number.
std::uint32_t pick(std::mt19937_64& random, std::uint32_t n) {
  return static_cast<std::uint32_t>(std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random));
}

// A random story of `aspects` aspects of one to `values` values and up to
// `events` events of up to three alternatives.
CompactStory random_story(std::mt19937_64& random, std::uint32_t aspects, std::uint32_t values,
                          std::uint32_t events) {
  CompactStory story;
  // An aspect gets at least one value, since value 0 is where each story starts. One with a single
  // value can be tested but never changes.
  for (std::uint32_t a = 0; a < aspects; ++a)
    story.value_counts.push_back(1 + pick(random, values));
  const std::uint32_t event_count = 1 + pick(random, events);
  for (std::uint32_t e = 0; e < event_count; ++e) {
    story.add_event();
    // Zero to three alternatives. An event left with none can never be played, which check()
    // expects to be proved by the fixpoint.
    const std::uint32_t alternatives = pick(random, 4);
    for (std::uint32_t i = 0; i < alternatives; ++i) {
      std::vector<std::uint32_t> order(aspects);
      // The entries are the first few of a shuffled list of all aspects, so one alternative never
      // names the same aspect twice, and its entries come in no particular order.
      for (std::uint32_t a = 0; a < aspects; ++a) order[a] = a;
      std::shuffle(order.begin(), order.end(), random);
      const std::uint32_t entries = 1 + pick(random, std::min<std::uint32_t>(aspects, 3));
      for (std::uint32_t k = 0; k < entries; ++k) {
        const std::uint32_t a = order[k];
        const std::uint32_t from = pick(random, story.value_counts[a]);
        // At least a third of the entries keep the value they test, so alternatives that only look
        // at an aspect, or change nothing at all, turn up often. The second draw may hit `from`
        // too.
        const std::uint32_t to = pick(random, 3) == 0 ? from : pick(random, story.value_counts[a]);
        story.add_entry({a, from, to});
      }
      story.end_alternative();
    }
  }
  return story;
}

GoalTarget random_target(std::mt19937_64& random, const CompactStory& story, const char* text) {
  GoalTarget goal;
  goal.text = text;
  // Kind 0 gives a condition alone, 1 an event alone, and 2 both as separate parts that must hold
  // in the same state. The story needs at least one aspect and one event, which random_story
  // provides.
  const std::uint32_t kind = pick(random, 3);
  if (kind != 1) {
    const std::uint32_t a = pick(random, static_cast<std::uint32_t>(story.aspect_count()));
    goal.parts.push_back({Condition{a, pick(random, story.value_counts[a])}, {}});
  }
  if (kind != 0) {
    goal.parts.push_back(
        {std::nullopt, {pick(random, static_cast<std::uint32_t>(story.event_count()))}});
  }
  return goal;
}

// Every assignment of values; play as the engines define it, with endings.
struct Brute {
  // Story and options are held by reference, so both must outlive this object.
  const CompactStory& story;
  const ExploreOptions& options;
  std::vector<Values> states;
  // The inverse of `states`: it turns the values after a step back into a state's index, which
  // also indexes `distance` and `ending`.
  std::map<Values, std::size_t> number;
  std::vector<std::uint64_t> distance;
  std::vector<bool> ending;

  Brute(const CompactStory& compact, const ExploreOptions& explore_options)
      : story(compact), options(explore_options) {
    Values values(story.aspect_count(), 0);
    // Counts like an odometer whose first wheel turns fastest. For value counts 2 and 3 the states
    // are 00, 10, 01, 11, 02, 12. A carry past the last aspect ends the loop, and the starting
    // state, all zeros, always has index 0.
    while (true) {
      number[values] = states.size();
      states.push_back(values);
      std::size_t a = 0;
      while (a < values.size() && ++values[a] == story.value_counts[a]) values[a++] = 0;
      if (a == values.size()) break;
    }
    ending.resize(states.size());
    // The endings must be settled before the search below, because plays() reads them. They are
    // judged with `in_play` false: an ending that names an event holds wherever that event's
    // entries match, whatever `ending` says so far.
    for (std::size_t s = 0; s < states.size(); ++s) {
      ending[s] = false;
      for (const GoalTarget& target : options.endings) {
        ending[s] = ending[s] || holds(target, s, false);
      }
    }
    distance.assign(states.size(), kFar);
    distance[0] = 0;
    // Breadth-first search in which the vector is its own queue: it grows while `i` walks along
    // it, so an index is used instead of an iterator. States come out in order of distance, hence
    // the first distance a state gets is its least.
    std::vector<std::size_t> queue{0};
    for (std::size_t i = 0; i < queue.size(); ++i) {
      const std::size_t s = queue[i];
      for (std::size_t alt = 0; alt < story.alternative_count(); ++alt) {
        if (!plays(alt, s)) continue;
        const std::size_t t = next(alt, s);
        if (distance[t] == kFar) {
          distance[t] = distance[s] + 1;
          queue.push_back(t);
        }
      }
    }
  }
  // Looks at the entries alone and ignores endings. stuck() and the judging of endings need that
  // view; everything about actual play goes through plays().
  [[nodiscard]] bool applies(std::size_t alt, std::size_t s) const {
    for (const CompactEntry& e : story.entries_of(alt)) {
      if (states[s][e.aspect] != e.from) return false;
    }
    return true;
  }
  [[nodiscard]] bool plays(std::size_t alt, std::size_t s) const {
    return !ending[s] && applies(alt, s);
  }
  // Call it only where the alternative applies, for it does not test the `from` values. Aspects
  // without an entry keep their value, so an alternative that only tests leads back to `s` itself.
  [[nodiscard]] std::size_t next(std::size_t alt, std::size_t s) const {
    Values values = states[s];
    for (const CompactEntry& e : story.entries_of(alt)) values[e.aspect] = e.to;
    return number.at(values);
  }
  // Parts are joined by "and"; within a part, the condition and the events are joined by "or".
  // With `in_play` true an event does not count in an ending state, because play has stopped
  // there, while a condition still does.
  [[nodiscard]] bool holds(const GoalTarget& goal, std::size_t s, bool in_play) const {
    for (const GoalPart& part : goal.parts) {
      bool here = part.condition && states[s][part.condition->aspect] == part.condition->value;
      for (const std::uint64_t e : part.events) {
        for (std::size_t alt = story.event_starts[e]; alt < story.event_starts[e + 1]; ++alt) {
          here = here || (applies(alt, s) && !(in_play && ending[s]));
        }
      }
      if (!here) return false;
    }
    return true;
  }
  [[nodiscard]] bool reachable(std::size_t s) const { return distance[s] != kFar; }
  // A state is stuck when no step leads to a different state. Steps that leave all values as they
  // are do not rescue it, and an ending is never counted as stuck.
  [[nodiscard]] bool stuck(std::size_t s) const {
    if (ending[s]) return false;
    for (std::size_t alt = 0; alt < story.alternative_count(); ++alt) {
      if (applies(alt, s) && next(alt, s) != s) return false;
    }
    return true;
  }
  template <class Property>
  [[nodiscard]] std::uint64_t nearest(Property property) const {
    // Stays kFar when no reachable state has the property, which callers take as the verdict
    // "never".
    std::uint64_t best = kFar;
    for (std::size_t s = 0; s < states.size(); ++s) {
      if (reachable(s) && property(s)) best = std::min(best, distance[s]);
    }
    return best;
  }
  template <class Property>
  [[nodiscard]] std::vector<std::uint64_t> distances(Property property) const {
    std::vector<std::uint64_t> out;
    for (std::size_t s = 0; s < states.size(); ++s) {
      if (reachable(s) && property(s)) out.push_back(distance[s]);
    }
    // Once sorted, the size is the expected count and the first n entries are the depths that the
    // n shallowest examples must have.
    std::sort(out.begin(), out.end());
    return out;
  }
  // The state `path` ends in, or nothing if a step is not taken where it is.
  [[nodiscard]] std::optional<std::size_t> replay(const Path& path) const {
    std::size_t s = 0;
    for (const Step& step : path) {
      // The event is checked before it is used as an index. The alternative is then checked
      // against the start of the next event, since a number too large would silently pick an
      // alternative of another event.
      if (step.event >= story.event_count()) return std::nullopt;
      const std::size_t alt = story.event_starts[step.event] + step.alternative;
      if (alt >= story.event_starts[step.event + 1] || !plays(alt, s)) return std::nullopt;
      s = next(alt, s);
    }
    return s;
  }
  // The states from which a state where `goal` holds can be reached.
  [[nodiscard]] std::vector<bool> can_reach(const GoalTarget& goal) const {
    std::vector<bool> can(states.size(), false);
    // Starts from the states where the goal holds, ending or not, and sweeps until a full pass
    // adds none. Unreachable states are included, so callers filter by reachable() themselves.
    for (std::size_t s = 0; s < states.size(); ++s) can[s] = holds(goal, s, true);
    for (bool changed = true; changed;) {
      changed = false;
      for (std::size_t s = 0; s < states.size(); ++s) {
        if (can[s]) continue;
        for (std::size_t alt = 0; alt < story.alternative_count() && !can[s]; ++alt) {
          // plays() rather than applies(): a way to the goal must not lead on through an ending.
          if (plays(alt, s) && can[next(alt, s)]) can[s] = changed = true;
        }
      }
    }
    return can;
  }
};

// The relaxed fixpoint's verdict on a condition, by naive iteration.
std::set<std::pair<std::uint64_t, std::uint64_t>> relaxed(const CompactStory& story) {
  // Pairs of aspect and value that may occur. Pairs are only added, never taken away, as if an
  // aspect could hold several values at once. That allows more than real play does, so a pair
  // missing at the end can occur in no play.
  std::set<std::pair<std::uint64_t, std::uint64_t>> possible;
  for (std::uint32_t a = 0; a < story.aspect_count(); ++a) possible.insert({a, 0});
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t alt = 0; alt < story.alternative_count(); ++alt) {
      bool alive = true;
      for (const CompactEntry& e : story.entries_of(alt)) {
        alive = alive && possible.count({e.aspect, e.from}) != 0;
      }
      if (!alive) continue;
      for (const CompactEntry& e : story.entries_of(alt)) {
        // The insertion comes first in the "or", so it happens even when `changed` is already
        // true.
        changed = possible.insert({e.aspect, e.to}).second || changed;
      }
    }
  }
  return possible;
}

// Compares one finished Exploration with Brute, which the constructor builds by listing every
// assignment, so it suits small stories only. check() walks through the whole result and hands
// witnesses to shortest(), counts with examples to summary() and losing steps to no_return().
// Story, options and result are held by reference and must outlive it.
class Checker {
 public:
  Checker(const CompactStory& story, const ExploreOptions& options, const Exploration& ex)
      : story_(story), options_(options), ex_(ex), brute_(story, options) {}

  // A reachable verdict's node: its path replays, is a shortest one, and
  // ends where `property` holds; the tree's distance agrees.
  template <class Property>
  void shortest(PathNode node, Property property, const char* what) const {
    // A failed ASSERT leaves only this helper, and check() carries on with its next comparison.
    // The random tests therefore ask HasFailure() after each round.
    ASSERT_NE(node, kNoNode) << what;
    const Path path = ex_.paths.path_to(node);
    const std::optional<std::size_t> end = brute_.replay(path);
    ASSERT_TRUE(end.has_value()) << what << ": the path does not replay";
    EXPECT_TRUE(property(*end)) << what;
    // The path has been replayed to a state with the property, so having the least possible length
    // makes it a shortest one. Which of several equally near states it ends in is left open.
    EXPECT_EQ(path.size(), brute_.nearest(property)) << what << ": not a shortest path";
    EXPECT_EQ(ex_.paths.distance(node), path.size()) << what;
  }

  // A count and its examples: distinct, each with the property, at its
  // distance, the shallowest, with their values.
  template <class Property>
  void summary(const StateSummary& summary, Property property, const char* what) const {
    const std::vector<std::uint64_t> distances = brute_.distances(property);
    EXPECT_EQ(summary.count, support::BigCount(distances.size())) << what;
    EXPECT_EQ(summary.examples.size(), std::min(distances.size(), options_.examples)) << what;
    // Holds brute-force state numbers, not nodes, so two different nodes that stand for the same
    // state are caught as well.
    std::set<std::size_t> seen;
    for (std::size_t i = 0; i < summary.examples.size(); ++i) {
      const StateExample& example = summary.examples[i];
      const Path path = ex_.paths.path_to(example.node);
      const std::optional<std::size_t> end = brute_.replay(path);
      ASSERT_TRUE(end.has_value()) << what;
      EXPECT_TRUE(property(*end)) << what;
      EXPECT_TRUE(seen.insert(*end).second) << what << ": an example twice";
      EXPECT_EQ(path.size(), brute_.distance[*end]) << what;
      // The list is sorted, so this also demands that examples come in order of depth. With
      // distances 1, 2, 2, 5 and three examples, their paths must have 1, 2 and 2 steps.
      EXPECT_EQ(path.size(), distances[i]) << what << ": not the shallowest";
      std::vector<Condition> values;
      // An example lists only the aspects that have left value 0, by rising aspect number.
      for (std::size_t a = 0; a < story_.aspect_count(); ++a) {
        if (brute_.states[*end][a] != 0) values.push_back({a, brute_.states[*end][a]});
      }
      EXPECT_EQ(example.values, values) << what;
    }
  }

  // Points of no return from `from` out of `can`: each losing step once, at
  // a state of least distance, ordered; `loses` the goals it takes out of
  // `goals_can` from `goals_open` there.
  void no_return(const std::vector<NoReturn>& points, const std::vector<bool>& from,
                 const std::vector<bool>& can, const std::vector<std::vector<bool>>& goals_open,
                 const std::vector<std::vector<bool>>& goals_can) const {
    // Maps each losing step, as event and alternative, to the least distance of a reachable state
    // where it loses something. One step may lose at many states but is reported once.
    std::map<std::pair<std::uint64_t, std::uint32_t>, std::uint64_t> losing;
    for (std::size_t s = 0; s < brute_.states.size(); ++s) {
      if (!brute_.reachable(s) || !from[s]) continue;
      for (std::size_t e = 0; e < story_.event_count(); ++e) {
        for (std::size_t alt = story_.event_starts[e]; alt < story_.event_starts[e + 1]; ++alt) {
          if (!brute_.plays(alt, s) || can[brute_.next(alt, s)]) continue;
          const std::pair<std::uint64_t, std::uint32_t> step{
              e, static_cast<std::uint32_t>(alt - story_.event_starts[e])};
          // emplace leaves an existing entry alone and returns it, so the smaller distance is kept
          // by hand.
          auto [at, added] = losing.emplace(step, brute_.distance[s]);
          if (!added) at->second = std::min(at->second, brute_.distance[s]);
        }
      }
    }
    // Equal sizes, each point found in the map below, and the strict order at the end of the loop,
    // which rules out repeats, together make the two sets the same.
    ASSERT_EQ(points.size(), losing.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      const NoReturn& point = points[i];
      const auto it = losing.find({point.step.event, point.step.alternative});
      ASSERT_NE(it, losing.end());
      const Path path = ex_.paths.path_to(point.node);
      EXPECT_EQ(path.size(), it->second);
      const std::optional<std::size_t> end = brute_.replay(path);
      ASSERT_TRUE(end.has_value());
      const std::size_t alt = story_.event_starts[point.step.event] + point.step.alternative;
      ASSERT_TRUE(brute_.plays(alt, *end));
      const std::size_t after = brute_.next(alt, *end);
      EXPECT_TRUE(from[*end] && !can[after]);
      std::vector<std::uint32_t> loses;
      // Worked out at the very state the reported path ends in. Other states at the same distance
      // may lose other goals by the same step, so the list cannot be stored in `losing`.
      for (std::size_t g = 0; g < goals_can.size(); ++g) {
        if (goals_open[g][*end] && !goals_can[g][after])
          loses.push_back(static_cast<std::uint32_t>(g));
      }
      EXPECT_EQ(point.loses, loses);
      if (i > 0) {
        const NoReturn& last = points[i - 1];
        const std::uint64_t d = ex_.paths.distance(last.node);
        // Strictly rising by distance, then event, then alternative. Two points at equal distance
        // with the same step would fail here.
        EXPECT_TRUE(path.size() > d ||
                    (path.size() == d && std::pair(point.step.event, point.step.alternative) >
                                             std::pair(last.step.event, last.step.alternative)));
      }
    }
  }

  void check() const {
    const auto possible = relaxed(story_);
    const auto reached = [&](std::size_t) { return true; };
    // The starting state is always reachable, so the list is never empty and its last entry is the
    // depth of the search.
    const std::vector<std::uint64_t> all = brute_.distances(reached);
    EXPECT_TRUE(ex_.search.complete);
    EXPECT_EQ(ex_.search.engine, Engine::Symbolic);
    EXPECT_EQ(ex_.search.states, support::BigCount(all.size()));
    EXPECT_EQ(ex_.search.depth, all.back());
    EXPECT_FALSE(ex_.search.bound.has_value());

    ASSERT_EQ(ex_.events.size(), story_.event_count());
    // Each pair of a reachable state and an alternative playable there counts once, steps that
    // change nothing included. A state where three alternatives play adds three.
    std::uint64_t transitions = 0;
    for (std::size_t e = 0; e < story_.event_count(); ++e) {
      const EventResult& event = ex_.events[e];
      ASSERT_EQ(event.alternatives.size(), story_.event_starts[e + 1] - story_.event_starts[e]);
      // Remains true for an event without alternatives, which must then be reported as never,
      // proved by the fixpoint.
      bool all_fixpoint = true;
      for (std::uint32_t i = 0; i < event.alternatives.size(); ++i) {
        const std::size_t alt = story_.event_starts[e] + i;
        const AlternativeResult& result = event.alternatives[i];
        const auto here = [&](std::size_t s) { return brute_.plays(alt, s); };
        // The tested values that even the relaxed fixpoint never reaches, in the order of the
        // alternative's entries, which the result has to match.
        std::vector<Condition> blocked_by;
        for (const CompactEntry& entry : story_.entries_of(alt)) {
          if (possible.count({entry.aspect, entry.from}) == 0) {
            blocked_by.push_back({entry.aspect, entry.from});
          }
        }
        all_fixpoint = all_fixpoint && !blocked_by.empty();
        const std::uint64_t count = brute_.distances(here).size();
        transitions += count;
        EXPECT_EQ(result.states, support::BigCount(count)) << "alternative " << alt;
        // The fixpoint's proof takes precedence: Proof::Search is expected only where the fixpoint
        // blocks nothing and still no reachable state plays the alternative. The count compared
        // above must be zero in both cases.
        if (!blocked_by.empty()) {
          EXPECT_EQ(result.verdict, Verdict::Never);
          EXPECT_EQ(result.proof, Proof::Fixpoint);
          EXPECT_EQ(result.blocked_by, blocked_by);
        } else if (count > 0) {
          EXPECT_EQ(result.verdict, Verdict::Reachable);
          shortest(result.at.node, here, "alternative");
        } else {
          EXPECT_EQ(result.verdict, Verdict::Never);
          EXPECT_EQ(result.proof, Proof::Search);
        }
      }
      // An event is reachable where any of its alternatives plays, so its shortest path is as long
      // as the shortest among them.
      const auto here = [&](std::size_t s) {
        for (std::size_t alt = story_.event_starts[e]; alt < story_.event_starts[e + 1]; ++alt) {
          if (brute_.plays(alt, s)) return true;
        }
        return false;
      };
      if (brute_.nearest(here) != kFar) {
        EXPECT_EQ(event.verdict, Verdict::Reachable);
        shortest(event.at.node, here, "event");
      } else {
        EXPECT_EQ(event.verdict, Verdict::Never);
        EXPECT_EQ(event.proof, all_fixpoint ? Proof::Fixpoint : Proof::Search);
      }
    }
    EXPECT_EQ(ex_.search.transitions, transitions);

    // Runs over the flat list of conditions, ordered by aspect and then value. With value counts 2
    // and 3, value 0 of aspect 1 is at index 2. The check after the loops makes sure nothing is
    // left over.
    std::size_t c = 0;
    for (std::size_t a = 0; a < story_.aspect_count(); ++a) {
      for (std::uint32_t v = 0; v < story_.value_counts[a]; ++v, ++c) {
        ASSERT_LT(c, ex_.conditions.size());
        const ConditionResult& result = ex_.conditions[c];
        EXPECT_EQ(result.condition, (Condition{a, v}));
        const auto here = [&](std::size_t s) { return brute_.states[s][a] == v; };
        if (possible.count({a, v}) == 0) {
          EXPECT_EQ(result.verdict, Verdict::Never);
          EXPECT_EQ(result.proof, Proof::Fixpoint);
        } else if (brute_.nearest(here) != kFar) {
          EXPECT_EQ(result.verdict, Verdict::Reachable);
          shortest(result.at.node, here, "condition");
        } else {
          EXPECT_EQ(result.verdict, Verdict::Never);
          EXPECT_EQ(result.proof, Proof::Search);
        }
      }
    }
    EXPECT_EQ(c, ex_.conditions.size());

    summary(
        ex_.stuck, [&](std::size_t s) { return brute_.stuck(s); }, "stuck");
    EXPECT_EQ(ex_.endings.has_value(), !options_.endings.empty());
    if (ex_.endings) {
      summary(
          *ex_.endings, [&](std::size_t s) { return brute_.ending[s]; }, "endings");
    }

    ASSERT_EQ(ex_.goals.size(), options_.goals.size());
    // A step loses a goal only where it can be reached and does not hold
    // yet; the story, only where no goal holds.
    std::vector<std::vector<bool>> goals_can;
    // Per goal, the states that can still reach it but where it does not hold yet. A step taken
    // where the goal already holds loses nothing, so only these states can have a point of no
    // return.
    std::vector<std::vector<bool>> goals_open;
    std::vector<bool> any_can(brute_.states.size(), false);
    // Starts true and is narrowed goal by goal, while `any_can` starts false and is widened.
    std::vector<bool> any_open(brute_.states.size(), true);
    for (std::size_t g = 0; g < options_.goals.size(); ++g) {
      const GoalTarget& goal = options_.goals[g];
      const GoalResult& result = ex_.goals[g];
      EXPECT_EQ(result.text, goal.text);
      const auto here = [&](std::size_t s) { return brute_.holds(goal, s, true); };
      if (brute_.nearest(here) != kFar) {
        EXPECT_EQ(result.verdict, Verdict::Reachable);
        shortest(result.at.node, here, "goal");
      } else {
        EXPECT_EQ(result.verdict, Verdict::Never);
      }
      goals_can.push_back(brute_.can_reach(goal));
      std::vector<bool>& open = goals_open.emplace_back(brute_.states.size());
      for (std::size_t s = 0; s < any_can.size(); ++s) {
        any_can[s] = any_can[s] || goals_can[g][s];
        open[s] = goals_can[g][s] && !here(s);
        any_open[s] = any_open[s] && !here(s);
      }
    }
    // Needs the finished `any_can`, hence a loop of its own after all goals are in. Without goals
    // `any_can` is false everywhere, so nothing stays open.
    for (std::size_t s = 0; s < any_can.size(); ++s) any_open[s] = any_open[s] && any_can[s];
    for (std::size_t g = 0; g < options_.goals.size(); ++g) {
      const GoalResult& result = ex_.goals[g];
      ASSERT_TRUE(result.soft_locks.has_value());
      // A soft lock is any reachable state that can no longer get to the goal. This takes in stuck
      // states and endings where the goal does not hold.
      summary(
          *result.soft_locks, [&](std::size_t s) { return !goals_can[g][s]; }, "goal's soft lock");
      no_return(result.no_return, goals_open[g], goals_can[g], goals_open, goals_can);
    }
    EXPECT_EQ(ex_.soft_locks.has_value(), !options_.goals.empty());
    if (ex_.soft_locks) {
      summary(
          *ex_.soft_locks, [&](std::size_t s) { return !any_can[s]; }, "soft lock");
      no_return(ex_.no_return, any_open, any_can, goals_open, goals_can);
    } else {
      EXPECT_TRUE(ex_.no_return.empty());
    }

    if (!options_.factors) {
      EXPECT_TRUE(ex_.search.factors.empty());
      return;
    }
    // The reachable count against the count of distinct states with the
    // aspect forgotten, largest first, then by aspect.
    std::vector<AspectFactor> factors;
    for (std::size_t a = 0; a < story_.aspect_count(); ++a) {
      // Setting the aspect to 0 merges states that differ in it alone. If six reachable states
      // shrink to three, the aspect's factor is 2; an aspect that never changes merges nothing and
      // gets 1.
      std::set<Values> forgotten;
      for (std::size_t s = 0; s < brute_.states.size(); ++s) {
        if (!brute_.reachable(s)) continue;
        Values values = brute_.states[s];
        values[a] = 0;
        forgotten.insert(values);
      }
      factors.push_back(
          {a, static_cast<double>(all.size()) / static_cast<double>(forgotten.size())});
    }
    // The stable sort keeps equal factors in order of aspect, the order in which they were added.
    std::stable_sort(
        factors.begin(), factors.end(),
        [](const AspectFactor& x, const AspectFactor& y) { return x.factor > y.factor; });
    ASSERT_EQ(ex_.search.factors.size(), factors.size());
    for (std::size_t i = 0; i < factors.size(); ++i) {
      EXPECT_EQ(ex_.search.factors[i].aspect, factors[i].aspect);
      EXPECT_DOUBLE_EQ(ex_.search.factors[i].factor, factors[i].factor);
    }
  }

 private:
  const CompactStory& story_;
  const ExploreOptions& options_;
  const Exploration& ex_;
  Brute brute_;
};

// EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns a
// value. If the search gives up, the test is marked as failed and the untouched result is
// returned.
Exploration symbolic(const CompactStory& story, const ExploreOptions& options) {
  Exploration result;
  EXPECT_TRUE(symbolic_search(story, compute_fixpoint(story), options, result));
  return result;
}

ExploreOptions random_options(std::mt19937_64& random, const CompactStory& story) {
  ExploreOptions options;
  options.max_nodes = kDefaultMaxNodes;
  options.examples = 1 + pick(random, 3);
  options.factors = pick(random, 2) == 0;
  static const char* const kTexts[] = {"first", "second", "third"};
  // Zero to three goals, counted downwards so that `g - 1` stays within the texts. Three goals
  // come out as "third", "second", "first".
  for (std::uint32_t g = pick(random, 4); g > 0; --g) {
    options.goals.push_back(random_target(random, story, kTexts[g - 1]));
  }
  if (pick(random, 3) == 0) options.endings.push_back(random_target(random, story, "end"));
  return options;
}

TEST(SymbolicSearch, AgreesWithBruteForceOnRandomStories) {
  std::mt19937_64 random(20270105);
  for (int round = 0; round < 2000; ++round) {
    // At most four aspects of four values, so the brute force has no more than 256 states to list.
    const CompactStory story = random_story(random, 1 + pick(random, 4), 4, 6);
    const ExploreOptions options = random_options(random, story);
    SCOPED_TRACE(testing::Message() << "round " << round);
    const Exploration ex = symbolic(story, options);
    Checker(story, options, ex).check();
    // Stops at the first bad round, so the output is about one story, whose number the trace
    // gives.
    if (testing::Test::HasFailure()) break;
  }
}

// On stories too large for the brute force, the explicit search's complete
// answers: the same verdicts and proofs, distances, counts, endings, soft
// locks and losses, for any goal and each.
TEST(SymbolicSearch, AgreesWithTheExplicitSearch) {
  std::mt19937_64 random(20270106);
  for (int round = 0; round < 400; ++round) {
    // Six to thirteen aspects of up to five values: far too many assignments to list one by one,
    // though the explicit search visits only the reachable ones.
    const CompactStory story = random_story(random, 6 + pick(random, 8), 5, 24);
    ExploreOptions options = random_options(random, story);
    // The bound has to be roomy enough for the explicit search to finish. The comparison means
    // something only against complete answers, so the round asserts that below.
    options.max_states = 1'000'000;
    SCOPED_TRACE(testing::Message() << "round " << round);
    const Fixpoint fixpoint = compute_fixpoint(story);
    Exploration explicit_result;
    // The explicit search is handed a path tree built beforehand from the first alternative of
    // each event. `event_starts` has one entry more than there are events, the end of the last
    // one, which is left out here.
    explicit_result.paths = PathTree(
        std::vector<std::uint32_t>(story.event_starts.begin(), story.event_starts.end() - 1));
    explicit_search(story, fixpoint, options, explicit_result);
    ASSERT_TRUE(explicit_result.search.complete);
    Exploration ex;
    ASSERT_TRUE(symbolic_search(story, fixpoint, options, ex));
    const Exploration& x = explicit_result;
    EXPECT_EQ(ex.search.states, x.search.states);
    EXPECT_EQ(ex.search.depth, x.search.depth);
    EXPECT_EQ(ex.search.transitions, x.search.transitions);
    // Nodes are numbered within their own tree, so the two numbers cannot be compared. Only
    // whether there is a witness at all, and its distance, must agree.
    const auto same_place = [&](const Witness& a, const Witness& b) {
      EXPECT_EQ(a.node == kNoNode, b.node == kNoNode);
      if (a.node != kNoNode && b.node != kNoNode) {
        EXPECT_EQ(ex.paths.distance(a.node), x.paths.distance(b.node));
      }
    };
    ASSERT_EQ(ex.events.size(), x.events.size());
    for (std::size_t e = 0; e < ex.events.size(); ++e) {
      EXPECT_EQ(ex.events[e].verdict, x.events[e].verdict);
      EXPECT_EQ(ex.events[e].proof, x.events[e].proof);
      same_place(ex.events[e].at, x.events[e].at);
      ASSERT_EQ(ex.events[e].alternatives.size(), x.events[e].alternatives.size());
      for (std::size_t i = 0; i < ex.events[e].alternatives.size(); ++i) {
        const AlternativeResult& a = ex.events[e].alternatives[i];
        const AlternativeResult& b = x.events[e].alternatives[i];
        EXPECT_EQ(a.verdict, b.verdict);
        EXPECT_EQ(a.proof, b.proof);
        EXPECT_EQ(a.blocked_by, b.blocked_by);
        EXPECT_EQ(a.states, b.states);
        same_place(a.at, b.at);
      }
    }
    ASSERT_EQ(ex.conditions.size(), x.conditions.size());
    for (std::size_t c = 0; c < ex.conditions.size(); ++c) {
      EXPECT_EQ(ex.conditions[c].verdict, x.conditions[c].verdict);
      EXPECT_EQ(ex.conditions[c].proof, x.conditions[c].proof);
      same_place(ex.conditions[c].at, x.conditions[c].at);
    }
    ASSERT_EQ(ex.goals.size(), x.goals.size());
    for (std::size_t g = 0; g < ex.goals.size(); ++g) {
      EXPECT_EQ(ex.goals[g].verdict, x.goals[g].verdict);
      EXPECT_EQ(ex.goals[g].proof, x.goals[g].proof);
      same_place(ex.goals[g].at, x.goals[g].at);
    }
    // Takes the Exploration along with the summary, as an example's node means something only in
    // the path tree of its own result.
    const auto depths = [](const Exploration& r, const StateSummary& s) {
      std::vector<std::uint64_t> out;
      for (const StateExample& example : s.examples) out.push_back(r.paths.distance(example.node));
      return out;
    };
    // The examples of a summary may be other states at the same distances;
    // a point of no return may be taken at another state of least distance,
    // which may lose other goals.
    const auto same_summary = [&](const std::optional<StateSummary>& a,
                                  const std::optional<StateSummary>& b) {
      ASSERT_EQ(a.has_value(), b.has_value());
      if (!a) return;
      EXPECT_EQ(a->count, b->count);
      EXPECT_EQ(depths(ex, *a), depths(x, *b));
    };
    const auto same_losses = [&](const std::vector<NoReturn>& a, const std::vector<NoReturn>& b) {
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) {
        // Compared place by place, so both engines must also list the losing steps in the same
        // order.
        EXPECT_EQ(a[i].step, b[i].step);
        EXPECT_EQ(ex.paths.distance(a[i].node), x.paths.distance(b[i].node));
      }
    };
    same_summary(ex.stuck, x.stuck);
    same_summary(ex.endings, x.endings);
    same_summary(ex.soft_locks, x.soft_locks);
    same_losses(ex.no_return, x.no_return);
    for (std::size_t g = 0; g < ex.goals.size(); ++g) {
      same_summary(ex.goals[g].soft_locks, x.goals[g].soft_locks);
      same_losses(ex.goals[g].no_return, x.goals[g].no_return);
    }
    if (testing::Test::HasFailure()) break;
  }
}

// K aspects of `counts[k % size]` values, each with an event that sets it
// from its default to any other value and one that sets it back: every
// assignment is reachable, each aspect one step from its default.
CompactStory independent(std::uint32_t k, std::vector<std::uint32_t> counts) {
  CompactStory story;
  for (std::uint32_t a = 0; a < k; ++a) {
    // The value counts repeat in turn: with 2 and 3, even aspects get two values and odd ones
    // three.
    const std::uint32_t n = counts[a % counts.size()];
    story.value_counts.push_back(n);
    story.add_event();
    // One alternative for each value other than 0, so an aspect with n values gives both of its
    // events n - 1 alternatives.
    for (std::uint32_t v = 1; v < n; ++v) {
      story.add_entry({a, 0, v});
      story.end_alternative();
    }
    story.add_event();
    for (std::uint32_t v = 1; v < n; ++v) {
      story.add_entry({a, v, 0});
      story.end_alternative();
    }
  }
  return story;
}

TEST(SymbolicSearch, CountsExactlyBeyondSixtyFourBits) {
  struct Case {
    std::uint32_t aspects;
    std::vector<std::uint32_t> counts;
    std::string states;
    std::uint64_t depth;
  };
  // The first count is 2^100. The depth equals the number of aspects, since the farthest states
  // are those where every aspect has left its default, one step each.
  const Case cases[] = {
      {100, {2}, "1267650600228229401496703205376", 100},
      // 3 · 5 · 6 · 7, nine times over: 630^9.
      {36, {3, 5, 6, 7}, "15633814156853823000000000", 36},
  };
  for (const Case& c : cases) {
    const CompactStory story = independent(c.aspects, c.counts);
    ExploreOptions options;
    options.max_nodes = kDefaultMaxNodes;
    options.factors = true;
    const Exploration ex = symbolic(story, options);
    EXPECT_EQ(ex.search.states.to_string(), c.states);
    EXPECT_EQ(ex.search.depth, c.depth);
    // Every aspect always has a move, out of its default or back to it, so no state is stuck.
    EXPECT_EQ(ex.stuck.count, support::BigCount(0));
    // Each aspect multiplies the states by its number of values.
    ASSERT_EQ(ex.search.factors.size(), c.aspects);
    EXPECT_EQ(ex.search.factors.front().factor,
              static_cast<double>(*std::max_element(c.counts.begin(), c.counts.end())));
    for (const AspectFactor& f : ex.search.factors) {
      // The factors are sorted by size, so the expected value is found from the aspect's own
      // number and not from its place in the list.
      EXPECT_EQ(f.factor, static_cast<double>(c.counts[f.aspect % c.counts.size()]));
    }
  }
}

// A chain of `n` two-valued aspects declared in a scrambled order, each way
// testing one aspect and setting the next; the alternatives' counts and
// distances do not depend on the order the diagrams use.
CompactStory scrambled_chain(std::uint32_t n) {
  std::vector<std::uint32_t> ids(n);
  // For n = 30 the ids run 0, 7, 14, 21, 28, 5 and so on, and each occurs once. If 7 divided n,
  // ids would repeat and the chain would break up.
  for (std::uint32_t i = 0; i < n; ++i) ids[i] = (i * 7) % n;  // n prime to 7
  CompactStory story;
  story.value_counts.assign(n, 2);
  story.add_event();
  story.add_entry({ids[0], 0, 1});
  story.end_alternative();
  for (std::uint32_t i = 0; i + 1 < n; ++i) {
    story.add_event();
    // A pure test: the entry asks for 1 and leaves 1. Links can therefore be set only one after
    // another, which gives n + 1 reachable states, one for each length of the part already set.
    story.add_entry({ids[i], 1, 1});
    story.add_entry({ids[i + 1], 0, 1});
    story.end_alternative();
  }
  return story;
}

TEST(SymbolicOrder, EveryOrderHoldsEachCountedAspectOnce) {
  const CompactStory story = scrambled_chain(30);
  const Fixpoint fixpoint = compute_fixpoint(story);
  std::vector<bool> counted(story.aspect_count(), true);
  // One aspect is left out to show that an order covers only what is marked as counted.
  counted[4] = false;
  for (const auto order : {symbolic::AspectOrder::Declaration, symbolic::AspectOrder::Ways,
                           symbolic::AspectOrder::Linked}) {
    std::vector<std::uint32_t> aspects = symbolic::aspect_order(story, fixpoint, counted, order);
    // Sorted, an order can be compared with the plain list: a missing, repeated or uncounted
    // aspect makes the two differ.
    std::sort(aspects.begin(), aspects.end());
    std::vector<std::uint32_t> expected;
    for (std::uint32_t a = 0; a < story.aspect_count(); ++a) {
      if (counted[a]) expected.push_back(a);
    }
    EXPECT_EQ(aspects, expected);
  }
}

TEST(SymbolicOrder, TheWaysPullLinkedAspectsTogether) {
  // Declared scrambled, the chain's ways span far; the orders from the ways
  // lay it out shorter, the greedy one straight from an end (a straight
  // line spans n - 1).
  const CompactStory story = scrambled_chain(31);
  const Fixpoint fixpoint = compute_fixpoint(story);
  const std::vector<bool> counted(story.aspect_count(), true);
  const auto span = [&](symbolic::AspectOrder order) {
    return symbolic::total_span(story, fixpoint,
                                symbolic::aspect_order(story, fixpoint, counted, order));
  };
  // Neighbours in the chain are declared 7 places apart, or 24 where the numbering wraps round. Of
  // the 30 links, 24 are of the first kind and 6 of the second, 312 places in all.
  const std::uint64_t declared = span(symbolic::AspectOrder::Declaration);
  EXPECT_GT(declared, 200U);
  EXPECT_LT(span(symbolic::AspectOrder::Ways), declared / 2);
  EXPECT_EQ(span(symbolic::AspectOrder::Linked), 30U);
}

TEST(SymbolicSearch, TheOrderChangesNothingFound) {
  const CompactStory story = scrambled_chain(31);
  const Fixpoint fixpoint = compute_fixpoint(story);
  ExploreOptions options;
  options.max_nodes = kDefaultMaxNodes;
  options.factors = true;
  std::vector<Exploration> found;
  for (const auto order : {symbolic::AspectOrder::Declaration, symbolic::AspectOrder::Ways,
                           symbolic::AspectOrder::Linked}) {
    for (const bool reorder : {false, true}) {
      // The reference is used only within this turn of the loop, as the next emplace_back may move
      // the results elsewhere.
      Exploration& result = found.emplace_back();
      ASSERT_TRUE(symbolic_search(story, fixpoint, options, result, {order, reorder}, nullptr));
    }
  }
  for (const Exploration& result : found) {
    // Thirty-one links give 32 states, from none set to all set, and the last one is 31 steps
    // away.
    EXPECT_EQ(result.search.states, support::BigCount(32));
    EXPECT_EQ(result.search.depth, 31U);
    ASSERT_EQ(result.events.size(), found[0].events.size());
    for (std::size_t e = 0; e < result.events.size(); ++e) {
      // Whole paths are compared, not just their lengths. The chain can be walked in one way only,
      // so no order of the aspects may lead to another path.
      EXPECT_EQ(result.paths.path_to(result.events[e].at.node),
                found[0].paths.path_to(found[0].events[e].at.node));
      // Each event plays in exactly one state, the one where the chain is set up to its link and
      // no further.
      EXPECT_EQ(result.events[e].alternatives[0].states, support::BigCount(1));
    }
    // With the whole chain set, no alternative finds the 0 it asks for, so this one state is
    // stuck.
    EXPECT_EQ(result.stuck.count, support::BigCount(1));
  }
}

// What a search that gives up leaves: the result as it was, and a library
// that the next search finds clean.
TEST(SymbolicSearch, GivesUpWithinItsLimitsLeavingTheResultAlone) {
  const CompactStory story = independent(16, {2, 3});
  const Fixpoint fixpoint = compute_fixpoint(story);
  ExploreOptions options;
  options.max_nodes = kDefaultMaxNodes;
  Exploration complete;
  // The yardstick: after each search that gives up, a full one must come to these figures again.
  ASSERT_TRUE(symbolic_search(story, fixpoint, options, complete));

  // Shared with the "cancelled midway" case by reference. Its callback answers no fifty times and
  // yes from the 51st call on, so the search has to be under way and ask more than fifty times for
  // the case to pass.
  int asked = 0;
  struct Case {
    const char* what;
    std::uint64_t max_nodes;
    std::function<bool()> cancelled;
    std::chrono::milliseconds time_limit;
  };
  const Case cases[] = {
      {"no nodes allowed", 0, nullptr, {}},
      // Budgets so small that the library's tables and caches would round
      // to sizes it cannot hash by.
      {"one node", 1, nullptr, {}},
      {"seven nodes", 7, nullptr, {}},
      {"fifteen nodes", 15, nullptr, {}},
      {"too few nodes", 100, nullptr, {}},
      {"cancelled at once", kDefaultMaxNodes, [] { return true; }, {}},
      {"cancelled midway", kDefaultMaxNodes, [&asked] { return ++asked > 50; }, {}},
      {"out of time", kDefaultMaxNodes, nullptr, std::chrono::milliseconds(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExploreOptions limited = options;
    limited.max_nodes = c.max_nodes;
    limited.cancelled = c.cancelled;
    limited.time_limit = c.time_limit;
    Exploration result;
    // Marks that a fresh result would not have. If the search wrote anything back before giving
    // up, one of the checks after it would notice.
    result.search.stored = 7;
    result.events.resize(2);
    // Only the timed case has a limit above zero, and it gets a larger story of its own; the
    // others share the small one and its fixpoint.
    if (c.time_limit.count() > 0) {
      // Long enough that a millisecond cannot finish it.
      const CompactStory large = independent(400, {2, 3, 5});
      EXPECT_FALSE(symbolic_search(large, compute_fixpoint(large), limited, result));
    } else {
      EXPECT_FALSE(symbolic_search(story, fixpoint, limited, result));
    }
    EXPECT_EQ(result.search.stored, 7U);
    EXPECT_EQ(result.events.size(), 2U);
    EXPECT_EQ(result.search.engine, Engine::None);
    // The next search starts from a clean library.
    Exploration again;
    // Runs with the full budget after every failed case, so anything left behind in the library
    // shows up right after the case that caused it.
    ASSERT_TRUE(symbolic_search(story, fixpoint, options, again));
    EXPECT_EQ(again.search.states, complete.search.states);
    EXPECT_EQ(again.paths.size(), complete.paths.size());
  }
}

// Stages 0 to `pairs`; at stage i, one way sets a_i and b_i together and
// another moves on without them. With the a's declared before the b's, the
// layer at stage k must tell apart every way the first k pairs were set:
// its diagram doubles with every layer, 2^(pairs + 1) states in all.
CompactStory staged_pairs(std::uint32_t pairs) {
  // Aspect 0 is the stage, aspects 1 to `pairs` are the a's, and the next `pairs` are the b's. The
  // stage alone has `pairs` + 1 values, the rest have two.
  std::vector<std::uint32_t> counts(1 + 2 * pairs, 2);
  counts[0] = pairs + 1;
  std::vector<std::vector<TestAlternative>> events;
  for (std::uint32_t i = 0; i < pairs; ++i) {
    // For ten pairs and i = 0, the first way moves the stage from 0 to 1 and sets aspects 1 and
    // 11; the second moves the stage only. Neither can be undone, so stage k is reached with 2^k
    // different settings.
    events.push_back({{{0, i, i + 1}, {1 + i, 0, 1}, {1 + pairs + i, 0, 1}}, {{0, i, i + 1}}});
  }
  return make_story(std::move(counts), events);
}

TEST(SymbolicSearch, GivesUpEarlyOnlyWhenAskedAndTheLayersOutgrowTheBudget) {
  ExploreOptions options;
  options.max_nodes = kDefaultMaxNodes;
  SymbolicTuning tuning;
  // Fixed to the declared order because the growth depends on it: an order that put each a next to
  // its b would keep the diagrams small, and there would be nothing to give up on.
  tuning.order = symbolic::AspectOrder::Declaration;
  tuning.give_up = true;
  {
    // Layers of a few thousand nodes: finished as without giving up early.
    const CompactStory story = staged_pairs(10);
    Exploration result;
    SymbolicFigures figures;
    ASSERT_TRUE(symbolic_search(story, compute_fixpoint(story), options, result, tuning, &figures));
    // The stages hold 1, 2, 4 and so on up to 1024 states, together 2047.
    EXPECT_EQ(result.search.states.to_string(), "2047");
    EXPECT_FALSE(figures.gave_up);
  }
  {
    // Doubling past the layers judged: 2^41 states whose layers would need
    // some 10^12 nodes. Given up at the first layer judged, the result left
    // alone.
    const CompactStory story = staged_pairs(40);
    Exploration result;
    result.search.stored = 7;
    SymbolicFigures figures;
    EXPECT_FALSE(
        symbolic_search(story, compute_fixpoint(story), options, result, tuning, &figures));
    // Tells giving up because of the growth apart from other reasons for returning false, such as
    // a spent node budget.
    EXPECT_TRUE(figures.gave_up);
    // The full search would need 40 layers, so it must have stopped well before the end.
    EXPECT_LE(figures.layers, 16U);
    EXPECT_EQ(result.search.stored, 7U);
    EXPECT_EQ(result.search.engine, Engine::None);
  }
}

TEST(SymbolicSearch, RefusesStoriesOfMoreVariablesThanItTakes) {
  const CompactStory story = independent(kMaxSymbolicVariables + 1, {2});
  ExploreOptions options;
  options.max_nodes = kDefaultMaxNodes;
  Exploration result;
  SymbolicFigures figures;
  EXPECT_FALSE(
      symbolic_search(story, compute_fixpoint(story), options, result, SymbolicTuning{}, &figures));
  // The figures are filled in even when the story is refused. The count also shows that a
  // two-valued aspect takes one variable.
  EXPECT_EQ(figures.variables, kMaxSymbolicVariables + 1);
}

// Calls from several threads take turns and each finds the whole answer;
// the last result the engine replaces keeps only what it says it keeps.
TEST(SymbolicSearch, CallsFromSeveralThreadsTakeTurns) {
  const CompactStory story = independent(30, {2, 3});
  const Fixpoint fixpoint = compute_fixpoint(story);
  ExploreOptions options;
  options.max_nodes = kDefaultMaxNodes;
  options.examples = 2;
  GoalTarget goal;
  goal.text = "all set";
  // The parts ask for aspect 0 at 1 and aspect 1 at 2. Both must hold together and each takes one
  // step of its own, hence the path of two steps expected below.
  goal.parts.push_back({Condition{0, 1}, {}});
  goal.parts.push_back({Condition{1, 2}, {}});
  options.goals.push_back(goal);
  // Sized before any thread starts and not changed afterwards, so the references the threads hold
  // stay valid.
  std::vector<Exploration> results(4);
  for (Exploration& result : results) result.search.stored = 11;
  std::vector<std::thread> threads;
  std::atomic<int> complete{0};
  for (Exploration& result : results) {
    // Each thread writes to a result of its own and shares only the story, fixpoint and options,
    // which it reads. The returned bool adds 1 to the atomic counter on success.
    threads.emplace_back([&] { complete += symbolic_search(story, fixpoint, options, result); });
  }
  // All threads must be joined before the results are read, and before the vector of threads is
  // destroyed, which would otherwise end the program.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(complete.load(), 4);
  for (const Exploration& result : results) {
    // This field keeps the caller's value even when the search succeeds and fills in the rest.
    EXPECT_EQ(result.search.stored, 11U);
    EXPECT_EQ(result.search.states, results[0].search.states);
    EXPECT_EQ(result.goals[0].verdict, Verdict::Reachable);
    EXPECT_EQ(result.paths.path_to(result.goals[0].at.node).size(), 2U);
  }
}

TEST(SymbolicSearch, EventVerdictsAloneWithoutAlternativeResults) {
  std::mt19937_64 random(20270107);
  for (int round = 0; round < 100; ++round) {
    const CompactStory story = random_story(random, 3, 3, 6);
    ExploreOptions options = random_options(random, story);
    const Exploration full = symbolic(story, options);
    // The only difference between the two runs, so whatever changes beyond the empty lists of
    // alternatives comes from this option.
    options.alternative_results = false;
    const Exploration events = symbolic(story, options);
    ASSERT_EQ(events.events.size(), full.events.size());
    for (std::size_t e = 0; e < full.events.size(); ++e) {
      EXPECT_TRUE(events.events[e].alternatives.empty());
      EXPECT_EQ(events.events[e].verdict, full.events[e].verdict);
      EXPECT_EQ(events.events[e].proof, full.events[e].proof);
      if (full.events[e].at.node != kNoNode) {
        // The very same path is asked for, not just one of equal length: leaving out the
        // alternatives must not change which witness is picked.
        EXPECT_EQ(events.paths.path_to(events.events[e].at.node),
                  full.paths.path_to(full.events[e].at.node));
      }
    }
  }
}

}  // namespace
}  // namespace plotweave::explore
