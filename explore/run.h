// One run of `plotweave explore`: load the story, resolve the goals, explore,
// report in the chosen format, and say how it went in the exit status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "loader/file_system.h"

namespace plotweave::explore {

enum class Format : std::uint8_t { Text, Json, Sarif };

struct RunOptions {
  std::string story_path;
  std::optional<std::string> aspect_path;
  Format format = Format::Text;
  std::optional<std::uint64_t> max_states;  // the default when not given
  std::size_t examples = 5;
  bool paths = false;
  std::vector<std::string> goals;
};

// The limit when none is given: this many states, or fewer when the story's
// states are so wide that these would not fit in kDefaultMemory.
inline constexpr std::uint64_t kDefaultMaxStates = 1'000'000;
inline constexpr std::uint64_t kDefaultMemory = std::uint64_t{768} << 20U;

// Exit statuses: 0 explored (whatever was found), 1 the story did not load or
// the report could not be written, 2 a usage error found once the story loaded.
[[nodiscard]] int run(const RunOptions& options, const loader::FileSystem& file_system,
                      std::FILE* out, std::FILE* err, bool err_is_terminal);

}  // namespace plotweave::explore
