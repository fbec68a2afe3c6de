// Loading that goes on after an error and reports every one, each with its
// place: the exact load run again over a view of the files in which every
// part that failed before is dropped (an event, a declaration line, a file),
// so that both loads always agree on what an error is, and the first error
// reported is the exact load's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/file_system.h"
#include "loader/load_error.h"
#include "loader/story.h"

namespace plotweave::lint {

// Why two ways of one event were refused as confusable.
enum class ConflictReason : std::uint8_t {
  None,                  // not a refused pair
  NothingDiffersBefore,  // no aspect that both mention differs before the event
  NothingDiffersAfter,   // none differs after it
};

// One error of the load with its place.
struct LoadDiagnostic {
  loader::LoadError error;
  std::string file;          // the file or folder as the loader used it (bytes)
  std::uint32_t line = 0;    // 0 when the error names no line
  std::uint32_t column = 0;  // 0 when its message names no character or name
  // A refused pair of ways: the first lines of the earlier way and of the
  // refused one, and the reason.
  std::uint32_t first_way_line = 0;
  std::uint32_t second_way_line = 0;
  ConflictReason reason = ConflictReason::None;
  // One aspect twice in one way: the line and column of the second mention.
  std::uint32_t second_mention_line = 0;
  std::uint32_t second_mention_column = 0;
};

struct RecoveredStory {
  loader::Story story;
  std::vector<LoadDiagnostic> errors;  // in the order the load met them
  // Definition files read in the last load, the aspect file not counted.
  bool stopped_early = false;  // more than kMaxErrors errors: the rest is not reported
};

inline constexpr std::size_t kMaxErrors = 200;

// Loads like loader::load_story, but after an error in an event drops the
// event and goes on at its next header, after an error in a file (it cannot
// be queried, opened, listed or read, or a line is not UTF-8) drops the file,
// and after an error in an aspect declaration drops the line. Errors inside
// what was dropped are never reported. The story holds what loaded.
[[nodiscard]] RecoveredStory load_story_recovering(const loader::FileSystem& file_system,
                                                   std::string_view story_path,
                                                   std::optional<std::string_view> aspect_path);

}  // namespace plotweave::lint
