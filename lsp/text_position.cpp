// UTF-16 columns over UTF-8 text, and the lines of a text.
#include "lsp/text_position.h"

namespace plotweave::lsp {

namespace {

// The length of the UTF-8 sequence that starts with `lead`, or 1 for a byte
// that starts none; `units` the UTF-16 units of the character.
std::size_t sequence_length(unsigned char lead, std::uint32_t& units) {
  units = 1;
  if (lead < 0xC2) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) {
    units = 2;
    return 4;
  }
  return 1;
}

// How far the sequence at `pos` really reaches: a truncated or broken one
// counts as its first byte alone.
std::size_t checked_length(std::string_view text, std::size_t pos, std::uint32_t& units) {
  const std::size_t n = sequence_length(static_cast<unsigned char>(text[pos]), units);
  if (pos + n > text.size()) {
    units = 1;
    return 1;
  }
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(text[pos + k]) & 0xC0U) != 0x80U) {
      units = 1;
      return 1;
    }
  }
  return n;
}

}  // namespace

std::uint32_t utf16_column(std::string_view line, std::size_t byte) {
  std::uint32_t column = 0;
  std::size_t pos = 0;
  while (pos < line.size() && pos < byte) {
    std::uint32_t units = 1;
    pos += checked_length(line, pos, units);
    column += units;
  }
  return column;
}

std::size_t byte_offset(std::string_view line, std::uint32_t column) {
  std::uint32_t at = 0;
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::uint32_t units = 1;
    const std::size_t n = checked_length(line, pos, units);
    if (at + units > column) return pos;
    at += units;
    pos += n;
  }
  return line.size();
}

LineIndex::LineIndex(std::string_view text) : text_(text) {
  starts_.push_back(0);
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
    starts_.push_back(i + 1);
  }
}

std::string_view LineIndex::line(std::size_t line) const {
  if (line >= starts_.size()) return {};
  const std::size_t begin = starts_[line];
  std::size_t end = line + 1 < starts_.size() ? starts_[line + 1] - 1 : text_.size();
  if (line + 1 < starts_.size() && end > begin && text_[end - 1] == '\r') --end;
  return text_.substr(begin, end - begin);
}

}  // namespace plotweave::lsp
