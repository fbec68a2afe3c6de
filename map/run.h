// One run of `plotweave map`: load the story and resolve its goals, explore
// it as `plotweave explore` does, draw it, and say how it went in the exit
// status.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "explore/explore.h"
#include "explore/run.h"
#include "findings/command.h"
#include "map/map.h"

namespace plotweave::map {

struct RunOptions {
  findings::StoryRequest story;
  Format format = Format::Html;
  std::string output;  // the file to write; empty or "-" for standard output
  std::size_t max_events = kDefaultMaxEvents;
  // The engines and their budgets, as `plotweave explore` takes them, with
  // its defaults: the map's colours are explore's answers.
  explore::SearchOptions search;
};

// Exit statuses: 0 the map was written, 1 the story did not load, the output
// could not be written or Graphviz failed, 2 a usage error found once the
// story loaded (a goal that names nothing, a limit beyond the machine).
[[nodiscard]] int run(const RunOptions& options, const findings::Context& context);

}  // namespace plotweave::map
