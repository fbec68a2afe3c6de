// Play on the shapes that bound it: random players (steps a second, on one
// thread and on several), the menu of the next state in interactive play,
// and making a loaded story ready for play. On K independent switches, and,
// when PLOTWEAVE_BENCH_STORY (and PLOTWEAVE_BENCH_ASPECTS) name a generated
// story, on it:
//
//   build/release/bench/story_generator --shape=mix /tmp/mix 1000000
//   export PLOTWEAVE_BENCH_STORY=/tmp/mix/story PLOTWEAVE_BENCH_ASPECTS=/tmp/mix/aspects.txt
//   build/release/bench/play_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "loader/load_story.h"
#include "loader/memory_file_system.h"
#include "play/game.h"
#include "play/random_play.h"

namespace plotweave::play {
namespace {

// K two-valued aspects, each with an event that turns it on and one that
// turns it off, as a loaded story.
const loader::Story& switches() {
  static const std::unique_ptr<loader::Story> story = [] {
    std::string text;
    for (int a = 0; a < 64; ++a) {
      const std::string name = "switch " + std::to_string(a);
      text += "# " + name + " on\n" + name + ": > on\n";
      text += "# " + name + " off\n" + name + ": on >\n";
    }
    loader::MemoryFileSystem files;
    files.add_file("story.pvd", text);
    return std::make_unique<loader::Story>(*loader::load_story(files, "story.pvd", std::nullopt));
  }();
  return *story;
}

// The generated story, loaded once; or the switches.
const loader::Story& story() {
  static const std::unique_ptr<loader::Story> loaded = []() -> std::unique_ptr<loader::Story> {
    const char* path = std::getenv("PLOTWEAVE_BENCH_STORY");
    if (path == nullptr) return nullptr;
    const loader::PosixFileSystem files;
    std::optional<std::string_view> aspects;
    if (const char* a = std::getenv("PLOTWEAVE_BENCH_ASPECTS")) aspects = a;
    auto story = loader::load_story(files, path, aspects);
    if (!story) return nullptr;
    return std::make_unique<loader::Story>(std::move(*story));
  }();
  return loaded ? *loaded : switches();
}

const Game& game() {
  static const Game made(story());
  return made;
}

// Random players of 1000 steps, 100 a thread.
void BM_RandomPlayers(benchmark::State& state) {
  const Game& g = game();
  RandomOptions options;
  options.jobs = static_cast<std::size_t>(state.range(0));
  options.playthroughs = 100 * options.jobs;
  std::uint64_t steps = 0;
  for (auto _ : state) {
    options.seed += 1;
    const RandomReport report = play_randomly(g, {}, {}, options);
    steps += report.steps;
    benchmark::DoNotOptimize(report.states);
  }
  state.counters["steps/s"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  state.counters["steps/s/thread"] = benchmark::Counter(
      static_cast<double>(steps) / static_cast<double>(options.jobs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RandomPlayers)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The menu of interactive play: one step taken, then every event that
// applies in the state it leads to, in order.
void BM_NextMenu(benchmark::State& state) {
  const Game& g = game();
  Sampler::Walker walker;
  g.sampler().start(walker);
  Random random(3);
  std::vector<std::uint32_t> menu;
  g.applicable(walker, menu);
  std::size_t items = 0;
  for (auto _ : state) {
    if (menu.empty()) {
      g.sampler().start(walker);
      g.applicable(walker, menu);
    }
    const std::uint32_t alt = menu[random.below(menu.size())];
    g.sampler().take(walker, alt, [](std::uint32_t, std::uint64_t, std::uint64_t) {});
    menu.clear();
    g.applicable(walker, menu);
    items += menu.size();
  }
  state.counters["events"] =
      benchmark::Counter(static_cast<double>(items) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_NextMenu)->Unit(benchmark::kMillisecond);

// A loaded story made ready for play: its flat form, the fixpoint, the
// compiled ways and the candidates.
void BM_MakeGame(benchmark::State& state) {
  const loader::Story& s = story();
  for (auto _ : state) {
    const Game made(s);
    benchmark::DoNotOptimize(made.sampler().hot_aspects());
  }
}
BENCHMARK(BM_MakeGame)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace plotweave::play
