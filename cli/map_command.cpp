// `plotweave map`: translates the command line into a map of the story.
#include <fmt/format.h>

#include <CLI/App.hpp>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "explore/explore.h"
#include "findings/command.h"
#include "map/drawing.h"
#include "map/exploration_findings.h"
#include "map/findings.h"
#include "map/graph.h"
#include "map/map.h"
#include "map/story_source.h"
#include "support/output_buffer.h"

namespace plotweave::cli {
namespace {

struct MapArguments {
  std::string story;
  std::optional<std::string> aspects;
  std::string output;
  std::string format = "html";
  std::size_t max_events = map::kDefaultMaxEvents;
  std::optional<std::string> max_states;  // as typed
  std::vector<std::string> goals;
};

void print_line(std::FILE* stream, std::string_view text) {
  // A message and its line feed in one write, which waits for a slow reader.
  static_cast<void>(support::write_fully(stream, std::string(text) + '\n'));
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

int run_map(const MapArguments& arguments, Context& context) {
  auto loaded =
      findings::load_story(context, {arguments.story, arguments.aspects, arguments.goals}, "map");
  if (!loaded) return findings::report(context.err, loaded.error());
  const map::StorySource source(loaded->story, arguments.story);
  std::optional<std::uint64_t> max_states;
  if (arguments.max_states) {
    const auto limit = findings::max_states_for(source.compact(), !loaded->goals.empty(),
                                                findings::parse_count(*arguments.max_states));
    if (!limit) {
      return findings::report(
          context.err,
          findings::usage_failure("map", findings::to_string(limit.error(), "--max-states")));
    }
    max_states = *limit;
  }
  // The story explored on a thread of its own while the graph every map is
  // drawn from is built: both only read the story.
  std::future<map::Findings> explored = std::async(
      std::launch::async,
      [&source, &arguments, max_states, goals = std::move(loaded->goals)]() mutable {
        return map::explore_findings(source, max_states, arguments.max_events, std::move(goals));
      });
  const map::StoryGraph graph(source);
  const map::Findings findings = explored.get();
  map::Options options;
  options.format = arguments.format == "dot" ? map::Format::Dot : map::Format::Html;
  options.max_events = arguments.max_events;
  options.title = arguments.story;

  std::unique_ptr<std::FILE, FileCloser> file;
  std::FILE* stream = context.out;
  if (!arguments.output.empty() && arguments.output != "-") {
    file.reset(std::fopen(arguments.output.c_str(), "wb"));
    if (file == nullptr) {
      print_line(context.err, fmt::format("plotweave map: cannot write {}",
                                          map::display_text(arguments.output)));
      return 1;
    }
    stream = file.get();
  }
  support::OutputBuffer out(stream);
  auto written = map::write_map(source, graph, findings, options, out);
  if (!written) {
    (void)out.finish();
    print_line(context.err, fmt::format("plotweave map: {}", written.error()));
    return 1;
  }
  if (auto finished = out.finish(); !finished) {
    print_line(context.err, arguments.output.empty() || arguments.output == "-"
                                ? std::string(support::to_string(finished.error()))
                                : fmt::format("plotweave map: cannot write {}",
                                              map::display_text(arguments.output)));
    return 1;
  }
  if (file != nullptr && std::fclose(file.release()) != 0) {
    print_line(context.err,
               fmt::format("plotweave map: cannot write {}", map::display_text(arguments.output)));
    return 1;
  }
  return 0;
}

}  // namespace

void add_map_command(CLI::App& app, Action& action) {
  auto arguments = std::make_shared<MapArguments>();
  CLI::App* sub = app.add_subcommand(
      "map", "Draw the story as a map: one HTML page to open in a browser, or DOT");
  sub->add_option("STORY", arguments->story, "A definition file or a directory of them")
      ->required();
  sub->add_option("ASPECTS", arguments->aspects, "An aspect file");
  sub->add_option("-o,--output", arguments->output,
                  "Write the map to FILE instead of standard output");
  sub->add_option("--format", arguments->format, "html (default) or dot")
      ->check(CLI::IsMember({"html", "dot"}));
  sub->add_option("--max-events", arguments->max_events,
                  "Draw events one by one up to N in a map; beyond, folders and files")
      ->check(CLI::Range(std::size_t{1}, std::size_t{100000}));
  sub->add_option("--max-states", arguments->max_states,
                  "Explore at most N states (0: the fixpoint alone); by default as plotweave "
                  "explore does, and the fixpoint alone beyond --max-events events")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            return findings::parse_count(text)
                       ? ""
                       : "a whole number of 0 or more is needed, not '" + text + "'";
          },
          ""))
      ->type_name("N");
  sub->add_option("--goal", arguments->goals,
                  "A goal: a condition 'aspect: value' or an event's name (repeatable); soft "
                  "locks and points of no return are coloured when the search is complete")
      ->type_name("GOAL")
      ->allow_extra_args(false)  // one goal each: the story and aspects after it stay theirs
      ->take_all();
  sub->callback([arguments, &action] {
    action = [arguments](Context& context) { return run_map(*arguments, context); };
  });
}

}  // namespace plotweave::cli
