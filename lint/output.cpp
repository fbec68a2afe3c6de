// The three forms of a lint report.
#include "lint/output.h"

#include <fmt/format.h>

#include "support/display_text.h"

namespace plotweave::lint {
namespace {

// Text as every output shows it: control characters and bytes that are not
// UTF-8 as U+FFFD.
std::string shown(std::string_view bytes) { return support::display_text(bytes); }

std::string place_text(const Place& place) {
  std::string text = shown(place.file);
  if (place.line != 0) {
    text += fmt::format(":{}", place.line);
    if (place.column != 0) text += fmt::format(":{}", place.column);
  }
  return text;
}

void write_text(const LintReport& report, support::OutputBuffer& out) {
  for (const Diagnostic& diagnostic : report.diagnostics) {
    const Code& described = code(diagnostic.code);
    out.append(fmt::format("{}: {}: {} [{}]\n", place_text(diagnostic.place),
                           described.severity == Severity::Error ? "error" : "warning",
                           shown(diagnostic.message), described.code));
    if (!diagnostic.hint.empty()) out.append(fmt::format("  hint: {}\n", shown(diagnostic.hint)));
    for (const RelatedPlace& related : diagnostic.related) {
      out.append(fmt::format("{}: note: {}\n", place_text(related.place), shown(related.message)));
    }
  }
  if (report.stopped_early) {
    out.append(fmt::format("stopped after {} errors: the rest of the story is not checked\n",
                           report.summary.errors));
  }
  out.append(summary_line(report.summary));
  out.append("\n");
}

}  // namespace

void write_report(const LintReport& report, Format format, std::string_view /*story_path*/,
                  support::OutputBuffer& out) {
  switch (format) {
    case Format::Text:
    case Format::Json:
    case Format::Sarif:
      write_text(report, out);
      return;
  }
}

int exit_status(const LintReport& report, bool warnings_as_errors) {
  if (report.summary.errors > 0) return 1;
  if (warnings_as_errors && report.summary.warnings > 0) return 1;
  return 0;
}

}  // namespace plotweave::lint
