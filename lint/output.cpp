// The three forms of a lint report.
#include "lint/output.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "diagnostics/json_writer.h"
#include "diagnostics/sarif_writer.h"
#include "support/display_text.h"

namespace plotweave::lint {
namespace {

// Text as every output shows it: control characters and bytes that are not
// UTF-8 as U+FFFD.
std::string shown(std::string_view bytes) { return support::display_text(bytes); }

// A column is shown only together with a line, so the result is `a.pvd:6:6`, `a.pvd:8` or just
// `a.pvd`.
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
    // Messages, hints and paths may carry bytes from the story's files, so they pass through
    // `shown`; the code comes from the fixed table and does not.
    out.append(fmt::format("{}: {}: {} [{}]\n", place_text(diagnostic.place),
                           described.severity == Severity::Error ? "error" : "warning",
                           shown(diagnostic.message), described.code));
    if (!diagnostic.hint.empty()) out.append(fmt::format("  hint: {}\n", shown(diagnostic.hint)));
    for (const RelatedPlace& related : diagnostic.related) {
      out.append(fmt::format("{}: note: {}\n", place_text(related.place), shown(related.message)));
    }
  }
  out.append(summary_line(report.summary));
  out.append("\n");
}

// Writes members into an object that the caller has opened and will close. Both number keys are
// present every time, with null for 0, so a reader need not test for missing keys.
void json_place(diagnostics::JsonWriter& json, const Place& place) {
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

// Written straight to the buffer in order, so every begin needs its end at the same depth, and a
// key must come directly before its value.
void write_json(const LintReport& report, support::OutputBuffer& out) {
  diagnostics::JsonWriter json(out);
  json.begin_object();
  json.member("version", std::uint64_t{kJsonVersion});
  json.key("diagnostics");
  json.begin_array();
  for (const Diagnostic& diagnostic : report.diagnostics) {
    const Code& described = code(diagnostic.code);
    json.begin_object();
    json.member("code", described.code);
    json.member("name", described.name);
    json.member("severity",
                std::string_view(described.severity == Severity::Error ? "error" : "warning"));
    json_place(json, diagnostic.place);
    json.key("message");
    json.display_string(diagnostic.message);
    json.key("hint");
    // Unlike in the text form, an empty hint is still written, as an empty string, and `related`
    // as an empty array.
    json.display_string(diagnostic.hint);
    json.key("related");
    json.begin_array();
    for (const RelatedPlace& related : diagnostic.related) {
      json.begin_object();
      json_place(json, related.place);
      json.key("message");
      json.display_string(related.message);
      json.end_object();
    }
    json.end_array();
    json.end_object();
  }
  json.end_array();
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

// "expression-failed" as SARIF likes rule names: "ExpressionFailed".
std::string camel_case(std::string_view name) {
  std::string out;
  bool upper = true;
  for (const char c : name) {
    if (c == '-') {
      upper = true;
      continue;
    }
    // 32 is the distance between lower and upper case in ASCII; other characters pass unchanged.
    // Any character clears the flag, so a digit after a hyphen uses it up: `a-1b` becomes `A1b`.
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    upper = false;
  }
  return out;
}

// Paths as SARIF gives them: relative to the story root (the story's folder,
// or the folder that holds a story of one file), with '/' between segments.
class RootRelative {
 public:
  explicit RootRelative(std::string_view story_path) {
    const std::filesystem::path story = absolute(story_path);
    // A path that is not a folder, even one that does not exist, has its parent as the root.
    root_ = std::filesystem::is_directory(story) ? story : story.parent_path();
  }
  [[nodiscard]] std::string operator()(std::string_view path) const {
    // Compares the paths as text, so it also works for files that cannot be opened. With the story
    // in `/w/story`, `/w/story/a.pvd` becomes `a.pvd` and `/w/story.aspects` becomes
    // `../story.aspects`.
    std::string relative = absolute(path).lexically_relative(root_).generic_string();
    // The root itself would be a dot; it is made empty, which `write_sarif` takes as having no
    // location.
    if (relative == ".") relative.clear();
    return relative;
  }

 private:
  static std::filesystem::path absolute(std::string_view path) {
    std::error_code failed;
    std::filesystem::path whole = std::filesystem::absolute(std::filesystem::path(path), failed);
    // Removes `.` and `..` segments, which the purely textual comparison with the root would
    // otherwise count as folders.
    return whole.lexically_normal();
  }
  std::filesystem::path root_;
};

void write_sarif(const LintReport& report, std::string_view story_path,
                 support::OutputBuffer& out) {
  const std::span<const Code> codes = all_codes();
  std::vector<std::string> names;
  names.reserve(codes.size());
  for (const Code& each : codes) names.push_back(camel_case(each.name));
  std::vector<diagnostics::SarifRule> rules;
  rules.reserve(codes.size());
  // The rules keep the order of `all_codes()`, because each result below refers to its rule by
  // position.
  for (std::size_t i = 0; i < codes.size(); ++i) {
    rules.push_back(diagnostics::SarifRule{
        codes[i].code, names[i], codes[i].summary, "",
        codes[i].severity == Severity::Error ? diagnostics::SarifLevel::Error
                                             : diagnostics::SarifLevel::Warning});
  }
  const RootRelative relative(story_path);
  diagnostics::SarifWriter sarif(out, {"plotweave lint", kVersion, ""}, rules);
  for (const Diagnostic& diagnostic : report.diagnostics) {
    // The enum value doubles as the index into `rules`, which holds as long as the ids run from 0
    // in table order.
    const std::size_t rule = static_cast<std::size_t>(diagnostic.code);
    std::string message = diagnostic.message;
    // The hint is joined to the message here, in parentheses, since the result is given a single
    // text.
    if (!diagnostic.hint.empty()) message += " (hint: " + diagnostic.hint + ")";
    const std::string path = relative(diagnostic.place.file);
    // All related paths are computed before the entries that use them, and the strings stay in
    // place until `result` has been called.
    std::vector<std::string> related_paths;
    for (const RelatedPlace& related : diagnostic.related) {
      related_paths.push_back(relative(related.place.file));
    }
    std::vector<diagnostics::SarifRelated> related;
    for (std::size_t i = 0; i < diagnostic.related.size(); ++i) {
      const Place& place = diagnostic.related[i].place;
      related.push_back(diagnostics::SarifRelated{
          diagnostics::SarifLocation{related_paths[i], place.line, place.column},
          diagnostic.related[i].message});
    }
    std::optional<diagnostics::SarifLocation> location;
    // A diagnostic about the story folder itself, such as an empty one, has an empty path and is
    // written without a location.
    if (!path.empty()) {
      location =
          diagnostics::SarifLocation{path, diagnostic.place.line, diagnostic.place.column};
    }
    sarif.result(rule, rules[rule].level, message, location, related);
  }
  // Ends the document, so it must come after the last result, and is needed even when there was
  // none.
  sarif.finish();
}

}  // namespace

// `story_path` matters only for SARIF, whose paths are relative; the other two forms print paths
// as the diagnostics hold them.
void write_report(const LintReport& report, Format format, std::string_view story_path,
                  support::OutputBuffer& out) {
  switch (format) {
    case Format::Text:
      write_text(report, out);
      return;
    case Format::Json:
      write_json(report, out);
      return;
    case Format::Sarif:
      write_sarif(report, story_path, out);
      return;
  }
}

// Relies on the counts in the summary, not on the list, so the summary must be complete. No errors
// and 3 warnings give 0, or 1 with `warnings_as_errors`.
int exit_status(const LintReport& report, bool warnings_as_errors) {
  if (report.summary.errors > 0) return 1;
  if (warnings_as_errors && report.summary.warnings > 0) return 1;
  return 0;
}

}  // namespace plotweave::lint
