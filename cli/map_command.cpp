// `plotweave map`: translates the command line into a map of the story.
#include <CLI/App.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "explore/run.h"
#include "findings/command.h"
#include "map/run.h"

namespace plotweave::cli {
namespace {

// A count: a whole number of 0 or more (CLI11 would take "-1" for the largest).
const CLI::Validator kCount(
    [](const std::string& text) -> std::string {
      if (!findings::parse_count(text)) {
        return "a whole number of 0 or more is needed, not '" + text + "'";
      }
      return "";
    },
    "");

struct MapArguments {
  std::string story;
  std::optional<std::string> aspects;
  std::string output;
  std::string format = "html";
  std::size_t max_events = map::kDefaultMaxEvents;
  std::optional<std::string> max_states;  // as typed
  std::string engine = "auto";
  std::optional<std::string> max_nodes;  // as typed
  std::string time_limit = "60";
  std::vector<std::string> goals;
};

int run_map(const MapArguments& arguments, Context& context) {
  map::RunOptions options;
  options.story = {arguments.story, arguments.aspects, arguments.goals};
  options.format = arguments.format == "dot" ? map::Format::Dot : map::Format::Html;
  options.output = arguments.output;
  options.max_events = arguments.max_events;
  if (arguments.max_states) options.max_states = findings::parse_count(*arguments.max_states);
  options.engine = explore::engine_choice(arguments.engine).value_or(explore::EngineChoice::Auto);
  if (arguments.max_nodes) {
    // Beyond 64 bits is as good as no limit.
    options.max_nodes =
        findings::parse_count(*arguments.max_nodes)->value.value_or(~std::uint64_t{0});
  }
  options.time_limit =
      explore::parse_seconds(arguments.time_limit).value_or(explore::kDefaultTimeLimit);
  return map::run(options, context);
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
                  "Store at most N states, as plotweave explore does (default 1000000; 0: the "
                  "fixpoint alone)")
      ->check(kCount)
      ->type_name("N");
  sub->add_option("--engine", arguments->engine,
                  "Which engines answer, as in plotweave explore: auto (default), explicit, "
                  "symbolic or directed")
      ->check(CLI::IsMember({"auto", "explicit", "symbolic", "directed"}).description(""))
      ->type_name("ENGINE");
  sub->add_option("--max-nodes", arguments->max_nodes,
                  "The symbolic engine's limit of decision-diagram nodes (default 16000000)")
      ->check(kCount)
      ->type_name("N");
  sub->add_option("--time-limit", arguments->time_limit,
                  "Stop exploring after this many seconds and draw what is proved (default 60; "
                  "0: none)")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            if (!explore::parse_seconds(text)) {
              return "a number of seconds (at most a year) is needed, not '" + text + "'";
            }
            return "";
          },
          ""))
      ->type_name("SECONDS");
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
