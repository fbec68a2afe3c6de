// UTF-16 columns over UTF-8 text, and the lines of a text.
#include "lsp/text_position.h"

#include <algorithm>

#include "support/utf8.h"

namespace plotweave::lsp {

namespace {

// The length of the UTF-8 sequence that starts at `pos`, and in `units` the
// UTF-16 units of its character; a broken sequence is one U+FFFD, one unit,
// as support::sequence_at cuts it.
std::size_t sequence_at(std::string_view text, std::size_t pos, std::uint32_t& units) {
  // A negative length marks a broken sequence and its size is the bytes to step over: -2 moves two
  // bytes on and counts one unit.
  const std::ptrdiff_t n = support::sequence_at(text, pos);
  units = n == 4 ? 2 : 1;
  return static_cast<std::size_t>(n < 0 ? -n : n);
}

}  // namespace

// A byte inside a character counts that character whole, and one past the end gives the line's
// full width. With a one-byte letter before a four-byte character, byte 5 is column 3.
std::uint32_t utf16_column(std::string_view line, std::size_t byte) {
  std::uint32_t column = 0;
  for (std::size_t pos = 0; pos < line.size() && pos < byte;) {
    std::uint32_t units = 1;
    pos += sequence_at(line, pos, units);
    column += units;
  }
  return column;
}

std::optional<std::size_t> byte_at_column(std::string_view line, std::uint32_t column) {
  std::uint32_t at = 0;
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::uint32_t units = 1;
    const std::size_t n = sequence_at(line, pos, units);
    // A column between the two units of a character falls back to its first byte: after a one-byte
    // letter, column 2 inside a four-byte character gives byte 1.
    if (at + units > column) return pos;
    at += units;
    pos += n;
  }
  if (at == column) return line.size();
  return std::nullopt;
}

LineIndex::LineIndex(std::string_view text, Ends ends) : text_(text), ends_(ends) {
  // There is always a first line, even in an empty text, and a text that ends in a line end has an
  // empty last line.
  starts_.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      starts_.push_back(static_cast<std::uint32_t>(i + 1));
    } else if (c == '\r' && ends == Ends::Protocol) {
      // Steps over the "\n" of a "\r\n" so that the pair ends one line, not two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      starts_.push_back(static_cast<std::uint32_t>(i + 1));
    }
  }
}

std::size_t LineIndex::start(std::size_t line) const {
  return line < starts_.size() ? starts_[line] : text_.size();
}

std::string_view LineIndex::line(std::size_t line) const {
  if (line >= starts_.size()) return {};
  const std::size_t begin = starts_[line];
  std::size_t end = line + 1 < starts_.size() ? starts_[line + 1] : text_.size();
  // The last line has no line end to cut; counted by line feeds, a "\r" at the very end of the
  // text stays in it.
  if (line + 1 < starts_.size()) {
    // Without its line end: "\n", "\r\n", or (by the protocol's count) "\r".
    if (end > begin && text_[end - 1] == '\n') --end;
    if (end > begin && text_[end - 1] == '\r' &&
        (ends_ == Ends::Protocol || end + 1 == starts_[line + 1])) {
      --end;
    }
  }
  return text_.substr(begin, end - begin);
}

std::size_t LineIndex::line_of(std::size_t offset) const {
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<std::size_t>(after - starts_.begin()) - 1;
}

Position LineIndex::position(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  const std::size_t line = line_of(offset);
  const std::string_view text = this->line(line);
  return Position{static_cast<std::uint32_t>(line), utf16_column(text, offset - starts_[line])};
}

std::optional<std::size_t> LineIndex::offset(Position position) const {
  if (position.line >= starts_.size()) return std::nullopt;
  const auto byte = byte_at_column(line(position.line), position.character);
  if (!byte) return std::nullopt;
  return starts_[position.line] + *byte;
}

}  // namespace plotweave::lsp
