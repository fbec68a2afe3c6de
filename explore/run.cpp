// The run of `plotweave explore`.
#include "explore/run.h"

#include <fmt/format.h>

#include <chrono>

#include "explore/explore.h"
#include "explore/report.h"
#include "support/output_buffer.h"

namespace plotweave::explore {
namespace {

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

int run(const RunOptions& options, const findings::Context& context) {
  auto loaded = findings::load_story(context, options.story, "explore");
  if (!loaded) return findings::report(context.err, loaded.error());

  ExploreOptions explore;
  explore.examples = options.examples;
  explore.goals = std::move(loaded->goals);
  const CompactStory compact = compact_story(loaded->story);
  const auto max_states =
      findings::max_states_for(compact, !explore.goals.empty(), options.max_states);
  if (!max_states) {
    return findings::report(
        context.err, findings::usage_failure(
                         "explore", findings::to_string(max_states.error(), "--max-states")));
  }
  explore.max_states = *max_states;

  ProgressLine progress(context.err);
  if (context.err_is_terminal) {
    explore.progress = [&progress](const SearchProgress& p) { progress.update(p); };
  }
  const Exploration exploration = explore_story(compact, explore);
  progress.erase();

  support::OutputBuffer buffer(context.out);
  const ReportInput input{loaded->story, compact, exploration, options.story.story_path,
                          options.paths};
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
    return findings::report(context.err, {1, std::string(support::to_string(written.error()))});
  }
  return 0;
}

}  // namespace plotweave::explore
