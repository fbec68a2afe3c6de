// `plotweave lint STORY [ASPECTS]`: the options, translated into a lint run.
#include <CLI/App.hpp>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/search_options.h"
#include "findings/gates.h"
#include "lint/run.h"

namespace plotweave::cli {

// Declares the `lint` subcommand and turns its arguments into a deferred lint run. CLI11 parses
// straight into the shared objects, which outlive this function because the callback holds them.
// Once the subcommand is parsed, the callback turns the typed strings into gates and a format and
// stores an `action`; the linting itself waits until that action is called with a context.
// `action` is captured by reference, so it must outlive the parse.
void add_lint_command(CLI::App& app, Action& action) {
  CLI::App* sub = app.add_subcommand(
      "lint", "Report every problem of a story at once, each with its place and a hint");
  auto options = std::make_shared<lint::RunOptions>();
  auto format = std::make_shared<std::string>("text");
  sub->add_option("STORY", options->story_path, "A definition file, or a folder of them")
      ->required();
  sub->add_option("ASPECTS", options->aspect_path, "An aspect file, read before the definitions");
  sub->add_option("--format", *format, "The report's form: text (default), json or sarif")
      ->check(CLI::IsMember({"text", "json", "sarif"}).description(""))
      ->type_name("FORMAT");
  sub->add_flag("--warnings-as-errors", options->warnings_as_errors,
                "Exit with status 1 when there are warnings, too");
  auto fail_on = std::make_shared<std::vector<std::string>>();
  add_fail_on(*sub, *fail_on);
  sub->callback([options, format, fail_on, &action] {
    // Checked as they were parsed.
    options->gates = findings::parse_gates(*fail_on).value_or(findings::Gates{});
    // Without `--format` the string is still "text", which takes the last branch.
    options->format = *format == "json"    ? lint::Format::Json
                      : *format == "sarif" ? lint::Format::Sarif
                                           : lint::Format::Text;
    action = [options](Context& context) { return lint::run(*options, context); };
  });
}

}  // namespace plotweave::cli
