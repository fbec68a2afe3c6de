// One run of `plotweave explore`: load the story and resolve its goals,
// explore, report in the chosen format, and say how it went in the exit
// status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "findings/command.h"

namespace plotweave::explore {

enum class Format : std::uint8_t { Text, Json, Sarif };

struct RunOptions {
  findings::StoryRequest story;
  Format format = Format::Text;
  std::optional<findings::TypedCount> max_states;  // the default when not given
  std::size_t examples = 5;
  bool paths = false;
};

// Exit statuses: 0 explored (whatever was found), 1 the story did not load or
// the report could not be written, 2 a usage error found once the story loaded.
[[nodiscard]] int run(const RunOptions& options, const findings::Context& context);

}  // namespace plotweave::explore
