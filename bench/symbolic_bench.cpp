// The symbolic engine on the shapes its targets name: K independent
// switches (2^K states), and every hand-written story under bench/stories/
// in each variable order, with and without dynamic reordering, beside the
// measured choice; PLOTWEAVE_BENCH_STORY (and PLOTWEAVE_BENCH_ASPECTS) add a
// story of one's own, a generated one say.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "explore/compact_story.h"
#include "explore/fixpoint.h"
#include "explore/symbolic.h"
#include "loader/load_story.h"

namespace plotweave::explore {
namespace {

// Times symbolic_search on compact stories, with every benchmark ending in run, which computes the
// fixpoint outside the timed loop and turns the search's figures into counters. The independent
// switches are built in memory when their benchmark starts. Stories from disk take another path:
// the initializer of registered runs during static initialisation, loads each one and hands it to
// register_story, which adds one benchmark per tuning. Loading therefore happens before any
// timing, and the loaded stories stay in memory for the benchmarks that share them.
CompactStory switches(std::uint32_t k) {
  CompactStory story;
  for (std::uint32_t a = 0; a < k; ++a) {
    // Each aspect has values 0 and 1, with one event taking it from 0 to 1 and another taking it
    // back. With k = 3 that makes 3 aspects, 6 events and 2^3 = 8 states.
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

void run(benchmark::State& state, const CompactStory& story, const SymbolicTuning& tuning) {
  const Fixpoint fixpoint = compute_fixpoint(story);
  ExploreOptions options;
  options.max_nodes = kDefaultMaxNodes;
  SymbolicFigures figures;
  for (auto _ : state) {
    // A fresh result for each iteration, so no search sees what an earlier one left behind.
    Exploration result;
    if (!symbolic_search(story, fixpoint, options, result, tuning, &figures)) {
      // An unfinished search is reported as an error and leaves before the counters are set, so
      // its partial figures are never shown as a measurement.
      state.SkipWithError("the search did not finish within the default node limit");
      return;
    }
    benchmark::DoNotOptimize(result.search.states);
  }
  state.counters["layer nodes"] = static_cast<double>(figures.layer_nodes);
  state.counters["peak nodes"] = static_cast<double>(figures.peak_nodes);
  state.counters["layers"] = static_cast<double>(figures.layers);
  state.counters["layers s"] = figures.search_seconds;
}

void BM_SymbolicSwitches(benchmark::State& state) {
  run(state, switches(static_cast<std::uint32_t>(state.range(0))), SymbolicTuning{});
}
BENCHMARK(BM_SymbolicSwitches)->Arg(24)->Arg(100)->Unit(benchmark::kMillisecond);

std::optional<CompactStory> load(const std::string& story, std::optional<std::string> aspects) {
  std::optional<std::string_view> aspect_path;
  // The view points into the by-value parameter, which lives until this function returns and so
  // outlasts the load.
  if (aspects) aspect_path = *aspects;
  auto loaded = loader::load_story(story, aspect_path);
  if (!loaded) return std::nullopt;
  return compact_story(*loaded);
}

// Each story once per tuning: the measured choice, then every order alone.
void register_story(const std::string& name, CompactStory story) {
  struct Variant {
    const char* name;
    SymbolicTuning tuning;
  };
  const Variant variants[] = {
      {"measured", {}},
      {"measured/sifting", {std::nullopt, true}},
      {"ways", {symbolic::AspectOrder::Ways, false}},
      {"declaration", {symbolic::AspectOrder::Declaration, false}},
      {"linked", {symbolic::AspectOrder::Linked, false}},
  };
  // The benchmarks run long after this function has returned, so each lambda holds a share of the
  // one story instead of a reference or its own copy.
  const auto shared = std::make_shared<CompactStory>(std::move(story));
  for (const Variant& variant : variants) {
    const SymbolicTuning tuning = variant.tuning;
    benchmark::RegisterBenchmark(
        ("BM_SymbolicStory/" + name + "/" + variant.name).c_str(),
        [shared, tuning](benchmark::State& state) { run(state, *shared, tuning); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
}

[[maybe_unused]] const bool registered = [] {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(PLOTWEAVE_SOURCE_DIR) / "bench" / "stories";
  std::error_code error;
  std::vector<fs::path> folders;
  // With the error code given, a missing stories directory yields an empty range instead of an
  // exception during static initialisation.
  for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) {
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the benchmarks in the same order on each
  // machine.
  std::sort(folders.begin(), folders.end());
  for (const fs::path& folder : folders) {
    const std::string name = folder.filename().string();
    std::optional<std::string> aspects;
    // The aspects file is optional and named after its folder: folder abc is searched for
    // abc/abc.aspects beside abc/story.
    if (fs::exists(folder / (name + ".aspects"))) aspects = (folder / (name + ".aspects")).string();
    // A story that fails to load is left out without stopping the others.
    if (auto story = load((folder / "story").string(), aspects)) register_story(name, *story);
  }
  if (const char* path = std::getenv("PLOTWEAVE_BENCH_STORY")) {
    std::optional<std::string> aspects;
    if (const char* a = std::getenv("PLOTWEAVE_BENCH_ASPECTS")) aspects = a;
    if (auto story = load(path, aspects)) register_story("given", *story);
  }
  return true;
}();

}  // namespace
}  // namespace plotweave::explore
