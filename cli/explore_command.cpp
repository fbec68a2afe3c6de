// `plotweave explore`: its options, translated into one run of the explore library.
#include <CLI/App.hpp>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "explore/run.h"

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

}  // namespace

void add_explore_command(CLI::App& app, Action& action) {
  CLI::App* sub = app.add_subcommand(
      "explore", "What a player can reach, by which path, and where the story is lost");
  auto options = std::make_shared<explore::RunOptions>();
  sub->add_option("STORY", options->story.story_path,
                  "The story: a definition file or a folder of them")
      ->required();
  sub->add_option("ASPECTS", options->story.aspect_path, "An aspect file, read first");
  auto format = std::make_shared<std::string>("text");
  sub->add_option("--format", *format, "The report's form: text (default), json or sarif")
      ->check(CLI::IsMember({"text", "json", "sarif"}).description(""))
      ->type_name("FORMAT");
  // Kept as typed, so that a number too large for any limit is refused as it was written.
  auto max_states = std::make_shared<std::optional<std::string>>();
  sub->add_option("--max-states", *max_states,
                  "Store at most N states (default 1000000; 0: the fixpoint alone)")
      ->check(kCount)
      ->type_name("N");
  auto engine = std::make_shared<std::string>("auto");
  sub->add_option("--engine", *engine,
                  "Which engines answer: auto (default: explicit, then symbolic, then directed), "
                  "explicit, symbolic or directed")
      ->check(CLI::IsMember({"auto", "explicit", "symbolic", "directed"}).description(""))
      ->type_name("ENGINE");
  auto max_nodes = std::make_shared<std::optional<std::string>>();
  sub->add_option("--max-nodes", *max_nodes,
                  "The symbolic engine's limit of decision-diagram nodes (default 16000000)")
      ->check(kCount)
      ->type_name("N");
  auto time_limit = std::make_shared<std::string>("60");
  sub->add_option("--time-limit", *time_limit,
                  "Stop after this many seconds and report what is proved (default 60; 0: none)")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            if (!explore::parse_seconds(text)) {
              return "a number of seconds (at most a year) is needed, not '" + text + "'";
            }
            return "";
          },
          ""))
      ->type_name("SECONDS");
  sub->add_option("--examples", options->examples,
                  "Show the K shallowest stuck states and soft locks (default 5)")
      ->check(kCount)
      ->type_name("K");
  sub->add_flag("--paths", options->paths, "Show a shortest path to every reachable event");
  sub->add_flag("--inline-paths", options->inline_paths,
                "In JSON, write each path as its steps where it is named, not once in a tree");
  sub->add_option("--goal", options->story.goals,
                  "A goal: a condition 'aspect: value' or an event's name (repeatable)")
      ->type_name("GOAL")
      ->allow_extra_args(false)  // one goal each: the story and aspects after it stay theirs
      ->take_all();
  sub->callback([options, format, max_states, engine, max_nodes, time_limit, &action] {
    options->format = *format == "json"    ? explore::Format::Json
                      : *format == "sarif" ? explore::Format::Sarif
                                           : explore::Format::Text;
    if (*max_states) options->max_states = findings::parse_count(**max_states);
    options->engine = explore::engine_choice(*engine).value_or(explore::EngineChoice::Auto);
    if (*max_nodes) {
      // Beyond 64 bits is as good as no limit.
      options->max_nodes = findings::parse_count(**max_nodes)->value.value_or(~std::uint64_t{0});
    }
    options->time_limit = explore::parse_seconds(*time_limit).value_or(explore::kDefaultTimeLimit);
    action = [options](Context& context) { return explore::run(*options, context); };
  });
}

}  // namespace plotweave::cli
