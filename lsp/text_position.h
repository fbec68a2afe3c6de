// Positions in a text as the protocol counts them: lines from 0, and columns
// in UTF-16 code units, so that a character beyond the Basic Multilingual
// Plane counts two. Texts are UTF-8; bytes that are not count as one unit each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace plotweave::lsp {

// The UTF-16 units of `line[0, byte)`.
[[nodiscard]] std::uint32_t utf16_column(std::string_view line, std::size_t byte);

// The byte offset in `line` of UTF-16 column `column`: the start of the
// character the column falls in, the line's size beyond its end.
[[nodiscard]] std::size_t byte_offset(std::string_view line, std::uint32_t column);

// The starts of a text's lines, split at line feeds ("\r\n" ends a line too:
// the carriage return belongs to no line's text).
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);
  [[nodiscard]] std::size_t line_count() const { return starts_.size(); }
  // Line `line` (from 0) without its line end; empty beyond the last.
  [[nodiscard]] std::string_view line(std::size_t line) const;

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
};

}  // namespace plotweave::lsp
