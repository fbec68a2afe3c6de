// The three forms of a lint report: text and SARIF render the report's
// findings; JSON keeps its contract.
#include "lint/output.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "diagnostics/json_writer.h"
#include "diagnostics/sarif_writer.h"
#include "diagnostics/uri.h"
#include "findings/build.h"
#include "findings/render.h"

namespace plotweave::lint {
namespace {

// Turns a finished lint report into text, JSON or SARIF in an output buffer. write_report converts
// the report to findings, lets the gates settle each severity, then hands both lists to one
// writer. The writers walk the findings and report.diagnostics by one shared index, so the two
// must keep the same length and order. What the findings do not carry, such as the checker's mark,
// the omitted counts and the summary, is read from the report itself.
std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The line that counts what a file holds beyond those shown.
std::string omitted_line(const Omitted& omitted, std::string_view story_path) {
  return findings::place_text(findings::Place{omitted.file, 0, 0}, story_path) +
         ": note: " + plural(omitted.errors + omitted.warnings, "more problem", "more problems") +
         " of this file not shown (" + plural(omitted.errors, "error", "errors") + ", " +
         plural(omitted.warnings, "warning", "warnings") + ")\n";
}

void write_text(const std::vector<findings::Finding>& found, const LintReport& report,
                std::string_view story_path, support::OutputBuffer& out) {
  const findings::RenderContext context{story_path};
  std::string text;
  // The error plotweave-check stops at is marked when another error comes first.
  bool error_before = false;
  // A cursor into report.omitted that only moves forward: the entries must come in the order in
  // which their files appear among the diagnostics, or a later note is not reached.
  std::size_t omitted = 0;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Diagnostic& diagnostic = report.diagnostics[i];
    text.clear();
    // The first error of the report needs no mark, so the note appears only when another error was
    // printed above it. It is added to a copy, which leaves `found` as it was.
    if (diagnostic.checker_stops_here && error_before) {
      findings::Finding marked = found[i];
      marked.why.emplace_back("plotweave-check stops at this error, the first it meets");
      findings::append_text(text, marked, context);
    } else {
      findings::append_text(text, found[i], context);
    }
    // Updated after the finding is rendered, so that an error does not count as coming before
    // itself. It uses the severity the gates settled.
    error_before |= found[i].severity == findings::Severity::Error;
    // The end of the list is tested first, which keeps the index i + 1 in range. A file's
    // diagnostics must stand together, since a change of file name is what ends its group.
    const bool last_of_file =
        i + 1 == found.size() || report.diagnostics[i + 1].place.file != diagnostic.place.file;
    if (last_of_file && omitted < report.omitted.size() &&
        report.omitted[omitted].file == diagnostic.place.file) {
      text += omitted_line(report.omitted[omitted++], story_path);
    }
    out.append(text);
  }
  out.append(summary_line(report.summary));
  out.append("\n");
}

void json_place(diagnostics::JsonWriter& json, const findings::Place& place) {
  json.key("file");
  json.display_string(place.file);
  json.key("line");
  if (place.line != 0) {
    json.number(place.line);
  } else {
    json.null();
  }
  json.key("column");
  if (place.column != 0) {
    json.number(place.column);
  } else {
    json.null();
  }
}

void write_json(const std::vector<findings::Finding>& found, const LintReport& report,
                support::OutputBuffer& out) {
  diagnostics::JsonWriter json(out);
  json.begin_object();
  json.member("version", std::uint64_t{kJsonVersion});
  json.key("diagnostics");
  json.begin_array();
  for (std::size_t i = 0; i < found.size(); ++i) {
    const findings::Finding& finding = found[i];
    const findings::KindInfo& kind = findings::info(finding.kind);
    json.begin_object();
    json.member("code", kind.code);
    json.member("name", kind.name);
    json.member("severity", findings::to_string(finding.severity));
    json_place(json, finding.place);
    json.member("message", finding.message);
    json.member("hint", finding.hint);
    json.member("checker_stops_here", report.diagnostics[i].checker_stops_here);
    json.key("related");
    json.begin_array();
    for (const findings::RelatedPlace& related : finding.related) {
      json.begin_object();
      json_place(json, related.place);
      json.member("message", related.message);
      json.end_object();
    }
    json.end_array();
    json.end_object();
  }
  json.end_array();
  json.key("omitted");
  json.begin_array();
  for (const Omitted& omitted : report.omitted) {
    json.begin_object();
    json.key("file");
    json.display_string(omitted.file);
    json.member("errors", omitted.errors);
    json.member("warnings", omitted.warnings);
    json.end_object();
  }
  json.end_array();
  // These counts cover omitted problems too: 4 diagnostics shown and 12 left out can stand beside
  // 10 warnings and 6 errors. They are the report's own, untouched by the gates.
  const Summary& summary = report.summary;
  json.key("summary");
  json.begin_object();
  json.member("events", summary.events);
  json.member("ways", summary.ways);
  json.member("aspects", summary.aspects);
  json.member("files", summary.files);
  json.member("errors", summary.errors);
  json.member("warnings", summary.warnings);
  json.end_object();
  json.end_object();
  json.newline();
}

// Paths as SARIF gives them: relative to the story root (the story's folder,
// or the folder that holds a story of one file), with '/' between segments.
class RootRelative {
 public:
  explicit RootRelative(std::string_view story_path) {
    const std::filesystem::path story = absolute(story_path);
    root_ = std::filesystem::is_directory(story) ? story : story.parent_path();
  }
  [[nodiscard]] std::string operator()(std::string_view path) const {
    // Both sides are absolute and normalized, so differently spelled paths still compare by
    // segment. With the root /w/story, /w/story/a.pvd gives "a.pvd" and /w/story.aspects gives
    // "../story.aspects".
    std::string relative = absolute(path).lexically_relative(root_).generic_string();
    // The root itself compares as "."; it is given as an empty path instead.
    if (relative == ".") relative.clear();
    return relative;
  }

 private:
  static std::filesystem::path absolute(std::string_view path) {
    std::error_code failed;
    // The overload with an error code does not report failure by throwing; it returns an empty
    // path.
    std::filesystem::path whole = std::filesystem::absolute(std::filesystem::path(path), failed);
    return whole.lexically_normal();
  }
  std::filesystem::path root_;
};

// The result of the error plotweave-check stops at has the property
// `checkerStopsHere`; the run's `omitted` counts, by file, the problems beyond
// the bound of a file, as the JSON does.
void write_sarif(const std::vector<findings::Finding>& found, const LintReport& report,
                 const ReportOptions& given, support::OutputBuffer& out) {
  std::vector<findings::Kind> rules;
  // Takes the kind of every code, whether or not this report has a finding of it.
  for (const Code& each : all_codes()) rules.push_back(each.kind);
  const RootRelative relative(given.story_path);
  findings::SarifOptions options{{"plotweave lint", kVersion, ""}, rules, relative, false};
  options.root_uri = given.root_uri;
  options.gates = given.gates;
  const findings::RenderContext context{given.story_path};
  findings::SarifLog log(options, context, out);
  const diagnostics::SarifProperties stops_here = [](diagnostics::JsonWriter& json) {
    json.member("checkerStopsHere", true);
  };
  for (std::size_t i = 0; i < found.size(); ++i) {
    // An empty SarifProperties leaves the result without a "properties" member.
    log.add(found[i],
            report.diagnostics[i].checker_stops_here ? stops_here : diagnostics::SarifProperties{});
  }
  // Finishing without a callback keeps "properties" out of the run when nothing was omitted.
  if (report.omitted.empty()) {
    log.finish();
    return;
  }
  log.finish([&](diagnostics::JsonWriter& json) {
    json.key("omitted");
    json.begin_array();
    for (const Omitted& omitted : report.omitted) {
      json.begin_object();
      json.key("artifactLocation");
      json.begin_object();
      json.member("uri", diagnostics::relative_uri(relative(omitted.file)));
      json.member("uriBaseId", diagnostics::kStoryRoot);
      json.end_object();
      json.member("errors", omitted.errors);
      json.member("warnings", omitted.warnings);
      json.end_object();
    }
    json.end_array();
  });
}

}  // namespace

void write_report(const LintReport& report, const ReportOptions& options,
                  support::OutputBuffer& out) {
  std::vector<findings::Finding> found = findings::lint_findings(report);
  // Done before the format is chosen, so all three forms show the same severities. Only the
  // findings change, not the report.
  for (findings::Finding& finding : found) {
    finding.severity = options.gates.severity(finding.kind, finding.severity);
  }
  switch (options.format) {
    case Format::Text:
      write_text(found, report, options.story_path, out);
      return;
    case Format::Json:
      write_json(found, report, out);
      return;
    case Format::Sarif:
      write_sarif(found, report, options, out);
      return;
  }
}

int exit_status(const LintReport& report, bool warnings_as_errors) {
  // Judges by the report's own counts, which include omitted problems; a severity changed by the
  // gates in write_report has no effect here.
  if (report.summary.errors > 0) return 1;
  if (warnings_as_errors && report.summary.warnings > 0) return 1;
  return 0;
}

}  // namespace plotweave::lint
