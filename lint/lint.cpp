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

// Where a finding goes in the report: an error of the load or a warning, by index.
struct Key {
  std::size_t file;  // the rank of its path among the findings' paths
  std::uint64_t line;
  std::uint64_t column;
  bool checker_stops_here;
  bool error;
  std::size_t index;
};

// Zero takes the plural, as in "0 errors".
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
  // The errors are not asked for: one of each file is kept.
  const loader::RecoveredStory recovered =
      loader::load_story_recovering(file_system, story_path, aspect_path, &reading, 1);
  return reading.warnings(recovered.story);
}

LintReport lint_story(const loader::FileSystem& file_system, std::string_view story_path,
                      std::optional<std::string_view> aspect_path, LintOptions options) {
  LintReport report;
  Reading reading(aspect_path);
  // The load keeps the first errors of each file (the first of all, the
  // checker's, among them) and counts the rest.
  loader::RecoveredStory recovered = loader::load_story_recovering(
      file_system, story_path, aspect_path, &reading, std::max<std::size_t>(options.max_per_file, 1));
  // The warnings; the errors stay the load's until they are known to be kept.
  std::vector<Diagnostic> diagnostics = reading.warnings(recovered.story);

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

  // Ordered by file, line and column, errors before warnings at one place
  // and each kind in the order found; the files by their paths' bytes. The
  // keys are sorted, not the findings: no text is made or moved for those left
  // out.
  const std::vector<loader::LoadDiagnostic>& errors = recovered.errors;
  const auto path_of = [&](const Key& key) -> const std::string& {
    return key.error ? errors[key.index].file : diagnostics[key.index].place.file;
  };
  std::vector<Key> keys;
  keys.reserve(errors.size() + diagnostics.size());
  for (std::size_t i = 0; i < errors.size(); ++i) {
    keys.push_back(Key{0, errors[i].line, errors[i].column, false, true, i});
  }
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    const Place& place = diagnostics[i].place;
    keys.push_back(Key{0, place.line, place.column, false, false, i});
  }
  // Each path's rank among the paths, found once per run of one path.
  std::vector<std::string_view> paths;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i == 0 || path_of(keys[i]) != path_of(keys[i - 1])) paths.push_back(path_of(keys[i]));
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    keys[i].file = i > 0 && path_of(keys[i]) == path_of(keys[i - 1])
                       ? keys[i - 1].file
                       : static_cast<std::size_t>(
                             std::lower_bound(paths.begin(), paths.end(), path_of(keys[i])) -
                             paths.begin());
  }
  if (!errors.empty()) keys.front().checker_stops_here = true;
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    return std::tie(a.file, a.line, a.column, b.error, a.index) <
           std::tie(b.file, b.line, b.column, a.error, b.index);
  });

  // At most max_per_file of each file, the checker's error always among them.
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t end = i;
    while (end < keys.size() && keys[end].file == keys[i].file) ++end;
    Omitted omitted{path_of(keys[i]), 0, 0};
    std::size_t kept = 0;
    for (std::size_t k = i; k < end; ++k) {
      const Key& key = keys[k];
      const bool error = key.error || code(diagnostics[key.index].code).severity == Severity::Error;
      (error ? summary.errors : summary.warnings) += 1;
      if (kept < options.max_per_file || key.checker_stops_here) {
        if (key.error) {
          report.diagnostics.push_back(error_diagnostic(errors[key.index]));
          report.diagnostics.back().checker_stops_here = key.checker_stops_here;
        } else {
          report.diagnostics.push_back(std::move(diagnostics[key.index]));
        }
        ++kept;
      } else {
        (error ? omitted.errors : omitted.warnings) += 1;
      }
    }
    if (const auto more = recovered.more_errors.find(omitted.file);
        more != recovered.more_errors.end()) {
      omitted.errors += more->second;
      summary.errors += more->second;
    }
    if (omitted.errors + omitted.warnings > 0) report.omitted.push_back(std::move(omitted));
    i = end;
  }
  return report;
}

}  // namespace plotweave::lint
