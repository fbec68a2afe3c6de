// The run of `plotweave explore`.
#include "explore/run.h"

#include <fmt/format.h>

#include "explore/report.h"
#include "findings/build.h"
#include "findings/progress.h"
#include "support/output_buffer.h"

namespace plotweave::explore {
namespace {

// Takes the command from options to exit code: load the story, compact it, settle the search
// settings, explore, write one report, then judge the gates. The order matters, as the limit on
// states is settled with the compact story and the goals at hand. A failure in loading, settings
// or writing ends the run through findings::report. The settings live on after the search, and the
// report reads goals, endings and engine from them. progress_text words the line shown while the
// search runs.
std::string progress_text(const SearchProgress& progress, double seconds) {
  switch (progress.engine) {
    case Engine::Explicit:
      // 2500 states in 2 seconds under a limit of 10000 read as 1250 states/s and 25% of the
      // limit. A limit of 0 is shown as 0%, as it can't be divided by.
      return fmt::format("exploring: {} states, depth {}, {:.0f} states/s, {:.0f}% of the limit",
                         progress.states, progress.depth,
                         static_cast<double>(progress.states) / seconds,
                         progress.max_states == 0 ? 0.0
                                                  : 100.0 * static_cast<double>(progress.states) /
                                                        static_cast<double>(progress.max_states));
    case Engine::Symbolic:
      return fmt::format("exploring symbolically: depth {}, {:.0f} s", progress.depth, seconds);
    case Engine::Directed:
      return fmt::format("searching toward what is left: {} states, {:.0f} s", progress.states,
                         seconds);
    case Engine::None:
      break;
  }
  return fmt::format("exploring: {:.0f} s", seconds);
}

}  // namespace

std::optional<EngineChoice> engine_choice(std::string_view name) {
  if (name == "auto") return EngineChoice::Auto;
  if (name == "explicit") return EngineChoice::Explicit;
  if (name == "symbolic") return EngineChoice::Symbolic;
  if (name == "directed") return EngineChoice::Directed;
  return std::nullopt;
}

std::optional<std::chrono::milliseconds> parse_seconds(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // Accepted are 2, 1.5 and .5; refused are an empty text, a point with no digits after it (2.),
  // signs, and a second point, which lands in the fraction and is no digit.
  if ((whole.empty() && fraction.empty()) ||
      whole.find_first_not_of("0123456789") != std::string_view::npos ||
      fraction.find_first_not_of("0123456789") != std::string_view::npos ||
      (point != std::string_view::npos && fraction.empty())) {
    return std::nullopt;
  }
  const auto seconds = findings::parse_count(whole.empty() ? std::string_view("0") : whole);
  // The cap is checked before the multiplication, so the milliseconds can't overflow: 366 days are
  // 31622400 seconds.
  constexpr std::uint64_t kYear = 366ULL * 24 * 3600;
  if (!seconds || !seconds->value || *seconds->value > kYear) return std::nullopt;
  std::uint64_t milliseconds = *seconds->value * 1000;
  std::uint64_t scale = 100;
  // 1.25 becomes 1000 + 2 * 100 + 5 * 10 = 1250. Digits past the third are cut, not rounded, so
  // 0.0009 gives 0.
  for (const char digit : fraction.substr(0, 3)) {
    milliseconds += static_cast<std::uint64_t>(digit - '0') * scale;
    scale /= 10;
  }
  return std::chrono::milliseconds(milliseconds);
}

tl::expected<ExploreOptions, findings::Failure> explore_options(const SearchOptions& search,
                                                                const CompactStory& story,
                                                                std::vector<GoalTarget> goals,
                                                                std::string_view command) {
  ExploreOptions explore;
  explore.engine = search.engine;
  explore.max_nodes = search.max_nodes;
  explore.time_limit = search.time_limit;
  explore.goals = std::move(goals);
  // The goals now live in explore, so their presence is asked there; the parameter has been moved
  // from.
  const auto max_states =
      findings::max_states_for(story, !explore.goals.empty(), search.max_states);
  if (!max_states) {
    return tl::unexpected(
        findings::usage_failure(command, findings::to_string(max_states.error(), "--max-states")));
  }
  explore.max_states = *max_states;
  return explore;
}

int run(const RunOptions& options, const findings::Context& context) {
  auto loaded = findings::load_story(context, options.story, "explore");
  if (!loaded) return findings::report(context.err, loaded.error());
  const CompactStory compact = compact_story(loaded->story);
  auto chosen = explore_options(options.search, compact, std::move(loaded->goals), "explore");
  if (!chosen) return findings::report(context.err, chosen.error());
  ExploreOptions& explore = *chosen;
  explore.endings = loaded->endings;
  explore.examples = options.examples;
  explore.factors = true;

  findings::ProgressLine progress(context.err, context.err_is_terminal);
  if (context.err_is_terminal) {
    // The callback refers to progress, which must outlive the search. Without a terminal no
    // callback is set.
    explore.progress = [&progress](const SearchProgress& p) {
      if (progress.due()) progress.show(progress_text(p, progress.seconds()));
    };
  }
  const Exploration exploration = explore_story(compact, explore);
  // Erased before the report is written, so the two don't mix when both streams go to one
  // terminal.
  progress.erase();

  support::OutputBuffer buffer(context.out);
  // Held in a local because the input only keeps a view of it.
  const std::string root_uri =
      options.format == Format::Sarif
          ? findings::story_root_uri(context.file_system, options.story.story_path).value_or("")
          : std::string();
  const ReportInput input{.story = loaded->story,
                          .compact = compact,
                          .exploration = exploration,
                          .story_path = options.story.story_path,
                          .paths = options.paths,
                          .inline_paths = options.inline_paths,
                          .goals = explore.goals,
                          .endings = explore.endings,
                          .gates = options.gates,
                          .aspect_file = options.story.aspect_path.has_value(),
                          .root_uri = root_uri,
                          .engine = explore.engine};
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
  // A failed write returns before the gates are judged, so its own failure decides the exit code,
  // whatever the findings.
  if (const auto written = buffer.finish(); !written) {
    return findings::report(context.err, {1, std::string(support::to_string(written.error()))});
  }
  return findings::report_gates(context.err, "explore", options.gates,
                                findings::exploration_found(exploration));
}

}  // namespace plotweave::explore
