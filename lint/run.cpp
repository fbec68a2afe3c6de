// The run of `plotweave lint`.
#include "lint/run.h"

#include "lint/lint.h"
#include "support/output_buffer.h"

namespace plotweave::lint {

// Lints the story once, writes the report, and only then settles the exit status from that same
// report. The checks run in order of precedence: a failed write, then errors, then gates.
int run(const RunOptions& options, const findings::Context& context) {
  std::optional<std::string_view> aspect_path;
  if (options.aspect_path) aspect_path = *options.aspect_path;
  const LintReport report = lint_story(context.file_system, options.story_path, aspect_path);
  support::OutputBuffer out(context.out);
  const std::optional<std::string> root_uri =
      options.format == Format::Sarif
          ? findings::story_root_uri(context.file_system, options.story_path)
          : std::nullopt;
  write_report(report, {options.format, options.story_path, options.gates, root_uri}, out);
  // Comes before the status checks, so output that could not be written gives 1 even for a story
  // without findings.
  if (auto written = out.finish(); !written) {
    return findings::report(context.err,
                            {1, std::string(support::to_string(written.error()))});
  }
  // With `warnings_as_errors` off, a report holding only warnings gets past here and can still end
  // in 3 through the gates.
  if (const int status = exit_status(report, options.warnings_as_errors); status != 0) {
    return status;
  }
  std::vector<findings::Found> found;
  found.reserve(report.diagnostics.size());
  for (const Diagnostic& diagnostic : report.diagnostics) {
    found.push_back({diagnostic.code, findings::info(diagnostic.code).severity});
  }
  return findings::report_gates(context.err, "lint", options.gates, found);
}

}  // namespace plotweave::lint
