// A lint report written out: as text for people (compiler form, then the
// hint), as JSON, or as SARIF 2.1.0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "findings/gates.h"
#include "lint/lint.h"
#include "support/output_buffer.h"
#include "support/version.h"

namespace plotweave::lint {

enum class Format : std::uint8_t { Text, Json, Sarif };

// The version of the JSON contract (docs/man/plotweave-lint.1): raised when a
// member changes meaning or goes away, not when one is added.
inline constexpr std::uint64_t kJsonVersion = 1;
// The version the SARIF log gives for the tool.
using support::kVersion;

struct ReportOptions {
  Format format = Format::Text;
  // The story path as given: SARIF gives locations relative to it.
  std::string_view story_path;
  // The kinds that fail the run (--fail-on): their findings are errors.
  findings::Gates gates = {};
  // The absolute URI of the story's root, for SARIF.
  std::optional<std::string> root_uri = std::nullopt;
};

// Writes `report` to `out`.
void write_report(const LintReport& report, const ReportOptions& options,
                  support::OutputBuffer& out);

// The exit status: 1 when the report holds an error, or a warning and
// `warnings_as_errors`; 0 otherwise.
[[nodiscard]] int exit_status(const LintReport& report, bool warnings_as_errors);

}  // namespace plotweave::lint
