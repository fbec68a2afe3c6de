// `plotweave explore`: its options, translated into one run of the explore library.
#include <CLI/App.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/search_options.h"
#include "explore/run.h"
#include "findings/gates.h"

namespace plotweave::cli {

// Registers the explore subcommand, which takes one story and an optional aspect file by position.
// Parsing fills shared objects that the callback keeps alive beyond this function. The callback
// then folds the raw format, search and gate arguments into the run options and stores an action
// that passes them to explore::run.
void add_explore_command(CLI::App& app, Action& action) {
  CLI::App* sub = app.add_subcommand(
      "explore", "What a player can reach, by which path, and where the story is lost");
  auto options = std::make_shared<explore::RunOptions>();
  sub->add_option("STORY", options->story.story_path,
                  "The story: a definition file or a folder of them")
      ->required();
  // Not required, so a command line with the story alone parses.
  sub->add_option("ASPECTS", options->story.aspect_path, "An aspect file, read first");
  auto format = std::make_shared<std::string>("text");
  sub->add_option("--format", *format, "The report's form: text (default), json or sarif")
      ->check(CLI::IsMember({"text", "json", "sarif"}).description(""))
      ->type_name("FORMAT");
  auto search = std::make_shared<SearchArguments>();
  search->add(*sub, "report what is proved");
  // The 5 here is only help text: without the option, the count stays as RunOptions initialises
  // it.
  sub->add_option("--examples", options->examples,
                  "Show the K shallowest stuck states and soft locks (default 5)")
      ->check(count_validator())
      ->type_name("K");
  sub->add_flag("--paths", options->paths, "Show a shortest path to every reachable event");
  sub->add_flag("--inline-paths", options->inline_paths,
                "In JSON, write each path as its steps where it is named, not once in a tree");
  // Repeated options add up: "--goal a --goal b" leaves both a and b in the list.
  sub->add_option("--goal", options->story.goals,
                  "A goal: a condition 'aspect: value', an event by its name or the end of it "
                  "('sea > launch the boat'), or parts joined by & (repeatable)")
      ->type_name("GOAL")
      ->allow_extra_args(false)  // one goal each: the story and aspects after it stay theirs
      ->take_all();
  add_endings(*sub, options->story.endings);
  auto fail_on = std::make_shared<std::vector<std::string>>();
  add_fail_on(*sub, *fail_on);
  // The shared pointers are captured by value, but the action by reference: it belongs to the
  // caller and must still exist when parsing runs this.
  sub->callback([options, format, search, fail_on, &action] {
    // Checked as they were parsed.
    options->gates = findings::parse_gates(*fail_on).value_or(findings::Gates{});
    options->format = *format == "json"    ? explore::Format::Json
                      : *format == "sarif" ? explore::Format::Sarif
                                           : explore::Format::Text;
    options->search = search->options();
    action = [options](Context& context) { return explore::run(*options, context); };
  });
}

}  // namespace plotweave::cli
