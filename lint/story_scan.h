// The lint's own reading of the story's text: it walks the story path as the
// loader does and reads every definition file and the aspect file again,
// with the syntax library's header reader and expression parser, to find
// what loads but is probably not what the author meant.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lint/lint.h"
#include "loader/file_system.h"

namespace plotweave::lint {

struct ScanResult {
  std::vector<Diagnostic> warnings;  // in the order found
  std::uint64_t definition_files = 0;
  bool story_is_other_file = false;  // the story path is a file the walk passes over
};

// Every warning but the empty story's.
[[nodiscard]] ScanResult scan_story(const loader::FileSystem& file_system,
                                    std::string_view story_path,
                                    std::optional<std::string_view> aspect_path);

// Whether two names are within one edit (a character added, dropped, changed,
// or two neighbours swapped) of each other, compared by code point.
[[nodiscard]] bool within_one_edit(std::u32string_view a, std::u32string_view b);

}  // namespace plotweave::lint
