// Benchmarks of what runs after a story has loaded, on a real story from
// disk: finishing the model, its relations, the structural analysis and the
// report. The story is named by the environment:
//   PLOTWEAVE_BENCH_STORY=DIR PLOTWEAVE_BENCH_ASPECTS=FILE build/release/bench/tail_bench
// (the aspect file may be left out). The story is loaded once per program.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/analysis.h"
#include "check/report.h"
#include "loader/load_story.h"
#include "loader/story.h"
#include "model/relations.h"
#include "model/story_model.h"
#include "support/output_buffer.h"

namespace {

using plotweave::loader::Story;
using plotweave::model::Entry;
using plotweave::model::StoryBuilder;

// The story of the environment, or nothing (with the reason in `why`).
const Story* loaded_story(std::string& why) {
  static const std::optional<Story> story = [&why]() -> std::optional<Story> {
    const char* path = std::getenv("PLOTWEAVE_BENCH_STORY");
    if (path == nullptr) {
      why = "set PLOTWEAVE_BENCH_STORY (and PLOTWEAVE_BENCH_ASPECTS)";
      return std::nullopt;
    }
    const char* aspects = std::getenv("PLOTWEAVE_BENCH_ASPECTS");
    auto loaded = plotweave::loader::load_story(
        path, aspects == nullptr ? std::nullopt : std::optional<std::string_view>(aspects));
    if (!loaded) {
      why = "the story did not load: " + plotweave::loader::to_string(loaded.error());
      return std::nullopt;
    }
    return std::move(*loaded);
  }();
  static const std::string reason = why;
  why = reason;
  return story ? &*story : nullptr;
}

// A builder holding what the loaded model holds, alternative for alternative.
StoryBuilder rebuild(const plotweave::model::StoryModel& model) {
  StoryBuilder builder;
  for (std::size_t a = 0; a < model.aspect_count(); ++a) (void)builder.add_aspect();
  std::vector<Entry> entries;
  for (std::size_t e = 0; e < model.event_count(); ++e) {
    const auto event = model.event(e);
    auto handle = builder.add_event();
    for (std::size_t i = 0; i < event.alternative_count(); ++i) {
      const auto alternative = event.alternative(i);
      entries.assign(alternative.begin(), alternative.end());
      if (!handle.add_alternative(entries)) std::abort();
    }
  }
  return builder;
}

void set_counters(benchmark::State& state, const Story& story) {
  std::size_t entries = 0;
  std::size_t alternatives = 0;
  for (std::size_t e = 0; e < story.model().event_count(); ++e) {
    const auto event = story.model().event(e);
    alternatives += event.alternative_count();
    for (std::size_t i = 0; i < event.alternative_count(); ++i) {
      entries += event.alternative(i).size();
    }
  }
  state.counters["events"] = static_cast<double>(story.model().event_count());
  state.counters["alternatives"] = static_cast<double>(alternatives);
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["aspects"] = static_cast<double>(story.model().aspect_count());
  std::size_t conditions = 0;
  for (std::size_t a = 0; a < story.aspect_count(); ++a) conditions += story.value_count(a);
  state.counters["conditions"] = static_cast<double>(conditions);
}

void BM_Finish(benchmark::State& state) {
  std::string why;
  const Story* story = loaded_story(why);
  if (story == nullptr) return state.SkipWithError(why.c_str());
  const StoryBuilder builder = rebuild(story->model());
  for (auto _ : state) {
    state.PauseTiming();
    StoryBuilder copy = builder;
    state.ResumeTiming();
    plotweave::model::StoryModel model = std::move(copy).finish();
    benchmark::DoNotOptimize(model);
    state.PauseTiming();
    model = {};
    state.ResumeTiming();
  }
  set_counters(state, *story);
}
BENCHMARK(BM_Finish)->Unit(benchmark::kMillisecond)->Iterations(5);

// The relations of a finished model, built: what a reader that asks pays.
void BM_FirstRelations(benchmark::State& state) {
  std::string why;
  const Story* story = loaded_story(why);
  if (story == nullptr) return state.SkipWithError(why.c_str());
  const StoryBuilder builder = rebuild(story->model());
  for (auto _ : state) {
    state.PauseTiming();
    StoryBuilder copy = builder;
    plotweave::model::StoryModel model = std::move(copy).finish();
    state.ResumeTiming();
    const plotweave::model::Relations relations(model);
    benchmark::DoNotOptimize(relations.mentioned_by(0).size());
    state.PauseTiming();
    model = {};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstRelations)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Analyze(benchmark::State& state) {
  std::string why;
  const Story* story = loaded_story(why);
  if (story == nullptr) return state.SkipWithError(why.c_str());
  for (auto _ : state) {
    plotweave::check::StructuralReport report =
        plotweave::check::analyze_story(*story, static_cast<std::size_t>(state.range(0)));
    benchmark::DoNotOptimize(report);
  }
  set_counters(state, *story);
}
// The argument is the number of threads.
BENCHMARK(BM_Analyze)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(14)->Unit(benchmark::kMillisecond);

// The report of the story's own findings, written to /dev/null.
void BM_Report(benchmark::State& state) {
  std::string why;
  const Story* story = loaded_story(why);
  if (story == nullptr) return state.SkipWithError(why.c_str());
  const plotweave::check::StructuralReport report = plotweave::check::analyze_story(*story);
  std::FILE* null = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    plotweave::support::OutputBuffer out(null);
    plotweave::check::print_report(report, *story, out);
    if (!out.finish()) state.SkipWithError("write failed");
  }
  std::fclose(null);
}
BENCHMARK(BM_Report)->Unit(benchmark::kMillisecond);

}  // namespace
