// The Unicode White_Space set and trimming of UTF-8 text by it, for the ends
// that the inline ASCII path in the header hands over.
#include "syntax/white_space.h"

#include <cstddef>
#include <cstdint>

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

namespace {

// Every white space character outside ASCII is two or three bytes long.
constexpr std::size_t kMaxWhiteSpaceBytes = 3;

[[nodiscard]] bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of the well-formed two- or three-byte sequence `s` of
// `length` bytes, or 0 if it is anything else, an overlong form included (0 is
// not white space, so a broken sequence is never trimmed).
[[nodiscard]] char32_t decode(const unsigned char* s, std::size_t length) {
  if (length == 2 && s[0] >= 0xC2 && s[0] <= 0xDF && is_continuation(s[1])) {
    return (char32_t{s[0]} & 0x1F) << 6 | (char32_t{s[1]} & 0x3F);
  }
  if (length == 3 && (s[0] & 0xF0) == 0xE0 && is_continuation(s[1]) && is_continuation(s[2])) {
    const char32_t c =
        (char32_t{s[0]} & 0x0F) << 12 | (char32_t{s[1]} & 0x3F) << 6 | (char32_t{s[2]} & 0x3F);
    return c >= 0x800 ? c : 0;
  }
  return 0;
}

// The length of the sequence that the lead byte announces (1 for ASCII and
// for bytes that cannot start a sequence).
[[nodiscard]] std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC0 && lead < 0xE0) return 2;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xF0) return 4;
  return 1;
}

[[nodiscard]] const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

namespace detail {

std::string_view trim_front_slow(std::string_view text) {
  const unsigned char* s = bytes(text);
  std::size_t begin = 0;
  while (begin < text.size()) {
    const unsigned char lead = s[begin];
    if (lead < 0x80) {
      if (!is_ascii_white_space(lead)) break;
      ++begin;
      continue;
    }
    const std::size_t length = sequence_length(lead);
    if (length > kMaxWhiteSpaceBytes || length > text.size() - begin) break;
    if (!is_white_space(decode(s + begin, length))) break;
    begin += length;
  }
  return text.substr(begin);
}

std::string_view trim_back_slow(std::string_view text) {
  const unsigned char* s = bytes(text);
  std::size_t end = text.size();
  while (end > 0) {
    const unsigned char last = s[end - 1];
    if (last < 0x80) {
      if (!is_ascii_white_space(last)) break;
      --end;
      continue;
    }
    // Step back over continuation bytes to the start of the last character.
    std::size_t start = end - 1;
    while (start > 0 && end - start < kMaxWhiteSpaceBytes && is_continuation(s[start])) --start;
    const std::size_t length = end - start;
    if (sequence_length(s[start]) != length) break;
    if (!is_white_space(decode(s + start, length))) break;
    end = start;
  }
  return text.substr(0, end);
}

}  // namespace detail

}  // namespace plotweave::syntax
