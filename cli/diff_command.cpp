// `plotweave diff`: its options, translated into one run of the diff library.
#include <CLI/App.hpp>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/search_options.h"
#include "diff/run.h"
#include "findings/gates.h"

namespace plotweave::cli {

// Registers the diff subcommand and turns its parsed options into one call of diff::run. CLI11
// writes the arguments straight into heap objects that are still needed after this function
// returns, so the callback holds them by shared_ptr. Once the subcommand is parsed, the callback
// completes the run options and sets the caller's action, which runs later with the context.
void add_diff_command(CLI::App& app, Action& action) {
  CLI::App* sub =
      app.add_subcommand("diff", "What changed for the player between two versions of a story");
  auto options = std::make_shared<diff::RunOptions>();
  sub->add_option("OLD", options->old_story.story_path,
                  "The old version: a definition file or a folder of them")
      ->required();
  sub->add_option("NEW", options->new_story.story_path, "The new version, the same way")
      ->required();
  sub->add_option("--aspects-old", options->old_story.aspect_path,
                  "An aspect file, read first, for the old version")
      ->type_name("ASPECTS");
  sub->add_option("--aspects-new", options->new_story.aspect_path,
                  "An aspect file, read first, for the new version")
      ->type_name("ASPECTS");
  auto format = std::make_shared<std::string>("text");
  // An empty validator description keeps CLI11 from listing the allowed values a second time in
  // the help.
  sub->add_option("--format", *format, "The report's form: text (default), json or sarif")
      ->check(CLI::IsMember({"text", "json", "sarif"}).description(""))
      ->type_name("FORMAT");
  auto search = std::make_shared<SearchArguments>();
  search->add(*sub, "compare what each proved");
  sub->add_option("--goal", options->goals,
                  "A goal, as explore takes it, looked for in both versions (repeatable)")
      ->type_name("GOAL")
      ->allow_extra_args(false)  // one goal each: the stories after it stay theirs
      ->take_all();
  add_endings(*sub, options->endings);
  auto fail_on = std::make_shared<std::vector<std::string>>();
  add_fail_on(*sub, *fail_on);
  sub->callback([options, format, search, fail_on, &action] {
    // The membership check has let only three words through, so the last arm means "text".
    options->format = *format == "json"    ? diff::Format::Json
                      : *format == "sarif" ? diff::Format::Sarif
                                           : diff::Format::Text;
    options->search = search->options();
    options->gates = findings::parse_gates(*fail_on).value_or(findings::Gates{});
    // The action keeps only the run options alive, so format, search and gates must be copied into
    // them first.
    action = [options](Context& context) { return diff::run(*options, context); };
  });
}

}  // namespace plotweave::cli
