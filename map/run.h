// One run of `plotweave map`: load the story and resolve its goals, explore
// it while its graph is built, and write the map as HTML or DOT.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "findings/command.h"
#include "map/map.h"

namespace plotweave::map {

struct RunOptions {
  findings::StoryRequest story;
  std::string output;  // a file, or empty or "-" for standard output
  Format format = Format::Html;
  std::size_t max_events = kDefaultMaxEvents;
  std::optional<findings::TypedCount> max_states;  // explore's default when not given
};

// Exit statuses: 0 written, 1 the story did not load or the map could not be
// written, 2 a usage error found once the story loaded.
[[nodiscard]] int run(const RunOptions& options, const findings::Context& context);

}  // namespace plotweave::map
