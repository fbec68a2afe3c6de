// Story files as text for the lint: read whole through the file-system seam,
// cut into lines exactly as the loader cuts them, and places within a line
// counted in characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/file_system.h"

namespace plotweave::lint {

// The whole file at `path`, or nothing when it cannot be opened or read.
[[nodiscard]] std::optional<std::string> read_whole_file(const loader::FileSystem& file_system,
                                                         std::string_view path);

// The same into `text`, whose storage is reused; false when the file cannot
// be opened or read.
[[nodiscard]] bool read_whole_file(const loader::FileSystem& file_system, std::string_view path,
                                   std::string& text);

// The lines of `text`: cut at every line feed, a carriage return right before
// it removed; a final line feed ends the last line and starts none.
[[nodiscard]] std::vector<std::string_view> split_lines(std::string_view text);
// The same into `lines`, whose storage is reused.
void split_lines(std::string_view text, std::vector<std::string_view>& lines);

// The 1-based column, in characters, of the first `character` in `line`; 0
// when it is not there. Bytes that are not UTF-8 count one column each.
[[nodiscard]] std::uint32_t column_of(std::string_view line, char32_t character);
// The 1-based column, in characters, of byte offset `offset` of `line`.
[[nodiscard]] std::uint32_t column_at(std::string_view line, std::size_t offset);

// Joins a directory's path and an entry's name as the walk does.
[[nodiscard]] std::string join_path(std::string_view directory, std::string_view name);

}  // namespace plotweave::lint
