// The errors of the recovering load as diagnostics: each with its code, its
// place, the loader's own text and a hint to fix it.
#pragma once

#include <string_view>

#include "lint/lint.h"
#include "loader/load_diagnostic.h"

namespace plotweave::lint {

// The hints look at the error's line as the load read it (its line_text).
[[nodiscard]] Diagnostic error_diagnostic(const loader::LoadDiagnostic& error);

// The hint for a character that a name cannot hold, found at `column` of
// `line`; `in_header` when the name is a header's.
[[nodiscard]] std::string character_hint(char32_t character, std::string_view line,
                                         std::uint32_t line_number, std::uint32_t column,
                                         bool in_header);

}  // namespace plotweave::lint
