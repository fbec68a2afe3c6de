// One run of `plotweave diff`: load both versions of the story, explore each
// with the same goals, endings, engines and budgets, compare them by name,
// report in the chosen format, and say in the exit status whether the change
// brought in what the gates list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "explore/run.h"
#include "findings/command.h"
#include "findings/gates.h"

namespace plotweave::diff {

enum class Format : std::uint8_t { Text, Json, Sarif };

struct RunOptions {
  findings::StoryRequest old_story;  // its path and aspect file; goals are below
  findings::StoryRequest new_story;
  std::vector<std::string> goals;    // as typed, resolved in each version
  std::vector<std::string> endings;  // the same
  Format format = Format::Text;
  explore::SearchOptions search;
  // The kinds of finding whose coming in fails the run with status 3 (--fail-on).
  findings::Gates gates;
};

// Exit statuses: 0 compared (whatever changed), 1 a version did not load or
// the report could not be written, 2 a usage error found once the stories
// loaded (a goal or an ending that names nothing in either version or
// several events in one, a limit beyond the machine), 3 the change brought in
// a finding of a kind the gates list, which a line on standard error names.
[[nodiscard]] int run(const RunOptions& options, const findings::Context& context);

}  // namespace plotweave::diff
