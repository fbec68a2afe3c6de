// Loading speed and memory on a generated story. Generate one first:
//   build/release/bench/story_generator /tmp/plotweave-bench 1000000
// then run build/release/bench/loader_bench (PLOTWEAVE_BENCH_STORY names
// another directory written by the generator).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <span>
#include <filesystem>
#include <string>
#include <vector>

#include "loader/aspect_file.h"
#include "loader/definition_tree.h"
#include "loader/file_image.h"
#include "loader/file_system.h"
#include "loader/parallel_load.h"
#include "loader/line_reader.h"
#include "loader/load_story.h"

namespace {

// Times loading a generated story from disk: the whole load, the load on chosen thread counts, the
// serial steps of the parallel load, the recovering load, and bare line reading. The benchmarks
// find the story under one root, taken from the environment or a fixed default, and share a
// listing of its files made on first use. That listing's byte total gives the throughput figures,
// and an empty listing makes a benchmark skip with an error. The merge benchmark instead rebuilds
// its draft and file images in each iteration with the clock stopped, because merging consumes
// them.
std::string story_root() {
  const char* dir = std::getenv("PLOTWEAVE_BENCH_STORY");
  return dir != nullptr ? dir : "/tmp/plotweave-bench";
}

// Regular files anywhere below the root, with the sum of their sizes, so the aspect file counts
// towards the bytes as well as the definition files.
struct Files {
  std::vector<std::string> paths;
  std::size_t bytes = 0;
};

// The listing is built once, on the first call, and kept for the process; files added to the
// directory afterwards are not seen.
const Files& story_files() {
  static const Files files = [] {
    Files f;
    const std::filesystem::path root = story_root();
    // The directory iterator throws on a missing path, so a missing root returns an empty listing
    // here, which callers read as no story.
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
  // Linux gives ru_maxrss in KiB, so 2,097,152 becomes 2048 MiB. It is the high-water mark of the
  // whole process and does not fall, so benchmarks run earlier in the same process count too.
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
    events = story->model().event_count();
    name_nodes = story->name_tree().size();
    // Reset for each load, so that the counter describes one story and not the sum over the
    // iterations.
    alternatives = 0;
    for (std::size_t e = 0; e < events; ++e)
      alternatives += story->model().event(e).alternative_count();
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

// The exact load on a given number of threads (1: files read as found).
void BM_LoadStoryOnThreads(benchmark::State& state) {
  if (story_files().paths.empty()) {
    state.SkipWithError("no story: run story_generator /tmp/plotweave-bench 1000000");
    return;
  }
  const std::string root = story_root();
  const plotweave::loader::PosixFileSystem file_system;
  for (auto _ : state) {
    auto story = plotweave::loader::load_story(file_system, root + "/story", root + "/aspects.txt",
                                               static_cast<std::size_t>(state.range(0)));
    if (!story) {
      state.SkipWithError(plotweave::loader::to_string(story.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(story);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * story_files().bytes));
}
// Wall-clock time is needed here: by default the library measures the CPU time of the main thread,
// which leaves out work done on other threads.
BENCHMARK(BM_LoadStoryOnThreads)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(14)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The serial steps of the parallel load, each alone: the walk that lists the
// files, and the merge of images read beforehand (in the runs that 14
// threads read), its two steps and the draft's finish after it as counters.
struct ParallelSteps {
  plotweave::loader::PosixFileSystem file_system;
  plotweave::loader::StoryDraft draft;
  std::vector<plotweave::loader::TreeFile> files;
};

// The steps run in the order of the condition: the aspect file goes into the draft before the
// definition files are listed. The first failure stops the rest, marks the benchmark as skipped
// and returns false, after which the caller must leave its loop.
bool start_load(ParallelSteps& steps, benchmark::State& state) {
  const std::string root = story_root();
  if (story_files().paths.empty() ||
      !plotweave::loader::load_aspect_file(steps.file_system, steps.draft, root + "/aspects.txt") ||
      !plotweave::loader::list_definition_files(steps.file_system, steps.draft, root + "/story",
                                                steps.files)) {
    state.SkipWithError("no story, or it does not load");
    return false;
  }
  return true;
}

void BM_ParallelWalk(benchmark::State& state) {
  for (auto _ : state) {
    ParallelSteps steps;
    if (!start_load(steps, state)) return;
    benchmark::DoNotOptimize(steps.files);
  }
}
BENCHMARK(BM_ParallelWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MergeImages(benchmark::State& state) {
  double names_ms = 0;
  double translate_ms = 0;  // on any thread in the load
  double append_ms = 0;
  double finish_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ParallelSteps steps;
    if (!start_load(steps, state)) return;
    // No more runs than files, so each run holds at least one file; with no files there are no
    // runs and the divisions below are not reached.
    const std::size_t runs = std::min(steps.files.size(), 14 * plotweave::loader::kRunsPerThread);
    std::vector<plotweave::loader::FileImage> images;
    const std::span<const plotweave::loader::TreeFile> files = steps.files;
    for (std::size_t run = 0; run < runs; ++run) {
      // Integer bounds share the files out without gaps or overlaps, since a run's end is the next
      // one's begin: 10 files in 4 runs give 0-2, 2-5, 5-7 and 7-10.
      const std::size_t begin = files.size() * run / runs;
      const std::size_t end = files.size() * (run + 1) / runs;
      images.push_back(read_file_image(steps.file_system, files.subspan(begin, end - begin)));
    }
    state.ResumeTiming();
    plotweave::loader::EventRoom room(steps.draft, images.size());
    for (plotweave::loader::FileImage& image : images) {
      const auto start = std::chrono::steady_clock::now();
      // Names are merged first because both ways of producing the events, and the append, need the
      // resulting ids.
      const auto ids = merge_image_names(steps.draft, image);
      const auto named = std::chrono::steady_clock::now();
      if (!ids) {
        state.SkipWithError("an image does not merge");
        return;
      }
      const auto placement = room.place(image);
      // An image that fits the room is written straight into the draft at its place; otherwise its
      // events are translated apart from the draft and appended below.
      auto events = placement.in_room
                        ? write_image_events(steps.draft, image, *ids, placement.at)
                        : translate_image_events(image, *ids);
      const auto translated = std::chrono::steady_clock::now();
      // Room must be made before the append when the events carry no written end. Its cost falls
      // under append_ms, while finding the place falls under translate_ms.
      if (!events.written_end) room.make_room(steps.draft, placement);
      append_image_events(steps.draft, image, *ids, events);
      names_ms += std::chrono::duration<double, std::milli>(named - start).count();
      translate_ms += std::chrono::duration<double, std::milli>(translated - named).count();
      append_ms +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - translated)
              .count();
    }
    state.PauseTiming();
    // Images are freed before the clock reading below, so finish_ms does not include their
    // release.
    images.clear();
    const auto start = std::chrono::steady_clock::now();
    // Finishing consumes the draft. It runs while the benchmark's timer is paused, so its cost
    // shows only in finish_ms and not in the reported time.
    auto story = std::move(steps.draft).finish();
    finish_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(story);
    { auto dropped = std::move(story); }
    state.ResumeTiming();
  }
  // The sums cover all iterations, so dividing gives the mean per merge: 120 ms over 3 iterations
  // is reported as 40.
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["names_ms"] = names_ms / iterations;
  state.counters["translate_ms"] = translate_ms / iterations;
  state.counters["append_ms"] = append_ms / iterations;
  state.counters["finish_ms"] = finish_ms / iterations;
}
BENCHMARK(BM_MergeImages)->Unit(benchmark::kMillisecond)->Iterations(3);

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
    // The temporary string behind the view lives until the end of this full expression, which
    // covers the whole call.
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
        // Two ends are told apart by the types but treated alike: a failed read and the end of the
        // file both move on to the next path.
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
