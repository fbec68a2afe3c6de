// White space as the text syntax understands it: the characters with the
// Unicode White_Space property, and trimming of UTF-8 text by them.
#pragma once

#include <cstddef>
#include <string_view>

namespace plotweave::syntax {

// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000.
[[nodiscard]] bool is_white_space(char32_t c);

namespace detail {

// Ends whose white space is not all ASCII: the part of `text` from its first
// character that is not white space, or up to its last one.
[[nodiscard]] std::string_view trim_front_slow(std::string_view text);
[[nodiscard]] std::string_view trim_back_slow(std::string_view text);

[[nodiscard]] constexpr bool is_ascii_white_space(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace detail

// The text without white space at either end. The text must be valid UTF-8;
// on text that is not, the result is still a part of the text, and a broken
// sequence at either end counts as not white space. Inline because the
// expression parser trims every condition text, and nearly all of them end in
// ASCII on both sides.
[[nodiscard]] inline std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && detail::is_ascii_white_space(static_cast<unsigned char>(text[begin]))) {
    ++begin;
  }
  if (begin < end && static_cast<unsigned char>(text[begin]) >= 0x80) [[unlikely]] {
    return detail::trim_back_slow(detail::trim_front_slow(text.substr(begin)));
  }
  while (end > begin && detail::is_ascii_white_space(static_cast<unsigned char>(text[end - 1]))) {
    --end;
  }
  if (end > begin && static_cast<unsigned char>(text[end - 1]) >= 0x80) [[unlikely]] {
    return detail::trim_back_slow(text.substr(begin, end - begin));
  }
  return text.substr(begin, end - begin);
}

}  // namespace plotweave::syntax
