// The run of `plotweave lint`.
#include "lint/run.h"

#include "lint/lint.h"
#include "support/output_buffer.h"

namespace plotweave::lint {

int run(const RunOptions& options, const findings::Context& context) {
  std::optional<std::string_view> aspect_path;
  if (options.aspect_path) aspect_path = *options.aspect_path;
  const LintReport report = lint_story(context.file_system, options.story_path, aspect_path);
  support::OutputBuffer out(context.out);
  write_report(report, options.format, options.story_path, out);
  if (auto written = out.finish(); !written) {
    return findings::report(context.err,
                            {1, "plotweave: " + std::string(support::to_string(written.error()))});
  }
  return exit_status(report, options.warnings_as_errors);
}

}  // namespace plotweave::lint
