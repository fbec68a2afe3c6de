// The explicit search on several threads against the search on one: every
// result, count, example and path byte for byte the same, on random stories
// cut into batches, chunks and shards of every size, complete or stopped at
// a limit; and the budget's ends: cancelled, timed out, a limit far beyond
// what the story holds.
#include "explore/explicit_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <sstream>
#include <string>

#include "explore/successors.h"

namespace plotweave::explore {
namespace {

// Everything the search reports, written out, paths included.
std::string dump(const Exploration& ex) {
  std::ostringstream out;
  const SearchStats& s = ex.search;
  out << "search " << static_cast<int>(s.engine) << ' ' << s.complete << ' ' << s.states.to_string()
      << ' ' << s.stored << ' ' << s.transitions << ' ' << s.depth << ' ' << s.timed_out << ' '
      << s.cancelled << '\n';
  out << "tree";
  for (PathNode node = 1; node < ex.paths.size(); ++node) {
    const Step step = ex.paths.step_into(node);
    out << ' ' << ex.paths.parent(node) << ':' << step.event << '.' << step.alternative;
  }
  out << '\n';
  const auto node = [](const Witness& w) { return std::to_string(w.node); };
  const auto conditions = [](const std::vector<Condition>& list) {
    std::string text;
    for (const Condition& c : list)
      text += ' ' + std::to_string(c.aspect) + '=' + std::to_string(c.value);
    return text;
  };
  const auto summary = [&](const char* name, const StateSummary& states) {
    out << name << ' ' << states.count.to_string();
    for (const StateExample& e : states.examples)
      out << " [" << e.node << conditions(e.values) << ']';
    out << '\n';
  };
  const auto points = [&](const std::vector<NoReturn>& list) {
    for (const NoReturn& p : list) {
      out << "  no return " << p.step.event << '.' << p.step.alternative << " at " << p.node
          << " loses";
      for (const std::uint32_t g : p.loses) out << ' ' << g;
      out << '\n';
    }
  };
  for (const EventResult& e : ex.events) {
    out << "event " << static_cast<int>(e.verdict) << static_cast<int>(e.proof) << ' ' << node(e.at)
        << '\n';
    for (const AlternativeResult& a : e.alternatives) {
      out << "  alt " << static_cast<int>(a.verdict) << static_cast<int>(a.proof) << ' '
          << node(a.at) << ' ' << (a.states ? a.states->to_string() : "-")
          << conditions(a.blocked_by) << '\n';
    }
  }
  for (const ConditionResult& c : ex.conditions) {
    out << "condition " << c.condition.aspect << '=' << c.condition.value << ' '
        << static_cast<int>(c.verdict) << static_cast<int>(c.proof) << ' ' << node(c.at) << '\n';
  }
  summary("stuck", ex.stuck);
  if (ex.endings) summary("endings", *ex.endings);
  for (const GoalResult& g : ex.goals) {
    out << "goal " << g.text << ' ' << static_cast<int>(g.verdict) << static_cast<int>(g.proof)
        << ' ' << node(g.at) << conditions(g.blocked_by) << '\n';
    if (g.soft_locks) summary("  soft locks", *g.soft_locks);
    points(g.no_return);
  }
  if (ex.soft_locks) summary("soft locks", *ex.soft_locks);
  points(ex.no_return);
  return out.str();
}

Exploration search(const CompactStory& story, const ExploreOptions& options,
                   const SearchTuning& tuning = {}) {
  std::vector<std::uint32_t> event_starts(story.event_starts.begin(), story.event_starts.end() - 1);
  Exploration result;
  result.paths = PathTree(std::move(event_starts));
  explicit_search(story, compute_fixpoint(story), options, result, tuning);
  return result;
}

// A random story of up to eight aspects of up to four values and a dozen
// events: up to 65,536 states, most in a few thousand.
CompactStory random_story(std::mt19937_64& random) {
  CompactStory story;
  const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  const std::uint32_t aspects = 2 + pick(7);
  for (std::uint32_t a = 0; a < aspects; ++a) story.value_counts.push_back(1 + pick(4));
  const std::uint32_t events = 2 + pick(11);
  for (std::uint32_t e = 0; e < events; ++e) {
    story.add_event();
    for (std::uint32_t i = pick(4); i > 0; --i) {
      std::vector<std::uint32_t> order(aspects);
      for (std::uint32_t a = 0; a < aspects; ++a) order[a] = a;
      std::shuffle(order.begin(), order.end(), random);
      for (std::uint32_t k = 1 + pick(std::min<std::uint32_t>(aspects, 3)); k > 0; --k) {
        const std::uint32_t a = order[k - 1];
        const std::uint32_t from = pick(story.value_counts[a]);
        const std::uint32_t to = pick(3) == 0 ? from : pick(story.value_counts[a]);
        story.add_entry({a, from, to});
      }
      story.end_alternative();
    }
  }
  return story;
}

GoalTarget random_target(const CompactStory& story, std::mt19937_64& random) {
  GoalTarget target;
  target.text = "target";
  const auto a = static_cast<std::uint32_t>(random() % story.aspect_count());
  if (random() % 3 != 0)
    target.parts.push_back({Condition{a, random() % story.value_counts[a]}, {}});
  if (random() % 3 == 0) target.parts.push_back({std::nullopt, {random() % story.event_count()}});
  return target;
}

// K independent switches, each turned on by one event and off by another.
CompactStory switches(std::uint32_t k) {
  CompactStory story;
  for (std::uint32_t a = 0; a < k; ++a) {
    story.value_counts.push_back(2);
    for (const auto& [from, to] : {std::pair{0U, 1U}, std::pair{1U, 0U}}) {
      story.add_event();
      story.add_entry({a, from, to});
      story.end_alternative();
    }
  }
  return story;
}

// Every thread count and cut of the work against one thread: batches of
// up to `batch` applicable alternatives a thread.
void expect_same_on_every_thread_count(const CompactStory& story, ExploreOptions options,
                                       std::mt19937_64& random, std::size_t batch = 6) {
  options.jobs = 1;
  const std::string one = dump(search(story, options));
  for (const unsigned jobs : {1U, 2U, 3U, 8U}) {
    options.jobs = jobs;
    SearchTuning tuning;
    tuning.batch_items_per_thread = 1 + random() % batch;
    tuning.parallel_states = 1 + random() % 3;
    tuning.chunks_per_thread = 1 + random() % 4;
    SCOPED_TRACE(testing::Message()
                 << jobs << " threads, batches of " << tuning.batch_items_per_thread << ", chunks "
                 << tuning.chunks_per_thread);
    EXPECT_EQ(dump(search(story, options, tuning)), one);
  }
}

TEST(ExplicitSearch, EveryThreadCountFindsWhatOneThreadFinds) {
  std::mt19937_64 random(20270105);
  for (int round = 0; round < 120; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const CompactStory story = random_story(random);
    ExploreOptions options;
    options.examples = 1 + random() % 4;
    options.store = static_cast<StateStore>(random() % 5);
    for (std::uint64_t g = random() % 3; g > 0; --g)
      options.goals.push_back(random_target(story, random));
    if (random() % 3 == 0) options.endings.push_back(random_target(story, random));
    // Complete, or stopped at a limit somewhere inside a layer.
    options.max_states = 1'000'000;
    const Exploration full = search(story, options);
    options.max_states = round % 3 == 0 ? 1 + random() % full.search.stored : 1'000'000;
    expect_same_on_every_thread_count(story, options, random);
    if (testing::Test::HasFailure()) break;
  }
}

TEST(ExplicitSearch, LargerStoriesAreTheSameOnEveryThreadCount) {
  std::mt19937_64 random(7);
  ExploreOptions options;
  options.max_states = 1'000'000;
  options.goals.push_back({"all on", {}});
  for (std::uint32_t a = 0; a < 12; ++a)
    options.goals.back().parts.push_back({Condition{a, 1}, {}});
  options.goals.push_back({"first on", {{Condition{0, 1}, {}}}});
  for (const StateStore store :
       {StateStore::Direct, StateStore::Narrow, StateStore::Wide, StateStore::Sparse}) {
    options.store = store;
    expect_same_on_every_thread_count(switches(12), options, random, 64);
  }
  // Stopped inside the widest layer.
  options.max_states = 2500;
  expect_same_on_every_thread_count(switches(12), options, random, 64);
}

TEST(ExplicitSearch, WideStatesAreTheSameInTheirShortForm) {
  // 1,400 aspects of five values, each of which can be reached (three bits:
  // 67 words): each aspect moved on step by step, one step only while its
  // neighbour is at its default, some turned back, so that a step puts
  // words into the short form, changes them and takes them out.
  CompactStory story;
  constexpr std::uint32_t kAspects = 1400;
  const auto event = [&](std::vector<CompactEntry> entries) {
    story.add_event();
    for (const CompactEntry& entry : entries) story.add_entry(entry);
    story.end_alternative();
  };
  story.value_counts.assign(kAspects, 5);
  // The aspects of the first words and of the last in turn, so that states
  // near the start hold words at both ends.
  for (std::uint32_t i = 0; i < kAspects; ++i) {
    const std::uint32_t a = i % 2 == 0 ? i / 2 : kAspects - 1 - i / 2;
    event({{a, 0, 1}});
    event({{a, 1, 2}, {(a + 1) % kAspects, 0, 0}});
    event({{a, 2, 3}});
    event({{a, 3, 4}});
    if (a % 5 == 0) event({{a, 1, 0}});
  }
  const Fixpoint fixpoint = compute_fixpoint(story);
  ASSERT_GT(StateLayout(story, &fixpoint).words(), 64U);
  ExploreOptions options;
  options.max_states = 400;
  options.goals.push_back({"far", {{Condition{kAspects - 1, 2}, {}}}});
  options.store = StateStore::Wide;
  const std::string wide = dump(search(story, options));
  options.store = StateStore::Sparse;
  EXPECT_EQ(dump(search(story, options)), wide);
  std::mt19937_64 random(11);
  expect_same_on_every_thread_count(story, options, random, 2000);
}

TEST(ExplicitSearch, StopsCleanlyWhenCancelledOrOutOfTime) {
  const CompactStory story = switches(20);
  ExploreOptions options;
  options.max_states = std::uint64_t{1} << 20U;
  options.jobs = 2;
  std::atomic<int> asked{0};
  options.cancelled = [&asked] { return asked.fetch_add(1) >= 2; };
  const Exploration cancelled = search(story, options);
  EXPECT_TRUE(cancelled.search.cancelled);
  EXPECT_FALSE(cancelled.search.timed_out);
  EXPECT_FALSE(cancelled.search.complete);
  EXPECT_LT(cancelled.search.stored, options.max_states);
  // What was found holds: each switch is reached at distance 1.
  EXPECT_EQ(cancelled.events[0].verdict, Verdict::Reachable);
  EXPECT_EQ(cancelled.paths.distance(cancelled.events[1].at.node), 1U);

  options.cancelled = nullptr;
  options.time_limit = std::chrono::milliseconds(1);
  const Exploration late = search(story, options, {.batch_items_per_thread = 64});
  EXPECT_TRUE(late.search.timed_out);
  EXPECT_FALSE(late.search.complete);
  EXPECT_FALSE(late.soft_locks.has_value());
}

TEST(ExplicitSearch, ALimitBeyondTheStoryCostsOnlyWhatIsFound) {
  // Two aspects set together either way, and seventy that need the two at
  // once in the way they never are: three states, among assignments of
  // values that the relaxed fixpoint leaves possible beyond any limit.
  CompactStory story;
  story.value_counts = {3, 3};
  for (const std::uint32_t v : {1U, 2U}) {
    story.add_event();
    story.add_entry({0, 0, v});
    story.add_entry({1, 0, v});
    story.end_alternative();
  }
  for (std::uint32_t a = 2; a < 72; ++a) {
    story.value_counts.push_back(2);
    story.add_event();
    story.add_entry({0, 1, 1});
    story.add_entry({1, 2, 2});
    story.add_entry({a, 0, 1});
    story.end_alternative();
  }
  ExploreOptions options;
  options.max_states = kLargestMaxStates;
  for (const bool goals : {false, true}) {
    options.goals.clear();
    if (goals) options.goals.push_back({"far", {{Condition{2, 1}, {}}}});
    const Exploration ex = search(story, options);
    EXPECT_TRUE(ex.search.complete);
    EXPECT_EQ(ex.search.stored, 3U);
  }
}

}  // namespace
}  // namespace plotweave::explore
