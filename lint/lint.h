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
};

struct Summary {
  std::uint64_t events = 0;
  std::uint64_t ways = 0;     // alternatives over all events
  std::uint64_t aspects = 0;
  std::uint64_t files = 0;    // definition files found
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
};

struct LintReport {
  std::vector<Diagnostic> diagnostics;  // ordered by file, line and column
  Summary summary;
};

struct LintOptions {
  // Read the files for the warnings on a second thread while the story loads.
  // The file system's calls must then be safe from two threads at once
  // (the machine's are; the in-memory one of the tests counts its opens
  // without a lock).
  bool concurrent = true;
};

// Lints the story at `story_path`, with the aspect file at `aspect_path` if
// given. Never fails: what cannot be read is itself reported.
[[nodiscard]] LintReport lint_story(const loader::FileSystem& file_system,
                                    std::string_view story_path,
                                    std::optional<std::string_view> aspect_path,
                                    LintOptions options = {});

// "39 events, 47 ways, 16 aspects in 9 files: 0 errors, 3 warnings".
[[nodiscard]] std::string summary_line(const Summary& summary);

}  // namespace plotweave::lint
