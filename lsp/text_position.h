// Positions in a text as the protocol counts them: lines from 0, ended by a
// line feed, a carriage return or both together, and columns in UTF-16 code
// units, so that a character beyond the Basic Multilingual Plane counts two.
// The loader counts lines by line feeds alone; both are kept, so that a
// place the loader names and a position the editor sends meet at one byte of
// the text. Texts are UTF-8; bytes that are not count as one unit each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace plotweave::lsp {

// The UTF-16 units of `line[0, byte)`.
[[nodiscard]] std::uint32_t utf16_column(std::string_view line, std::size_t byte);

// The byte offset in `line` of UTF-16 column `column`: the start of the
// character the column falls in; nothing beyond the line's end.
[[nodiscard]] std::optional<std::size_t> byte_at_column(std::string_view line,
                                                        std::uint32_t column);

// One line and character of the protocol.
struct Position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// The starts of a text's lines.
class LineIndex {
 public:
  enum class Ends : std::uint8_t {
    Protocol,  // a line feed, a carriage return, or a carriage return and a line feed
    LineFeed,  // a line feed alone, as the loader reads (a carriage return stays in the line)
  };
  LineIndex() = default;
  LineIndex(std::string_view text, Ends ends);

  [[nodiscard]] std::size_t line_count() const { return starts_.size(); }
  // Where line `line` (from 0) begins in the text; the text's end beyond the last.
  [[nodiscard]] std::size_t start(std::size_t line) const;
  // Line `line` without its line end; empty beyond the last.
  [[nodiscard]] std::string_view line(std::size_t line) const;
  // The line that holds byte `offset` (a line end belongs to its line).
  [[nodiscard]] std::size_t line_of(std::size_t offset) const;

  // The protocol's position of byte `offset` (within the text, or its end).
  [[nodiscard]] Position position(std::size_t offset) const;
  // The byte of a position; nothing when the line or the character lies
  // beyond the text.
  [[nodiscard]] std::optional<std::size_t> offset(Position position) const;

 private:
  std::string_view text_;
  std::vector<std::uint32_t> starts_;  // texts are below 4 GiB (messages are far smaller)
  Ends ends_ = Ends::Protocol;
};

}  // namespace plotweave::lsp
