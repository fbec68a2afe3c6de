// The run of `plotweave diff`.
#include "diff/run.h"

#include <fmt/format.h>

#include <optional>

#include "diff/compare.h"
#include "diff/report.h"
#include "explore/explore.h"
#include "findings/goals.h"
#include "findings/progress.h"
#include "loader/load_error.h"
#include "loader/load_story.h"
#include "support/display_text.h"
#include "support/output_buffer.h"

namespace plotweave::diff {
namespace {

// Runs one comparison from loading to exit status: both stories are loaded, the goal and ending
// texts are resolved in each, and each story is flattened and explored before the two results are
// compared and written. A Loaded per version carries the state between these steps and is filled
// in that order. It has to live until the report is written, because the report's input holds
// views of its goals. Failures before the report return early, so context.out receives nothing
// until the comparison is complete.
constexpr std::string_view kCommand = "diff";

// One version as loaded: the story and, by each goal and ending given, what
// it names there.
struct Loaded {
  loader::Story story;
  explore::CompactStory compact;
  std::vector<explore::GoalTarget> goals;                // those that name something here, in order
  // One entry per goal given, holding its position in `goals` or nullopt. With goals A, B, C where
  // B names nothing here, `goals` is {A, C} and this is {0, nullopt, 1}.
  std::vector<std::optional<std::uint32_t>> goal_index;  // by goal given
  std::vector<explore::GoalTarget> endings;
};

tl::expected<loader::Story, std::string> load(const findings::Context& context,
                                              const findings::StoryRequest& request) {
  // Without an aspect path this stays nullopt, which is different from passing an empty path.
  std::optional<std::string_view> aspects;
  if (request.aspect_path) aspects = *request.aspect_path;
  auto story = loader::load_story(context.file_system, request.story_path, aspects);
  if (!story) return tl::unexpected(loader::to_string(story.error()));
  // The move hands the story over; returning the dereferenced local alone would copy it.
  return std::move(*story);
}

// "goal "x" names nothing in either version; nearest in the new version: ...".
std::string nowhere(std::string_view what, const findings::GoalError& in_new) {
  // Only the new version's error is used, so the suggestions never come from the old one. Without
  // any names the message ends at "either version".
  std::string out = fmt::format("{} \"{}\"", what, support::display_text(in_new.text));
  if (!in_new.part.empty()) out += fmt::format(": \"{}\"", support::display_text(in_new.part));
  out += " names nothing in either version";
  for (std::size_t i = 0; i < in_new.names.size(); ++i) {
    out += i == 0 ? "; nearest in the new version: " : ", ";
    out += in_new.names[i];
  }
  return out;
}

// Resolves each text in both versions: a text that names nothing in either,
// or that cannot be resolved in one for another reason (an empty part,
// several events), is a usage error; one that names something in only one
// version is left out of the other (and, for a goal, compared as naming
// nothing there).
std::optional<findings::Failure> resolve(std::string_view what,
                                         const std::vector<std::string>& texts, Loaded& old_v,
                                         Loaded& new_v, bool goals) {
  using findings::GoalErrorReason;
  for (const std::string& text : texts) {
    auto in_old = findings::resolve_goal(old_v.story, text);
    auto in_new = findings::resolve_goal(new_v.story, text);
    // This has to come before the test for a text missing in both, which would otherwise word
    // every double failure as naming nothing. The old version is checked first, so its error is
    // the one told when both have one.
    for (const auto& [result, version] : {std::pair{&in_old, "old"}, {&in_new, "new"}}) {
      if (!*result && result->error().reason != GoalErrorReason::NamesNothing) {
        return findings::usage_failure(kCommand, fmt::format("in the {} version, {}", version,
                                                             to_string(result->error(), what)));
      }
    }
    if (!in_old && !in_new) return findings::usage_failure(kCommand, nowhere(what, in_new.error()));
    // Each goal text adds exactly one entry to both versions' goal_index, so the same position
    // means the same goal on either side.
    for (auto [target, version] : {std::pair{&in_old, &old_v}, std::pair{&in_new, &new_v}}) {
      if (goals) {
        // The size is read before the goal is appended, so it is the position the goal is about to
        // take: with two goals held, the third gets 2.
        version->goal_index.push_back(
            *target ? std::optional(static_cast<std::uint32_t>(version->goals.size()))
                    : std::nullopt);
        if (*target) version->goals.push_back(std::move(**target));
      } else if (*target) {
        version->endings.push_back(std::move(**target));
      }
    }
  }
  return std::nullopt;
}

// The wording follows the engine at work. Seconds are rounded to whole ones, so 12.6 shows as "13
// s".
std::string progress_text(std::string_view version, const explore::SearchProgress& progress,
                          double seconds) {
  switch (progress.engine) {
    case explore::Engine::Explicit:
      return fmt::format("exploring the {} version: {} states, depth {}", version, progress.states,
                         progress.depth);
    case explore::Engine::Symbolic:
      return fmt::format("exploring the {} version symbolically: depth {}, {:.0f} s", version,
                         progress.depth, seconds);
    case explore::Engine::Directed:
      return fmt::format("searching the {} version toward what is left: {} states, {:.0f} s",
                         version, progress.states, seconds);
    // No engine to name: falls through to the general text below the switch.
    case explore::Engine::None:
      break;
  }
  return fmt::format("exploring the {} version: {:.0f} s", version, seconds);
}

}  // namespace

int run(const RunOptions& options, const findings::Context& context) {
  // Both versions are loaded before either fails, so that every version that
  // does not load is reported.
  auto old_story = load(context, options.old_story);
  auto new_story = load(context, options.new_story);
  if (!old_story || !new_story) {
    std::string message;
    for (const auto& [story, version] : {std::pair{&old_story, "old"}, {&new_story, "new"}}) {
      if (*story) continue;
      // Separates the two messages when both versions fail; a single failure gets no blank first
      // line.
      if (!message.empty()) message += '\n';
      message +=
          fmt::format("plotweave diff: the {} version does not load:\n{}", version, story->error());
    }
    return findings::report(context.err, {1, message});
  }
  Loaded old_v{std::move(*old_story), {}, {}, {}, {}};
  Loaded new_v{std::move(*new_story), {}, {}, {}, {}};
  if (auto failure = resolve("goal", options.goals, old_v, new_v, true)) {
    return findings::report(context.err, *failure);
  }
  if (auto failure = resolve("ending", options.endings, old_v, new_v, false)) {
    return findings::report(context.err, *failure);
  }

  // The flat form must exist before the options are made, since they are worked out from it and
  // from the resolved goals.
  old_v.compact = explore::compact_story(old_v.story);
  new_v.compact = explore::compact_story(new_v.story);
  // Options for both versions are settled before either search starts, so a limit refused for the
  // new version does not cost a full exploration of the old one first.
  auto old_options = explore::explore_options(options.search, old_v.compact, old_v.goals, kCommand);
  if (!old_options) return findings::report(context.err, old_options.error());
  auto new_options = explore::explore_options(options.search, new_v.compact, new_v.goals, kCommand);
  if (!new_options) return findings::report(context.err, new_options.error());

  // One version after the other, each on every processor: a search's memory
  // is given back before the next begins.
  const auto explore_version = [&](std::string_view version, explore::ExploreOptions& explore,
                                   Loaded& loaded) {
    explore.examples = 1;
    explore.endings = loaded.endings;
    findings::ProgressLine progress(context.err, context.err_is_terminal);
    if (context.err_is_terminal) {
      // The callback refers to the local progress line, so these options serve this one
      // exploration and must not be used again after it returns.
      explore.progress = [&progress, version](const explore::SearchProgress& p) {
        if (progress.due()) progress.show(progress_text(version, p, progress.seconds()));
      };
    }
    explore::Exploration exploration = explore::explore_story(loaded.compact, explore);
    progress.erase();
    return exploration;
  };
  const explore::Exploration old_ex = explore_version("old", *old_options, old_v);
  const explore::Exploration new_ex = explore_version("new", *new_options, new_v);

  // The last value says whether endings were given at all. It comes from the options because a
  // version's own list can be empty when the endings given name something only in the other.
  const Version old_version{old_v.story, old_v.compact, old_ex, old_v.goal_index,
                            !options.endings.empty()};
  const Version new_version{new_v.story, new_v.compact, new_ex, new_v.goal_index,
                            !options.endings.empty()};
  const Comparison comparison = compare(old_version, new_version, options.goals);
  // Holds references and views, not copies: the versions, the goals and the comparison must
  // outlive the writers. The root URI is looked up for SARIF alone.
  const ReportInput input{
      old_version,
      new_version,
      options.old_story.story_path,
      options.new_story.story_path,
      options.goals,
      old_v.goals,
      new_v.goals,
      comparison,
      options.gates,
      options.format == Format::Sarif
          ? findings::story_root_uri(context.file_system, options.new_story.story_path)
          : std::nullopt};
  support::OutputBuffer buffer(context.out);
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
  // Checked before the gates, so a report that could not be written gives status 1 even when a
  // gate would have given 3.
  if (const auto written = buffer.finish(); !written) {
    return findings::report(context.err, {1, std::string(support::to_string(written.error()))});
  }
  // Comes last, so a run that fails on a gate has already delivered its whole report.
  return findings::report_gates(context.err, kCommand, options.gates, found(comparison));
}

}  // namespace plotweave::diff
