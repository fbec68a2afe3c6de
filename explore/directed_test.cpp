// The directed search on stories too deep or too wide for a search that
// stops early: what it finds, that its paths replay, that it gives the same
// answer on any number of threads, and that it stops when told.
#include "explore/directed.h"

#include <gtest/gtest.h>

#include <random>

#include "explore/explicit_search.h"
#include "explore/explore.h"
#include "explore/fixpoint.h"
#include "explore/test_story.h"

namespace plotweave::explore {
namespace {

// One aspect of n + 1 values, event i taking it from i to i + 1.
CompactStory chain(std::uint32_t n) {
  std::vector<std::vector<TestAlternative>> events;
  for (std::uint32_t i = 0; i < n; ++i) events.push_back({{{0, i, i + 1}}});
  return make_story({n + 1}, events);
}

// Whether `path` applies step by step from the start; the values it ends in.
std::optional<std::vector<std::uint32_t>> replay(const CompactStory& story, const Path& path) {
  std::vector<std::uint32_t> values(story.aspect_count(), 0);
  for (const Step& step : path) {
    const std::size_t alt = story.event_starts[step.event] + step.alternative;
    for (const CompactEntry& e : story.entries_of(alt)) {
      if (values[e.aspect] != e.from) return std::nullopt;
    }
    for (const CompactEntry& e : story.entries_of(alt)) values[e.aspect] = e.to;
  }
  return values;
}

// Every reachable alternative's path replays into a state where it applies.
void expect_paths_replay(const CompactStory& story, const Exploration& result) {
  for (std::size_t e = 0; e < result.events.size(); ++e) {
    for (std::size_t i = 0; i < result.events[e].alternatives.size(); ++i) {
      const AlternativeResult& alt = result.events[e].alternatives[i];
      if (alt.verdict != Verdict::Reachable) continue;
      const auto values = replay(story, result.paths.path_to(alt.at.node));
      ASSERT_TRUE(values.has_value()) << e;
      for (const CompactEntry& entry : story.entries_of(story.event_starts[e] + i)) {
        EXPECT_EQ((*values)[entry.aspect], entry.from) << e;
      }
    }
  }
}

TEST(Directed, ReachesTheEndOfAChainBeyondTheLimit) {
  const CompactStory story = chain(300);
  ExploreOptions options;
  options.max_states = 10;
  options.time_limit = std::chrono::minutes(10);
  const Exploration result = explore_story(story, options);
  EXPECT_FALSE(result.search.complete);
  EXPECT_EQ(result.search.engine, Engine::Directed);
  for (std::size_t e = 0; e < 300; ++e) {
    ASSERT_EQ(result.events[e].verdict, Verdict::Reachable) << e;
    // One way to each: the path found is the shortest, but only those the
    // explicit search saw are known to be.
    EXPECT_EQ(result.paths.distance(result.events[e].at.node), e);
    EXPECT_EQ(result.events[e].at.shortest, e <= 9) << e;
  }
  EXPECT_EQ(result.conditions[300].verdict, Verdict::Reachable);
  expect_paths_replay(story, result);
}

// Twelve aspects of three values, sixty events of up to two ways, each way
// a few tests and changes: too many states for the limit below.
CompactStory tangled(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::vector<TestAlternative>> events;
  for (int e = 0; e < 60; ++e) {
    std::vector<TestAlternative>& event = events.emplace_back();
    const int ways = 1 + static_cast<int>(random() % 2);
    for (int w = 0; w < ways; ++w) {
      TestAlternative& alt = event.emplace_back();
      const auto first = static_cast<std::uint32_t>(random() % 12);
      alt.push_back(
          {first, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(random() % 3)});
      const auto second = (first + 1 + static_cast<std::uint32_t>(random() % 11)) % 12;
      alt.push_back({second, static_cast<std::uint32_t>(random() % 3),
                     static_cast<std::uint32_t>(random() % 3)});
    }
  }
  return make_story(std::vector<std::uint32_t>(12, 3), events);
}

TEST(Directed, TheSameOnAnyNumberOfThreads) {
  for (const std::uint64_t seed : {1U, 2U, 3U}) {
    const CompactStory story = tangled(seed);
    ExploreOptions options;
    options.engine = EngineChoice::Directed;
    options.goals.push_back({"two", {{Condition{0, 2}, {}}, {Condition{5, 1}, {}}}});
    std::optional<Exploration> first;
    for (const unsigned jobs : {1U, 2U, 5U}) {
      options.jobs = jobs;
      const Exploration result = explore_story(story, options);
      expect_paths_replay(story, result);
      if (!first) {
        first = result;
        continue;
      }
      for (std::size_t e = 0; e < result.events.size(); ++e) {
        EXPECT_EQ(result.events[e].verdict, first->events[e].verdict) << seed << " " << jobs;
        EXPECT_EQ(result.paths.path_to(result.events[e].at.node),
                  first->paths.path_to(first->events[e].at.node))
            << seed << " " << jobs;
      }
      for (std::size_t c = 0; c < result.conditions.size(); ++c) {
        EXPECT_EQ(result.paths.path_to(result.conditions[c].at.node),
                  first->paths.path_to(first->conditions[c].at.node));
      }
      EXPECT_EQ(result.paths.path_to(result.goals[0].at.node),
                first->paths.path_to(first->goals[0].at.node));
    }
  }
}

// Three aspects that almost every way requires (the walks key on their
// values together) and eight of two or three values that few require, in
// chains: a way needs a value that another way brings about only where the
// busy aspects match too. Small enough for a complete search.
CompactStory busy(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::uint32_t> values{4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2};
  std::vector<std::vector<TestAlternative>> events;
  const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  for (int e = 0; e < 90; ++e) {
    std::vector<TestAlternative>& event = events.emplace_back();
    const std::uint32_t ways = 1 + pick(2);
    for (std::uint32_t w = 0; w < ways; ++w) {
      TestAlternative& alt = event.emplace_back();
      // Each way of an event tests its own value of the first busy aspect.
      alt.push_back({0, (w + pick(2) * 2) % 4, pick(4)});
      if (pick(2) == 0) alt.push_back({1 + pick(2), pick(4), pick(4)});
      const std::uint32_t cold = 3 + pick(8);
      const std::uint32_t from = pick(values[cold]);
      alt.push_back({cold, from, pick(3) == 0 ? from : pick(values[cold])});
    }
  }
  return make_story(std::move(values), events);
}

// The directed search settles every way that a complete search reaches,
// the walks most of them; each path replays, on one thread or several.
TEST(Directed, WalksFindWhatACompleteSearchFinds) {
  for (const std::uint64_t seed : {4U, 5U, 6U}) {
    const CompactStory story = busy(seed);
    ExploreOptions options;
    options.engine = EngineChoice::Explicit;
    options.max_states = 1'000'000;
    const Exploration complete = explore_story(story, options);
    ASSERT_TRUE(complete.search.complete);
    {
      const Fixpoint fixpoint = compute_fixpoint(story);
      ExploreOptions none;
      Exploration walked;
      explicit_search(story, fixpoint, none, walked);
      const DirectedStats stats = directed_search(story, fixpoint, none, std::nullopt, walked);
      std::size_t settled = 0;
      for (std::size_t e = 0; e < walked.events.size(); ++e) {
        for (std::size_t i = 0; i < walked.events[e].alternatives.size(); ++i) {
          const bool reached = walked.events[e].alternatives[i].verdict == Verdict::Reachable;
          settled += reached;
          EXPECT_EQ(reached, complete.events[e].alternatives[i].verdict == Verdict::Reachable)
              << seed << " " << e << " " << i;
        }
      }
      for (const ConditionResult& c : walked.conditions) settled += c.verdict == Verdict::Reachable;
      // The walks settle most of it, the best-first searches the rest.
      EXPECT_GE(stats.walked * 10, settled * 9) << seed;
    }
    options.engine = EngineChoice::Directed;
    std::optional<Exploration> first;
    for (const unsigned jobs : {1U, 4U}) {
      options.jobs = jobs;
      const Exploration result = explore_story(story, options);
      expect_paths_replay(story, result);
      for (std::size_t e = 0; e < result.events.size(); ++e) {
        for (std::size_t i = 0; i < result.events[e].alternatives.size(); ++i) {
          EXPECT_EQ(result.events[e].alternatives[i].verdict == Verdict::Reachable,
                    complete.events[e].alternatives[i].verdict == Verdict::Reachable)
              << seed << " " << e << " " << i;
        }
        if (first) {
          EXPECT_EQ(result.paths.path_to(result.events[e].at.node),
                    first->paths.path_to(first->events[e].at.node))
              << seed << " " << e;
        }
      }
      if (!first) first = result;
    }
  }
}

TEST(Directed, StopsWhenTold) {
  const CompactStory story = chain(100000);
  ExploreOptions options;
  options.engine = EngineChoice::Directed;
  options.cancelled = [] { return true; };
  const Exploration cancelled = explore_story(story, options);
  EXPECT_TRUE(cancelled.search.cancelled);
  EXPECT_FALSE(cancelled.search.timed_out);
  EXPECT_EQ(cancelled.events.back().verdict, Verdict::Unknown);

  options.cancelled = nullptr;
  options.time_limit = std::chrono::milliseconds(1);
  const Exploration timed_out = explore_story(story, options);
  EXPECT_TRUE(timed_out.search.timed_out);
  EXPECT_EQ(timed_out.events.back().verdict, Verdict::Unknown);
  expect_paths_replay(story, timed_out);
}

}  // namespace
}  // namespace plotweave::explore
