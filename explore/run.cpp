// The run of `plotweave explore`.
#include "explore/run.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>

#include "explore/explore.h"
#include "explore/report.h"
#include "loader/load_error.h"
#include "loader/load_story.h"
#include "support/display_text.h"
#include "support/output_buffer.h"

namespace plotweave::explore {
namespace {

constexpr int kUsageError = 2;

void print_line(std::FILE* err, std::string_view text) {
  // A message and its line feed in one write, which waits for a slow reader.
  static_cast<void>(support::write_fully(err, std::string(text) + '\n'));
}

void usage_error(std::FILE* err, std::string_view message) {
  print_line(err, fmt::format("plotweave: {} (see 'plotweave explore --help')", message));
}

std::uint64_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return ~std::uint64_t{0};
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

// One status line on a terminal, redrawn in place, once the search has run
// for a second; erased when it ends.
class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* err) : err_(err), start_(Clock::now()), last_(start_) {}
  void update(const SearchProgress& progress) {
    const auto now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) {
      return;
    }
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    fmt::print(
        err_, "\r\x1b[Kexploring: {} states, depth {}, {:.0f} states/s, {:.0f}% of the limit",
        progress.states, progress.depth, static_cast<double>(progress.states) / seconds,
        100.0 * static_cast<double>(progress.states) / static_cast<double>(progress.max_states));
    std::fflush(err_);
    shown_ = true;
  }
  void erase() {
    if (shown_) {
      std::fputs("\r\x1b[K", err_);
      std::fflush(err_);
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::FILE* err_;
  Clock::time_point start_;
  Clock::time_point last_;
  bool shown_ = false;
};

}  // namespace

int run(const RunOptions& options, const loader::FileSystem& file_system, std::FILE* out,
        std::FILE* err, bool err_is_terminal) {
  std::optional<std::string_view> aspect_path;
  if (options.aspect_path) aspect_path = *options.aspect_path;
  const tl::expected<loader::Story, loader::LoadError> story =
      loader::load_story(file_system, options.story_path, aspect_path);
  if (!story) {
    print_line(err, loader::to_string(story.error()));
    return 1;
  }

  ExploreOptions explore;
  explore.examples = options.examples;
  for (const std::string& goal : options.goals) {
    std::optional<GoalTarget> target = resolve_goal(*story, goal);
    if (!target) {
      usage_error(
          err, fmt::format("goal \"{}\" names nothing in the story", support::display_text(goal)));
      return kUsageError;
    }
    explore.goals.push_back(std::move(*target));
  }

  const CompactStory compact = compact_story(*story);
  const MemoryCost cost = memory_cost(compact);
  const std::uint64_t per_state =
      cost.per_state + (explore.goals.empty() ? 0 : cost.per_goal_state);
  if (options.max_states) {
    const std::uint64_t wanted = *options.max_states;
    if (wanted > kLargestMaxStates) {
      usage_error(err, fmt::format("--max-states {} is more than the search can number ({})",
                                   wanted, kLargestMaxStates));
      return kUsageError;
    }
    const std::uint64_t memory = physical_memory();
    if (wanted > memory / per_state) {
      usage_error(err, fmt::format("--max-states {} needs up to {} MiB for this story's states, "
                                   "more than this machine's memory ({} MiB)",
                                   wanted, (wanted / 1024 * per_state) / 1024, memory >> 20U));
      return kUsageError;
    }
    explore.max_states = wanted;
  } else {
    explore.max_states = std::min(kDefaultMaxStates, kDefaultMemory / per_state);
  }

  ProgressLine progress(err);
  if (err_is_terminal) {
    explore.progress = [&progress](const SearchProgress& p) { progress.update(p); };
  }
  const Exploration exploration = explore_story(compact, explore);
  progress.erase();

  support::OutputBuffer buffer(out);
  const ReportInput input{*story, compact, exploration, options.story_path, options.paths};
  switch (options.format) {
    case Format::Text:
      write_text(input, buffer);
      break;
    case Format::Json:
      write_json(input, buffer);
      break;
    case Format::Sarif:
      write_sarif(input, buffer);
      break;
  }
  if (const auto written = buffer.finish(); !written) {
    print_line(err, support::to_string(written.error()));
    return 1;
  }
  return 0;
}

}  // namespace plotweave::explore
