// The lint: the recovering load's errors and the scan's warnings, ordered,
// with a summary of what was read.
#include "lint/lint.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "lint/error_hints.h"
#include "lint/story_scan.h"
#include "loader/load_story.h"

namespace plotweave::lint {
namespace {

std::string count(std::uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace

std::string summary_line(const Summary& summary) {
  return fmt::format(
      "{}, {}, {} in {}: {}, {}", count(summary.events, "event", "events"),
      count(summary.ways, "way", "ways"), count(summary.aspects, "aspect", "aspects"),
      count(summary.files, "file", "files"), count(summary.errors, "error", "errors"),
      count(summary.warnings, "warning", "warnings"));
}

LintReport lint_story(const loader::FileSystem& file_system, std::string_view story_path,
                      std::optional<std::string_view> aspect_path, LintOptions options) {
  LintReport report;
  // The files are read a second time while the story loads, on a thread of
  // their own: the two share nothing but the file system, whose calls are
  // independent.
  FileScan files(file_system);
  std::optional<loader::RecoveredStory> recovered;
  if (options.concurrent) {
    std::thread reading([&] { files.read(story_path, aspect_path); });
    recovered = loader::load_story_recovering(file_system, story_path, aspect_path);
    reading.join();
  } else {
    files.read(story_path, aspect_path);
    recovered = loader::load_story_recovering(file_system, story_path, aspect_path);
  }
  for (const loader::LoadDiagnostic& error : recovered->errors) {
    report.diagnostics.push_back(error_diagnostic(file_system, error));
  }
  ScanResult scan = files.finish(recovered->story);
  for (Diagnostic& warning : scan.warnings) report.diagnostics.push_back(std::move(warning));

  const model::StoryModel& model = recovered->story.model();
  Summary& summary = report.summary;
  summary.events = model.event_count();
  summary.aspects = model.aspect_count();
  for (std::uint64_t id = 0; id < summary.events; ++id) {
    summary.ways += model.event(id).alternative_count();
  }
  summary.files = scan.definition_files;
  const bool has_errors = !recovered->errors.empty();
  if (scan.definition_files == 0) {
    report.diagnostics.push_back(Diagnostic{
        CodeId::EmptyStory,
        Place{std::string(story_path), 0, 0},
        "the story path holds no definition file",
        scan.story_is_other_file
            ? "a story is a file whose name ends in `.pvd`, or a folder of them; an aspect "
              "file goes second: `plotweave lint STORY ASPECTS`"
            : "definition files are the files whose names end in `.pvd`, in lower case",
        {}});
  } else if (summary.events == 0 && !has_errors) {
    report.diagnostics.push_back(Diagnostic{CodeId::EmptyStory,
                                            Place{std::string(story_path), 0, 0},
                                            "the story defines no event",
                                            "an event is a header followed by lines of conditions",
                                            {}});
  }

  std::stable_sort(report.diagnostics.begin(), report.diagnostics.end(),
                   [](const Diagnostic& a, const Diagnostic& b) {
                     return std::tie(a.place.file, a.place.line, a.place.column) <
                            std::tie(b.place.file, b.place.line, b.place.column);
                   });
  for (const Diagnostic& diagnostic : report.diagnostics) {
    if (code(diagnostic.code).severity == Severity::Error) {
      ++summary.errors;
    } else {
      ++summary.warnings;
    }
  }
  return report;
}

}  // namespace plotweave::lint
