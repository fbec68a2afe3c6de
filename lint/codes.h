// The lint's codes: its rows of the one catalogue of findings
// (findings/catalogue.h), the loader's errors one code per kind, and the
// lint's own warnings.
#pragma once

#include <span>

#include "findings/catalogue.h"

namespace plotweave::lint {

using CodeId = findings::Kind;
using Code = findings::KindInfo;
using findings::Severity;

// The lint's codes, errors first, in the order of CodeId.
[[nodiscard]] std::span<const Code> all_codes();
[[nodiscard]] inline const Code& code(CodeId id) { return findings::info(id); }

}  // namespace plotweave::lint
