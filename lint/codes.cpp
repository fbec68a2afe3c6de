// The lint's part of the catalogue.
#include "lint/codes.h"

#include <algorithm>

namespace plotweave::lint {

std::span<const Code> all_codes() {
  const std::span<const Code> kinds = findings::all_kinds();
  // The lint's kinds come first in the catalogue.
  const auto end = std::find_if(kinds.begin(), kinds.end(),
                                [](const Code& each) { return each.tool != findings::Tool::Lint; });
  return kinds.first(static_cast<std::size_t>(end - kinds.begin()));
}

}  // namespace plotweave::lint
