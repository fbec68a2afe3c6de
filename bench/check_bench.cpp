// Benchmarks of the structural analysis and the report on large stories built
// through the model: the bit-vector condition sets against hash sets of
// (aspect, value) pairs doing the same two passes, and the report's output.
#include <absl/container/flat_hash_set.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "check/analysis.h"
#include "support/output_buffer.h"
#include "check/report.h"
#include "loader/story.h"

namespace {

using plotweave::loader::Story;
using plotweave::loader::StoryDraft;
using plotweave::loader::SymbolTableBuilder;
using plotweave::model::Entry;

constexpr std::size_t kValuesPerAspect = 6;

// `events` events over events / 10 aspects of six values each; every event has
// two compatible alternatives of three entries: a change of one aspect, which
// differs in both its from and its to value between the two, and a pure test
// or a change of two others.
Story make_story(std::size_t events) {
  StoryDraft story;
  const std::size_t aspects = events / 10 + 3;
  for (std::size_t a = 0; a < aspects; ++a) {
    const auto id = story.model.add_aspect();
    // Appending to a named string avoids a false -Wrestrict of g++ 12 on
    // literal + std::string.
    std::string name = "aspect ";
    name += std::to_string(a);
    SymbolTableBuilder& names = story.names;
    if (names.add_aspect(names.intern(name).symbol, names.intern("0").symbol) != id) std::abort();
    for (std::size_t v = 1; v < kValuesPerAspect; ++v) {
      static_cast<void>(names.add_value(id, names.intern(std::to_string(v)).symbol));
    }
  }
  std::mt19937_64 random(7);
  const auto value = [&random] { return random() % kValuesPerAspect; };
  const auto file = story.name_segments.add(plotweave::loader::NameTree::kRoot, "chapter");
  for (std::size_t e = 0; e < events; ++e) {
    const std::uint64_t a = random() % aspects;
    const std::uint64_t b = (a + 1 + random() % (aspects - 2)) % aspects;
    std::uint64_t c = (b + 1) % aspects;
    if (c == a) c = (c + 1) % aspects;
    const std::uint64_t from = value();
    const std::uint64_t to = (from + 1 + random() % (kValuesPerAspect - 1)) % kValuesPerAspect;
    const std::uint64_t b_value = value();
    const std::uint64_t c_from = value();
    const std::uint64_t c_to = value();
    const std::uint64_t c_from_second = value();
    const std::uint64_t c_to_second = value();
    const Entry first[] = {{.aspect = a, .from = from, .to = to},
                           {.aspect = b, .from = b_value, .to = b_value},
                           {.aspect = c, .from = c_from, .to = c_to}};
    const Entry second[] = {{.aspect = a, .from = to, .to = from},
                            {.aspect = c, .from = c_from_second, .to = c_to_second}};
    auto handle = story.model.add_event();
    if (!handle.add_alternative(first) || !handle.add_alternative(second)) {
      std::fputs("benchmark story refused\n", stderr);
      std::abort();
    }
    story.event_names.insert(handle.event(), {story.name_segments.add(file, std::to_string(e))});
  }
  return std::move(story).finish();
}

void BM_AnalyzeStory(benchmark::State& state) {
  const Story story = make_story(static_cast<std::size_t>(state.range(0)));
  std::size_t entries = 0;
  for (std::size_t e = 0; e < story.model().event_count(); ++e) {
    const auto event = story.model().event(e);
    for (std::size_t i = 0; i < event.alternative_count(); ++i)
      entries += event.alternative(i).size();
  }
  for (auto _ : state) {
    plotweave::check::StructuralReport report = plotweave::check::analyze_story(story);
    benchmark::DoNotOptimize(report);
  }
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AnalyzeStory)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Steps 2 and 3 of the analysis over hash sets of pairs instead of bit
// vectors, for comparison (no names, no lists: only the membership work).
void BM_MembershipWithHashSets(benchmark::State& state) {
  const Story story = make_story(static_cast<std::size_t>(state.range(0)));
  using Pair = std::pair<std::uint64_t, std::uint64_t>;
  for (auto _ : state) {
    absl::flat_hash_set<Pair> without_input;
    absl::flat_hash_set<Pair> defaults;
    absl::flat_hash_set<Pair> without_output;
    for (std::uint64_t a = 0; a < story.aspect_count(); ++a) {
      for (std::uint64_t v = 0; v < story.value_count(a); ++v) {
        without_output.insert({a, v});
        (v == 0 ? defaults : without_input).insert({a, v});
      }
    }
    const auto& model = story.model();
    for (std::size_t e = 0; e < model.event_count(); ++e) {
      const auto event = model.event(e);
      for (std::size_t i = 0; i < event.alternative_count(); ++i) {
        for (const auto& x : event.alternative(i)) {
          if (x.from != x.to) (x.to == 0 ? defaults : without_input).erase(Pair{x.aspect, x.to});
          without_output.erase(Pair{x.aspect, x.from});
        }
      }
    }
    std::size_t found = 0;
    for (std::size_t e = 0; e < model.event_count(); ++e) {
      const auto event = model.event(e);
      for (std::size_t i = 0; i < event.alternative_count(); ++i) {
        for (const auto& x : event.alternative(i)) {
          found += defaults.contains(Pair{x.aspect, x.from}) ? 1 : 0;
          found += without_input.contains(Pair{x.aspect, x.from}) ? 1 : 0;
          if (x.from != x.to) found += without_output.contains(Pair{x.aspect, x.to}) ? 1 : 0;
        }
      }
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_MembershipWithHashSets)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The report of a story in which every event is listed, written to /dev/null.
void BM_PrintReport(benchmark::State& state) {
  const Story story = make_story(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint64_t> all(story.model().event_count());
  for (std::size_t e = 0; e < all.size(); ++e) all[e] = e;
  const plotweave::check::StructuralReport analysed = plotweave::check::analyze_story(story);
  std::FILE* null = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    plotweave::check::StructuralReport report = analysed;
    report.always_beginnings = all;
    report.sometimes_endings = all;
    plotweave::support::OutputBuffer out(null);
    plotweave::check::print_report(report, story, out);
    if (!out.finish()) state.SkipWithError("write failed");
  }
  state.counters["events/s"] = benchmark::Counter(2.0 * static_cast<double>(all.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  std::fclose(null);
}
BENCHMARK(BM_PrintReport)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
