// The lint: the recovering load's errors and the reading's warnings, ordered
// and bounded per file, with a summary of what was read.
#include "lint/lint.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "lint/error_hints.h"
#include "lint/reading.h"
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

std::vector<Diagnostic> story_warnings(const loader::FileSystem& file_system,
                                       std::string_view story_path,
                                       std::optional<std::string_view> aspect_path) {
  Reading reading(aspect_path);
  const loader::RecoveredStory recovered =
      loader::load_story_recovering(file_system, story_path, aspect_path, &reading);
  return reading.warnings(recovered.story);
}

LintReport lint_story(const loader::FileSystem& file_system, std::string_view story_path,
                      std::optional<std::string_view> aspect_path, LintOptions options) {
  LintReport report;
  Reading reading(aspect_path);
  loader::RecoveredStory recovered =
      loader::load_story_recovering(file_system, story_path, aspect_path, &reading);
  std::vector<Diagnostic> diagnostics;
  for (const loader::LoadDiagnostic& error : recovered.errors) {
    diagnostics.push_back(error_diagnostic(error));
  }
  if (!diagnostics.empty()) diagnostics.front().checker_stops_here = true;
  for (const Diagnostic& warning : reading.warnings(recovered.story)) {
    diagnostics.push_back(warning);
  }

  const model::StoryModel& model = recovered.story.model();
  Summary& summary = report.summary;
  summary.events = model.event_count();
  summary.aspects = model.aspect_count();
  for (std::uint64_t id = 0; id < summary.events; ++id) {
    summary.ways += model.event(id).alternative_count();
  }
  summary.files = reading.definition_files();
  const bool has_errors = !recovered.errors.empty();
  if (reading.definition_files() == 0) {
    diagnostics.push_back(Diagnostic{
        CodeId::EmptyStory,
        Place{std::string(story_path), 0, 0},
        "the story path holds no definition file",
        reading.story_is_other_file()
            ? "a story is a file whose name ends in `.pvd`, or a folder of them; an aspect "
              "file goes second: `plotweave lint STORY ASPECTS`"
            : "definition files are the files whose names end in `.pvd`, in lower case",
        {}});
  } else if (summary.events == 0 && !has_errors) {
    diagnostics.push_back(Diagnostic{CodeId::EmptyStory,
                                     Place{std::string(story_path), 0, 0},
                                     "the story defines no event",
                                     "an event is a header followed by lines of conditions",
                                     {}});
  }

  std::stable_sort(diagnostics.begin(), diagnostics.end(),
                   [](const Diagnostic& a, const Diagnostic& b) {
                     return std::tie(a.place.file, a.place.line, a.place.column) <
                            std::tie(b.place.file, b.place.line, b.place.column);
                   });
  // At most max_per_file of each file, the checker's error always among them.
  report.diagnostics.reserve(diagnostics.size());
  for (std::size_t i = 0; i < diagnostics.size();) {
    std::size_t end = i;
    while (end < diagnostics.size() && diagnostics[end].place.file == diagnostics[i].place.file) {
      ++end;
    }
    Omitted omitted{diagnostics[i].place.file, 0, 0};
    std::size_t kept = 0;
    for (std::size_t k = i; k < end; ++k) {
      Diagnostic& diagnostic = diagnostics[k];
      const bool error = code(diagnostic.code).severity == Severity::Error;
      (error ? summary.errors : summary.warnings) += 1;
      if (kept < options.max_per_file || diagnostic.checker_stops_here) {
        report.diagnostics.push_back(std::move(diagnostic));
        ++kept;
      } else {
        (error ? omitted.errors : omitted.warnings) += 1;
      }
    }
    if (omitted.errors + omitted.warnings > 0) report.omitted.push_back(std::move(omitted));
    i = end;
  }
  return report;
}

}  // namespace plotweave::lint
