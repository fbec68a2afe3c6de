// Resolving goals on a generated story: an event by its full name, by its
// last segment, a condition, and a name that names nothing (which looks for
// the nearest names in every event and condition). Generate the story first:
//   build/release/bench/story_generator /tmp/plotweave-bench 1000000
// then run build/release/bench/goals_bench (PLOTWEAVE_BENCH_STORY names
// another directory written by the generator).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "findings/goals.h"
#include "findings/names.h"
#include "loader/file_system.h"
#include "loader/load_story.h"

namespace {

namespace loader = plotweave::loader;
namespace findings = plotweave::findings;

std::string story_root() {
  const char* dir = std::getenv("PLOTWEAVE_BENCH_STORY");
  return dir != nullptr ? dir : "/tmp/plotweave-bench";
}

// The story, loaded once for every benchmark.
const loader::Story* story() {
  static const std::optional<loader::Story> loaded = []() -> std::optional<loader::Story> {
    const std::string root = story_root();
    if (!std::filesystem::exists(root + "/story")) return std::nullopt;
    const loader::PosixFileSystem files;
    auto result = loader::load_story(files, root + "/story", root + "/aspects.txt");
    if (!result) return std::nullopt;
    return std::move(*result);
  }();
  return loaded ? &*loaded : nullptr;
}

void resolve(benchmark::State& state, const std::string& goal) {
  for (auto _ : state) {
    auto target = findings::resolve_goal(*story(), goal);
    benchmark::DoNotOptimize(target);
  }
  state.counters["events"] = static_cast<double>(story()->event_count());
}

// The name of the event in the middle of the story, as the report prints it.
std::string middle_event() {
  return findings::Names(*story()).event(story()->event_count() / 2);
}

void BM_FullName(benchmark::State& state) {
  if (story() == nullptr) return state.SkipWithError("no story: run bench/story_generator first");
  resolve(state, middle_event());
}
BENCHMARK(BM_FullName)->Unit(benchmark::kMillisecond);

void BM_LastSegment(benchmark::State& state) {
  if (story() == nullptr) return state.SkipWithError("no story: run bench/story_generator first");
  const auto segments = story()->event_name(story()->event_count() / 2);
  resolve(state, std::string(segments.back()));
}
BENCHMARK(BM_LastSegment)->Unit(benchmark::kMillisecond);

void BM_Condition(benchmark::State& state) {
  if (story() == nullptr) return state.SkipWithError("no story: run bench/story_generator first");
  const loader::Story& s = *story();
  resolve(state, std::string(s.aspect_name(0)) + ": " + std::string(s.value_name(0, 1)));
}
BENCHMARK(BM_Condition)->Unit(benchmark::kMillisecond);

void BM_NamesNothing(benchmark::State& state) {
  if (story() == nullptr) return state.SkipWithError("no story: run bench/story_generator first");
  std::string typo = middle_event();
  typo.back() = typo.back() == 'x' ? 'y' : 'x';
  resolve(state, typo);
}
BENCHMARK(BM_NamesNothing)->Unit(benchmark::kMillisecond);

}  // namespace
