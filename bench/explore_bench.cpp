// The exploration's search and fixpoint on the shapes that bound it: K
// independent switches (2^K states, K successors each), a chain a million
// steps deep, and, when PLOTWEAVE_BENCH_STORY (and PLOTWEAVE_BENCH_ASPECTS)
// name a generated story, the fixpoint and a search stopped at the limit on it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

#include "explore/compact_story.h"
#include "explore/explicit_search.h"
#include "explore/explore.h"
#include "explore/fixpoint.h"
#include "loader/load_story.h"

namespace plotweave::explore {
namespace {

// K two-valued aspects, each with an event that turns it on and one that
// turns it off.
CompactStory switches(std::uint32_t k) {
  CompactStory story;
  for (std::uint32_t a = 0; a < k; ++a) {
    story.value_counts.push_back(2);
    story.add_event();
    story.add_entry({a, 0, 1});
    story.end_alternative();
    story.add_event();
    story.add_entry({a, 1, 0});
    story.end_alternative();
  }
  return story;
}

// One aspect of n + 1 values and n events, event i taking it from i to i + 1.
CompactStory chain(std::uint32_t n) {
  CompactStory story;
  story.value_counts.push_back(n + 1);
  for (std::uint32_t i = 0; i < n; ++i) {
    story.add_event();
    story.add_entry({0, i, i + 1});
    story.end_alternative();
  }
  return story;
}

void search(benchmark::State& state, const CompactStory& story, std::uint64_t max_states,
            unsigned jobs = 1, EngineChoice engine = EngineChoice::Auto) {
  ExploreOptions options;
  options.max_states = max_states;
  options.jobs = jobs;
  options.engine = engine;
  std::uint64_t states = 0;
  std::uint64_t transitions = 0;
  for (auto _ : state) {
    const Exploration result = explore_story(story, options);
    states += result.search.stored;
    transitions += result.search.transitions;
    benchmark::DoNotOptimize(result.search.states);
  }
  state.counters["states/s"] =
      benchmark::Counter(static_cast<double>(states), benchmark::Counter::kIsRate);
  state.counters["transitions/s"] =
      benchmark::Counter(static_cast<double>(transitions), benchmark::Counter::kIsRate);
}

// K switches on `jobs` threads (the second argument).
void BM_SearchSwitches(benchmark::State& state) {
  const auto k = static_cast<std::uint32_t>(state.range(0));
  search(state, switches(k), std::uint64_t{1} << k, static_cast<unsigned>(state.range(1)));
}
BENCHMARK(BM_SearchSwitches)
    ->ArgsProduct({{20, 22, 24}, {1}})
    ->ArgsProduct({{24}, {2, 4, 8, 15}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SearchChain(benchmark::State& state) { search(state, chain(1'000'000), 1'000'001); }
BENCHMARK(BM_SearchChain)->Unit(benchmark::kMillisecond);

// The generated story, loaded once.
const CompactStory* generated() {
  static const std::optional<CompactStory> story = []() -> std::optional<CompactStory> {
    const char* path = std::getenv("PLOTWEAVE_BENCH_STORY");
    if (path == nullptr) return std::nullopt;
    const char* aspects = std::getenv("PLOTWEAVE_BENCH_ASPECTS");
    std::optional<std::string_view> aspect_path;
    if (aspects != nullptr) aspect_path = aspects;
    auto loaded = loader::load_story(path, aspect_path);
    if (!loaded) return std::nullopt;
    return compact_story(*loaded);
  }();
  return story ? &*story : nullptr;
}

void BM_FixpointGenerated(benchmark::State& state) {
  const CompactStory* story = generated();
  if (story == nullptr) {
    state.SkipWithError("PLOTWEAVE_BENCH_STORY names no story that loads");
    return;
  }
  for (auto _ : state) {
    const Fixpoint fixpoint = compute_fixpoint(*story);
    benchmark::DoNotOptimize(fixpoint.possible.size());
  }
}
BENCHMARK(BM_FixpointGenerated)->Unit(benchmark::kMillisecond);

// The explicit search alone (no other engine after it), stopped at the
// limit (the first argument) on `jobs` threads (the second).
void BM_SearchGeneratedToTheLimit(benchmark::State& state) {
  const CompactStory* story = generated();
  if (story == nullptr) {
    state.SkipWithError("PLOTWEAVE_BENCH_STORY names no story that loads");
    return;
  }
  ExploreOptions options;
  options.max_states = static_cast<std::uint64_t>(state.range(0));
  options.jobs = static_cast<unsigned>(state.range(1));
  const Fixpoint fixpoint = compute_fixpoint(*story);
  const std::vector<std::uint32_t> starts(story->event_starts.begin(),
                                          story->event_starts.end() - 1);
  std::uint64_t states = 0;
  for (auto _ : state) {
    Exploration result;
    result.paths = PathTree(starts);
    explicit_search(*story, fixpoint, options, result);
    states += result.search.stored;
    benchmark::DoNotOptimize(result.search.stored);
  }
  state.counters["states/s"] =
      benchmark::Counter(static_cast<double>(states), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SearchGeneratedToTheLimit)
    ->ArgsProduct({{1'000'000}, {1, 15}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace plotweave::explore
