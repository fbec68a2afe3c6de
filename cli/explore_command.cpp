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
  sub->add_option("--examples", options->examples,
                  "Show the K shallowest stuck states and soft locks (default 5)")
      ->check(kCount)
      ->type_name("K");
  sub->add_flag("--paths", options->paths, "Show a shortest path to every reachable event");
  sub->add_option("--goal", options->story.goals,
                  "A goal: a condition 'aspect: value' or an event's name (repeatable)")
      ->type_name("GOAL")
      ->allow_extra_args(false)  // one goal each: the story and aspects after it stay theirs
      ->take_all();
  sub->callback([options, format, max_states, &action] {
    options->format = *format == "json"    ? explore::Format::Json
                      : *format == "sarif" ? explore::Format::Sarif
                                           : explore::Format::Text;
    if (*max_states) options->max_states = findings::parse_count(**max_states);
    action = [options](Context& context) { return explore::run(*options, context); };
  });
}

}  // namespace plotweave::cli
