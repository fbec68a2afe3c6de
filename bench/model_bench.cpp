// Benchmarks of the story model: loading many events that share one aspect
// (time and memory must grow linearly), and one event with thousands of
// alternatives (the compatibility check against every earlier one).
//
//   build/<dir>/bench/model_bench
//   /usr/bin/time -v build/<dir>/bench/model_bench --benchmark_filter='CommonAspect/1000000'
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "model/relations.h"
#include "model/story_model.h"

namespace {

using plotweave::model::AspectId;
using plotweave::model::Entry;
using plotweave::model::StoryBuilder;
using plotweave::model::StoryModel;

constexpr std::uint64_t kOtherAspects = 8;

double peak_resident_megabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// Every event mentions the common aspect: two in three only test it, one in
// three changes it, and every fourth event has a second alternative that
// reverses the first. Each alternative also tests one of a few other aspects.
// With a bit set per event, `affected` alone would need events^2 / 8 bytes.
void BM_CommonAspect(benchmark::State& state) {
  const auto events = static_cast<std::uint64_t>(state.range(0));
  std::size_t affected_of_first = 0;
  for (auto _ : state) {
    StoryBuilder builder;
    const AspectId common = builder.add_aspect();
    for (std::uint64_t i = 0; i < kOtherAspects; ++i) {
      builder.add_aspect();
    }
    for (std::uint64_t i = 0; i < events; ++i) {
      auto handle = builder.add_event();
      const AspectId other = 1 + i % kOtherAspects;
      const bool changes = i % 3 == 0;
      const Entry first[] = {{.aspect = common, .from = 0, .to = changes ? 1U : 0U},
                             {.aspect = other, .from = 0, .to = 0}};
      if (!handle.add_alternative(first)) {
        state.SkipWithError("first alternative refused");
        return;
      }
      if (i % 4 == 0) {
        const Entry second[] = {{.aspect = common, .from = 1, .to = changes ? 0U : 1U},
                                {.aspect = other, .from = 1, .to = 1}};
        if (!handle.add_alternative(second)) {
          state.SkipWithError("second alternative refused");
          return;
        }
      }
    }
    const StoryModel model = std::move(builder).finish();
    affected_of_first = plotweave::model::Relations(model).affected(0).size();
    benchmark::DoNotOptimize(model);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events));
  state.counters["affected_of_event_0"] = static_cast<double>(affected_of_first);
  state.counters["peak_rss_MB"] = peak_resident_megabytes();
}
BENCHMARK(BM_CommonAspect)->Arg(200'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// One event whose alternatives are the expansion of `bits` binary choices:
// alternative i tests aspect k for value bit k of i. Each alternative first
// tests `padding` aspects that all alternatives agree on, so that every
// comparison has to read past them before it finds a difference.
void BM_BinaryChoices(benchmark::State& state) {
  const auto bits = static_cast<std::uint64_t>(state.range(0));
  const auto padding = static_cast<std::uint64_t>(state.range(1));
  const std::uint64_t count = std::uint64_t{1} << bits;
  std::vector<std::vector<Entry>> alternatives(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    for (std::uint64_t k = 0; k < padding; ++k) {
      alternatives[i].push_back(Entry{.aspect = bits + k, .from = 0, .to = 0});
    }
    for (std::uint64_t k = 0; k < bits; ++k) {
      const std::uint64_t value = (i >> k) & 1U;
      alternatives[i].push_back(Entry{.aspect = k, .from = value, .to = value});
    }
  }
  for (auto _ : state) {
    StoryBuilder model;
    for (std::uint64_t k = 0; k < bits + padding; ++k) {
      model.add_aspect();
    }
    auto handle = model.add_event();
    for (const auto& alternative : alternatives) {
      if (!handle.add_alternative(alternative)) {
        state.SkipWithError("alternative refused");
        return;
      }
    }
    benchmark::DoNotOptimize(model);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_BinaryChoices)
    ->ArgNames({"bits", "padding"})
    ->Args({12, 0})
    ->Args({12, 12})
    ->Unit(benchmark::kMillisecond);

// One event at both limits of the loader: 4096 alternatives (12 binary
// choices) of 1024 entries (1012 tests that every alternative shares). With
// choices_first the entries that tell alternatives apart come first in each
// alternative, otherwise last; with refused a final alternative repeats the
// first and is refused only after all the others have been compared.
void BM_EventAtTheLimits(benchmark::State& state) {
  const bool choices_first = state.range(0) != 0;
  const bool refused = state.range(1) != 0;
  constexpr std::uint64_t kBits = 12;
  constexpr std::uint64_t kShared = 1012;
  constexpr std::uint64_t kCount = std::uint64_t{1} << kBits;
  std::vector<std::vector<Entry>> alternatives(kCount);
  for (std::uint64_t i = 0; i < kCount; ++i) {
    std::vector<Entry>& entries = alternatives[i];
    for (std::uint64_t k = 0; k < kShared; ++k) {
      entries.push_back(Entry{.aspect = kBits + k, .from = 0, .to = 0});
    }
    const auto at = choices_first ? entries.begin() : entries.end();
    std::vector<Entry> choices;
    for (std::uint64_t k = 0; k < kBits; ++k) {
      const std::uint64_t value = (i >> k) & 1U;
      choices.push_back(Entry{.aspect = k, .from = value, .to = value});
    }
    entries.insert(at, choices.begin(), choices.end());
  }
  if (refused) alternatives.push_back(alternatives.front());
  for (auto _ : state) {
    StoryBuilder model;
    for (std::uint64_t k = 0; k < kBits + kShared; ++k) {
      model.add_aspect();
    }
    auto handle = model.add_event();
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
      const bool accepted = handle.add_alternative(alternatives[i]).has_value();
      if (accepted != (i < kCount)) {
        state.SkipWithError("unexpected decision");
        return;
      }
    }
    benchmark::DoNotOptimize(model);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_EventAtTheLimits)
    ->ArgNames({"choices_first", "refused"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
