// The lint on a generated story: the exact load, the recovering load, and the
// whole lint with its warnings; and the lint on stories made to be hard for
// it, each at 1, 10 and 100 times a size, to show that its time grows with
// its input: many errors of one line each (of a character names cannot hold,
// and of another kind), one very long name, one very long line. Generate the
// first story first:
//   build/release/bench/story_generator /tmp/plotweave-bench 1000000
// then run build/release/bench/lint_bench (PLOTWEAVE_BENCH_STORY names
// another directory written by the generator). The hard stories are written
// under the system's temporary directory and removed at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

// The hard stories, each a single file written once per run.
class HardStories {
 public:
  ~HardStories() {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  // The path of the story of `name`, written by `write` the first time.
  template <class Write>
  const std::string& story(const std::string& name, Write&& write) {
    auto found = paths_.find(name);
    if (found != paths_.end()) return found->second;
    if (folder_.empty()) {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "plotweave-lint-bench-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) std::abort();
      folder_ = pattern;
    }
    const std::string path = folder_ + "/" + name + ".pvd";
    std::ofstream out(path, std::ios::binary);
    write(out);
    return paths_.emplace(name, path).first->second;
  }

 private:
  std::string folder_;
  std::map<std::string, std::string> paths_;
};

HardStories& hard_stories() {
  static HardStories stories;
  return stories;
}

void lint_file(benchmark::State& state, const std::string& path) {
  const loader::PosixFileSystem files;
  std::uint64_t problems = 0;
  for (auto _ : state) {
    const lint::LintReport report = lint::lint_story(files, path, std::nullopt);
    problems = report.summary.errors + report.summary.warnings;
    benchmark::DoNotOptimize(report);
  }
  state.counters["problems"] = static_cast<double>(problems);
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

// range(0) events, each with one error on a line of about range(1) bytes:
// a character that names cannot hold at the line's end (kind 0), or an
// operator with no condition after it (kind 1).
void BM_LintErrors(benchmark::State& state) {
  const auto kind = state.range(0);
  const auto events = state.range(1);
  const auto length = static_cast<std::size_t>(state.range(2));
  const std::string name = "errors-" + std::to_string(kind) + "-" + std::to_string(events) + "-" +
                           std::to_string(length);
  lint_file(state, hard_stories().story(name, [&](std::ofstream& out) {
    const std::string filler(length, 'x');
    for (std::int64_t e = 0; e < events; ++e) {
      out << "# event " << e << "\nroom " << e % 100 << ": " << filler
          << (kind == 0 ? "\x01" : " &") << "\n";
    }
  }));
}

// One event of one name of range(0) characters, used once beside one of
// one character less.
void BM_LintLongName(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  lint_file(state, hard_stories().story("name-" + std::to_string(length), [&](std::ofstream& out) {
    const std::string name(length, 'n');
    out << "# a\n"
        << name << ": x\n# b\n"
        << name.substr(1) << "y: x\n# c\n"
        << name.substr(1) << "y: x\n";
  }));
}

// One line of range(0) conditions, each of an aspect of its own used once.
void BM_LintLongLine(benchmark::State& state) {
  const auto conditions = state.range(0);
  lint_file(state,
            hard_stories().story("line-" + std::to_string(conditions), [&](std::ofstream& out) {
              out << "# all\n";
              for (std::int64_t c = 0; c < conditions; ++c) {
                out << (c == 0 ? "" : " & ") << "aspect " << c << ": value " << c % 7;
              }
              out << "\n";
            }));
}

}  // namespace

BENCHMARK(BM_ExactLoad)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_RecoveringLoad)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Lint)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// 4,000 errors in a file of 4.7 MB, of either kind; then 1, 10 and 100 times
// 1,000 errors on short lines.
BENCHMARK(BM_LintErrors)
    ->Args({0, 4000, 1150})
    ->Args({1, 4000, 1150})
    ->Args({0, 1000, 40})
    ->Args({0, 10000, 40})
    ->Args({0, 100000, 40})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LintLongName)
    ->Arg(4000)
    ->Arg(40000)
    ->Arg(400000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LintLongLine)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
