// `plotweave map`: its options, translated into one run of the map library.
#include <CLI/App.hpp>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/search_options.h"
#include "map/run.h"

namespace plotweave::cli {

// Declares the `map` subcommand and defers the drawing to an `action`. Parsing fills shared
// objects: some options land directly in the run options, while the format and the search limits
// stay as typed until the callback converts them. The callback must run after parsing and before
// `action` is called, and `action` must outlive the parse that assigns it.
void add_map_command(CLI::App& app, Action& action) {
  auto options = std::make_shared<map::RunOptions>();
  auto format = std::make_shared<std::string>("html");
  auto search = std::make_shared<SearchArguments>();
  CLI::App* sub = app.add_subcommand(
      "map", "Draw the story as a map: one HTML page to open in a browser, or DOT");
  sub->add_option("STORY", options->story.story_path, "A definition file or a directory of them")
      ->required();
  sub->add_option("ASPECTS", options->story.aspect_path, "An aspect file");
  sub->add_option("-o,--output", options->output,
                  "Write the map to FILE instead of standard output")
      ->type_name("FILE");
  sub->add_option("--format", *format, "The map's form: html (default) or dot")
      ->check(CLI::IsMember({"html", "dot"}).description(""))
      ->type_name("FORMAT");
  sub->add_option("--max-events", options->max_events,
                  "Draw events one by one up to N (1 to 100000, default 2000) in a map; beyond, "
                  "folders and files")
      ->check(CLI::Range(std::size_t{1}, std::size_t{100000}).description(""))
      ->type_name("N");
  // The options are bound to the members of `*search`, so that object has to stay at one address
  // until parsing ends; the shared pointer sees to that.
  search->add(*sub, "draw what is proved");
  sub->add_option("--goal", options->story.goals,
                  "A goal, as explore takes it (repeatable); soft locks and points of no return "
                  "are coloured when the search is complete")
      ->type_name("GOAL")
      ->allow_extra_args(false)  // one goal each: the story and aspects after it stay theirs
      ->take_all();
  add_endings(*sub, options->story.endings);
  sub->callback([options, format, search, &action] {
    options->format = *format == "dot" ? map::Format::Dot : map::Format::Html;
    // Read here and not at registration, where it would give the defaults.
    options->search = search->options();
    action = [options](Context& context) { return map::run(*options, context); };
  });
}

}  // namespace plotweave::cli
