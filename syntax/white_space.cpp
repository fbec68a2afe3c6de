// The Unicode White_Space set and trimming of UTF-8 text by it, for the ends
// that the inline ASCII path in the header hands over.
#include "syntax/white_space.h"

#include <cstddef>
#include <cstdint>

#include "support/utf8.h"

namespace plotweave::syntax {

bool is_white_space(char32_t c) {
  if (c < 0x80) return detail::is_ascii_white_space(static_cast<unsigned char>(c));
  switch (c) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace detail {

std::string_view trim_front_slow(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    // A broken sequence decodes as U+FFFD, which is no white space.
    if (!is_white_space(support::next_character(text, next))) break;
    begin = next;
  }
  return text.substr(begin);
}

std::string_view trim_back_slow(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Back over continuation bytes to the start of the last character: every
    // white space character is at most three bytes long.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 3 &&
           (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U) {
      --start;
    }
    const std::ptrdiff_t length = support::sequence_at(text, start);
    if (length < 0 || start + static_cast<std::size_t>(length) != end) break;
    std::size_t at = start;
    if (!is_white_space(support::next_character(text, at))) break;
    end = start;
  }
  return text.substr(0, end);
}

}  // namespace detail

}  // namespace plotweave::syntax
