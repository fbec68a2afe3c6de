// `plotweave explore`: its options, translated into one run of the explore library.
#include <CLI/App.hpp>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "explore/run.h"

namespace plotweave::cli {

namespace {

// A count: a whole number of 0 or more (CLI11 would take "-1" for the largest).
const CLI::Validator kCount(
    [](const std::string& text) -> std::string {
      // Emptiness needs its own test: find_first_not_of finds nothing in an empty string either,
      // so that text would pass as a number.
      if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return "a whole number of 0 or more is needed, not '" + text + "'";
      }
      // To CLI11 an empty result means the text is accepted; a non-empty one is the error message.
      return "";
    },
    "");

}  // namespace

// CLI11 keeps references to the option variables and fills them during parsing, after this
// function has returned. They therefore live in shared pointers, which the callback holds.
void add_explore_command(CLI::App& app, Action& action) {
  CLI::App* sub = app.add_subcommand(
      "explore", "What a player can reach, by which path, and where the story is lost");
  auto options = std::make_shared<explore::RunOptions>();
  sub->add_option("STORY", options->story_path, "The story: a definition file or a folder of them")
      ->required();
  sub->add_option("ASPECTS", options->aspect_path, "An aspect file, read first");
  // Kept as text beside the options because the enum value is chosen only in the callback, once
  // the word has been checked.
  auto format = std::make_shared<std::string>("text");
  sub->add_option("--format", *format, "The report's form: text (default), json or sarif")
      ->check(CLI::IsMember({"text", "json", "sarif"}).description(""))
      ->type_name("FORMAT");
  sub->add_option("--max-states", options->max_states,
                  "Store at most N states (default 1000000; 0: the fixpoint alone)")
      ->check(kCount)
      ->type_name("N");
  sub->add_option("--examples", options->examples,
                  "Show the K shallowest stuck states and soft locks (default 5)")
      ->check(kCount)
      ->type_name("K");
  sub->add_flag("--paths", options->paths, "Show a shortest path to every reachable event");
  sub->add_option("--goal", options->goals,
                  "A goal: a condition 'aspect: value' or an event's name (repeatable)")
      ->type_name("GOAL")
      ->allow_extra_args(false)  // one goal each: the story and aspects after it stay theirs
      ->take_all();
  sub->callback([options, format, &action] {
    // The check above lets three words through, so the last branch can only mean "text".
    options->format = *format == "json"    ? explore::Format::Json
                      : *format == "sarif" ? explore::Format::Sarif
                                           : explore::Format::Text;
    // The run is stored, not started, so that an error found later in parsing still prevents it.
    // The action shares ownership of the options and no longer needs the format word.
    action = [options](Context& context) {
      return explore::run(*options, context.file_system, context.out, context.err,
                          context.err_is_terminal);
    };
  });
}

}  // namespace plotweave::cli
