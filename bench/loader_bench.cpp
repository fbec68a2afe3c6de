// Loading speed and memory on a generated story. Generate one first:
//   build/release/bench/story_generator /tmp/plotweave-bench 1000000
// then run build/release/bench/loader_bench (PLOTWEAVE_BENCH_STORY names
// another directory written by the generator).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "loader/file_system.h"
#include "loader/line_reader.h"
#include "loader/load_story.h"

namespace {

std::string story_root() {
  const char* dir = std::getenv("PLOTWEAVE_BENCH_STORY");
  return dir != nullptr ? dir : "/tmp/plotweave-bench";
}

struct Files {
  std::vector<std::string> paths;
  std::size_t bytes = 0;
};

const Files& story_files() {
  static const Files files = [] {
    Files f;
    const std::filesystem::path root = story_root();
    if (!std::filesystem::exists(root)) return f;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      f.paths.push_back(entry.path().string());
      f.bytes += entry.file_size();
    }
    return f;
  }();
  return files;
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_LoadStory(benchmark::State& state) {
  const Files& files = story_files();
  if (files.paths.empty()) {
    state.SkipWithError("no story: run story_generator /tmp/plotweave-bench 1000000");
    return;
  }
  const std::string root = story_root();
  std::size_t events = 0;
  std::size_t name_nodes = 0;
  std::size_t alternatives = 0;
  for (auto _ : state) {
    auto story = plotweave::loader::load_story(root + "/story", root + "/aspects.txt");
    if (!story) {
      state.SkipWithError(plotweave::loader::to_string(story.error()).c_str());
      return;
    }
    events = story->model.event_count();
    name_nodes = story->name_segments.size();
    alternatives = 0;
    for (std::size_t e = 0; e < events; ++e)
      alternatives += story->model.event(e).alternative_count();
    benchmark::DoNotOptimize(story);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.bytes));
  state.counters["events"] = static_cast<double>(events);
  state.counters["alternatives"] = static_cast<double>(alternatives);
  state.counters["name_nodes"] = static_cast<double>(name_nodes);
  state.counters["story_MiB"] = static_cast<double>(files.bytes) / (1024.0 * 1024.0);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_LoadStory)->Unit(benchmark::kMillisecond)->Iterations(3);

// The recovering load of the same story, which has no errors: the cost of
// trying every event's ways on a model of their own before the story's.
void BM_LoadStoryRecovering(benchmark::State& state) {
  const Files& files = story_files();
  if (files.paths.empty()) {
    state.SkipWithError("no story: run story_generator /tmp/plotweave-bench 1000000");
    return;
  }
  const std::string root = story_root();
  const plotweave::loader::PosixFileSystem file_system;
  std::size_t errors = 0;
  for (auto _ : state) {
    auto recovered = plotweave::loader::load_story_recovering(
        file_system, root + "/story", std::string_view(root + "/aspects.txt"));
    errors = recovered.errors.size();
    benchmark::DoNotOptimize(recovered);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.bytes));
  state.counters["errors"] = static_cast<double>(errors);
}
BENCHMARK(BM_LoadStoryRecovering)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reading and validating the lines alone: the floor under loading.
void BM_ReadLines(benchmark::State& state) {
  const Files& files = story_files();
  if (files.paths.empty()) {
    state.SkipWithError("no story: run story_generator /tmp/plotweave-bench 1000000");
    return;
  }
  const plotweave::loader::PosixFileSystem file_system;
  for (auto _ : state) {
    std::size_t lines = 0;
    for (const std::string& path : files.paths) {
      auto file = file_system.open(path);
      if (!file) continue;
      plotweave::loader::LineReader reader(**file);
      while (true) {
        auto line = reader.next();
        if (!line || !*line) break;
        ++lines;
      }
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.bytes));
}
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
