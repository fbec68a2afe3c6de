// One run of `plotweave lint`: lint the story, report in the chosen form, and
// say in the exit status whether it holds errors.
#pragma once

#include <optional>
#include <string>

#include "findings/command.h"
#include "findings/gates.h"
#include "lint/output.h"

namespace plotweave::lint {

struct RunOptions {
  std::string story_path;
  std::optional<std::string> aspect_path;
  Format format = Format::Text;
  bool warnings_as_errors = false;
  // The kinds of finding that fail the run with status 3 (--fail-on).
  findings::Gates gates;
};

// Exit statuses: 1 when the report holds an error (or a warning, with
// `warnings_as_errors`) or could not be written; otherwise 3 when it holds a
// finding of a kind the gates list, which a line on standard error names; 0
// otherwise.
[[nodiscard]] int run(const RunOptions& options, const findings::Context& context);

}  // namespace plotweave::lint
