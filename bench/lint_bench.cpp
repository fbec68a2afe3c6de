// The lint on a generated story: the exact load, the recovering load, and the
// whole lint with its warnings. Generate the story first:
//   build/release/bench/story_generator /tmp/plotweave-bench 1000000
// then run build/release/bench/lint_bench (PLOTWEAVE_BENCH_STORY names
// another directory written by the generator).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "lint/lint.h"
#include "loader/file_system.h"
#include "loader/load_story.h"

namespace {

namespace loader = plotweave::loader;
namespace lint = plotweave::lint;

std::string story_root() {
  const char* dir = std::getenv("PLOTWEAVE_BENCH_STORY");
  return dir != nullptr ? dir : "/tmp/plotweave-bench";
}

bool have_story(benchmark::State& state) {
  if (std::filesystem::exists(story_root() + "/story")) return true;
  state.SkipWithError("no story: run bench/story_generator first");
  return false;
}

void BM_ExactLoad(benchmark::State& state) {
  if (!have_story(state)) return;
  const loader::PosixFileSystem files;
  const std::string root = story_root();
  for (auto _ : state) {
    auto story = loader::load_story(files, root + "/story", root + "/aspects.txt");
    benchmark::DoNotOptimize(story);
  }
}

void BM_RecoveringLoad(benchmark::State& state) {
  if (!have_story(state)) return;
  const loader::PosixFileSystem files;
  const std::string root = story_root();
  for (auto _ : state) {
    auto story = loader::load_story_recovering(files, root + "/story", root + "/aspects.txt");
    benchmark::DoNotOptimize(story);
  }
}

void BM_Lint(benchmark::State& state) {
  if (!have_story(state)) return;
  const loader::PosixFileSystem files;
  const std::string root = story_root();
  for (auto _ : state) {
    auto report = lint::lint_story(files, root + "/story", root + "/aspects.txt");
    benchmark::DoNotOptimize(report);
  }
}

}  // namespace

BENCHMARK(BM_ExactLoad)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_RecoveringLoad)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Lint)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
