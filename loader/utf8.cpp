// UTF-8 validation and decoding by hand (the hot path: every line of every
// file).
#include "loader/utf8.h"

#include <cstdint>
#include <cstring>

namespace plotweave::loader {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// The length of the well-formed sequence starting at bytes[pos], or 0.
// Follows the table of well-formed byte sequences of the Unicode standard.
std::size_t sequence_length(const unsigned char* bytes, std::size_t pos, std::size_t size) {
  const unsigned char lead = bytes[pos];
  const auto continuation = [&](std::size_t i, unsigned char low, unsigned char high) {
    return pos + i < size && bytes[pos + i] >= low && bytes[pos + i] <= high;
  };
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2, 0x80, 0xBF) && continuation(3, 0x80, 0xBF)
               ? 4
               : 0;
  }
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t pos = 0;
  while (pos < size) {
    // Skip ASCII a word at a time: most story text is ASCII.
    while (pos + 8 <= size) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + pos, sizeof word);
      if ((word & kHighBits) != 0) break;
      pos += 8;
    }
    while (pos < size && bytes[pos] < 0x80) ++pos;
    if (pos == size) break;
    const std::size_t length = sequence_length(bytes, pos, size);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

char32_t next_character(std::string_view text, std::size_t& pos) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char lead = bytes[pos];
  std::size_t length = 1;
  char32_t c = lead;
  if (lead >= 0xF0) {
    length = 4;
    c = lead & 0x07U;
  } else if (lead >= 0xE0) {
    length = 3;
    c = lead & 0x0FU;
  } else if (lead >= 0xC0) {
    length = 2;
    c = lead & 0x1FU;
  }
  for (std::size_t i = 1; i < length && pos + i < text.size(); ++i) {
    c = (c << 6U) | (bytes[pos + i] & 0x3FU);
  }
  pos += length;
  return c;
}

}  // namespace plotweave::loader
