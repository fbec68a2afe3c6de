// The lint of a story: every error of the recovering load and every warning
// of the lint's own checks, each with its code, its place and a hint, and a
// summary of what was read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "findings/place.h"
#include "lint/codes.h"
#include "loader/file_system.h"

namespace plotweave::lint {

// Places as every finding has them (findings/place.h): `file` the path as
// the loader uses it, line and column from 1, 0 where there is none.
using findings::Place;
using findings::RelatedPlace;

struct Diagnostic {
  CodeId code;
  Place place;
  std::string message;  // for an error, the loader's own text after its file and line
  std::string hint;     // what to do; may be empty
  std::vector<RelatedPlace> related;
  // The error plotweave-check stops at: the first the load finds, in the
  // walk's order (which the report's order by file and line need not keep).
  bool checker_stops_here = false;
};

// The diagnostics of one file beyond the bound of those reported per file.
struct Omitted {
  std::string file;
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
};

struct Summary {
  std::uint64_t events = 0;
  std::uint64_t ways = 0;  // alternatives over all events
  std::uint64_t aspects = 0;
  std::uint64_t files = 0;  // definition files found
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
};

struct LintReport {
  // Ordered by file, line and column (the story path's own first), at most
  // LintOptions::max_per_file of each file: the first by line of its
  // warnings and of the first max_per_file errors the load found in it. The
  // error plotweave-check stops at is among them wherever it stands.
  std::vector<Diagnostic> diagnostics;
  std::vector<Omitted> omitted;  // by file, in the order of the diagnostics
  Summary summary;               // counts every diagnostic, those omitted too
};

struct LintOptions {
  // The diagnostics reported of one file; the rest are counted (Omitted).
  std::size_t max_per_file = 200;
};

// Lints the story at `story_path`, with the aspect file at `aspect_path` if
// given, from one recovering load: its errors, and the warnings drawn from
// what it read (each file is opened once). Never fails: what cannot be read
// is itself reported.
[[nodiscard]] LintReport lint_story(const loader::FileSystem& file_system,
                                    std::string_view story_path,
                                    std::optional<std::string_view> aspect_path,
                                    LintOptions options = {});

// The warnings of lint_story alone (not the empty story's), from a
// recovering load of its own: for a reader that has the story already but
// not the load's reading of it.
[[nodiscard]] std::vector<Diagnostic> story_warnings(const loader::FileSystem& file_system,
                                                     std::string_view story_path,
                                                     std::optional<std::string_view> aspect_path);

// "39 events, 47 ways, 16 aspects in 9 files: 0 errors, 3 warnings".
[[nodiscard]] std::string summary_line(const Summary& summary);

}  // namespace plotweave::lint
