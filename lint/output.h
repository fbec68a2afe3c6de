// A lint report written out: as text for people (compiler form, then the
// hint), as JSON, or as SARIF 2.1.0.
#pragma once

#include <cstdint>
#include <string_view>

#include "lint/lint.h"
#include "support/output_buffer.h"

namespace plotweave::lint {

enum class Format : std::uint8_t { Text, Json, Sarif };

// Writes `report` to `out`. `story_path` is the story path as given: SARIF
// gives locations relative to it.
void write_report(const LintReport& report, Format format, std::string_view story_path,
                  support::OutputBuffer& out);

// The exit status: 1 when the report holds an error, or a warning and
// `warnings_as_errors`; 0 otherwise.
[[nodiscard]] int exit_status(const LintReport& report, bool warnings_as_errors);

}  // namespace plotweave::lint
