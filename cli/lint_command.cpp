// `plotweave lint STORY [ASPECTS]`: the options, translated into a lint run.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "cli/commands.h"
#include "lint/lint.h"
#include "lint/output.h"
#include "support/output_buffer.h"

namespace plotweave::cli {

// Registers the lint subcommand and translates its options into one lint run. CLI11 fills the
// shared Options while parsing, the callback then stores an action, and that action lints the
// story, writes the report and picks the exit status. The options are held by shared pointer
// because both parsing and the action happen after this function has returned.
void add_lint_command(CLI::App& app, Action& action) {
  CLI::App* lint = app.add_subcommand(
      "lint", "Report every problem of a story at once, each with its place and a hint");
  struct Options {
    std::string story;
    std::optional<std::string> aspects;
    std::string format_name = "text";
    bool warnings_as_errors = false;
  };
  auto options = std::make_shared<Options>();
  lint->add_option("STORY", options->story, "A definition file, or a folder of them")->required();
  lint->add_option("ASPECTS", options->aspects, "An aspect file, read before the definitions");
  lint->add_option("--format", options->format_name, "Output: text, json or sarif (default text)")
      ->check(CLI::IsMember({"text", "json", "sarif"}));
  lint->add_flag("--warnings-as-errors", options->warnings_as_errors,
                 "Exit with status 1 when there are warnings, too");
  lint->callback([options, &action] {
    action = [options](Context& context) {
      const lint::LintReport report =
          lint::lint_story(context.file_system, options->story,
                           options->aspects ? std::optional<std::string_view>(*options->aspects)
                                            : std::nullopt);
      support::OutputBuffer out(context.out);
      const lint::Format format = options->format_name == "json"    ? lint::Format::Json
                                  : options->format_name == "sarif" ? lint::Format::Sarif
                                                                    : lint::Format::Text;
      lint::write_report(report, format, options->story, out);
      // Buffered output can fail as late as here, so the result of finish decides whether the
      // report was written. A failed write returns 1 whatever the lint found, since the reader may
      // have only part of the report.
      if (auto written = out.finish(); !written) {
        const std::string message = fmt::format("plotweave: {}\n", support::to_string(written.error()));
        static_cast<void>(support::write_fully(context.err, message));
        return 1;
      }
      return lint::exit_status(report, options->warnings_as_errors);
    };
  });
}

}  // namespace plotweave::cli
