// UTF-8 validation (the hot path: every line of every file): ASCII and
// two-byte sequences taken 16 bytes at a time, every other sequence checked
// by the table of well-formed sequences; decoding and columns by the same.
#include "support/utf8.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plotweave::support {

namespace {

std::uint32_t narrow_column(std::uint64_t column) {
  return column > 0xFFFFFFFFU ? 0xFFFFFFFFU : static_cast<std::uint32_t>(column);
}

}  // namespace

bool is_valid_utf8(std::string_view text, bool padded) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t pos = 0;
  while (pos < size) {
    // Skip ASCII 16 or 8 bytes at a time: most story text is ASCII, and
    // even text in other scripts has runs of it (spaces, signs, digits).
#if defined(__SSE2__)
    if (pos + 16 <= size || padded) {
      // The bytes of the chunk that belong to the text.
      const auto n = static_cast<unsigned>(std::min<std::size_t>(16, size - pos));
      const unsigned keep = (1U << n) - 1;
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos));
      const auto mask = [keep](__m128i set) {
        return static_cast<unsigned>(_mm_movemask_epi8(set)) & keep;
      };
      const unsigned high = mask(chunk);
      if (high == 0) {
        pos += n;
        continue;
      }
      // A chunk of ASCII and two-byte sequences only (Latin, Greek,
      // Cyrillic and more) is taken whole: each lead byte C2 to DF followed
      // by one continuation byte 80 to BF, and every continuation byte
      // after such a lead. Signed comparisons: bytes from 0x80 on are
      // negative. A lead in the chunk's last byte is left for the next one.
      const unsigned leads =
          mask(_mm_and_si128(_mm_cmpgt_epi8(chunk, _mm_set1_epi8(static_cast<char>(0xC1))),
                             _mm_cmplt_epi8(chunk, _mm_set1_epi8(static_cast<char>(0xE0)))));
      const unsigned continuations =
          mask(_mm_cmplt_epi8(chunk, _mm_set1_epi8(static_cast<char>(0xC0))));
      const unsigned whole_leads = leads & (keep >> 1U);
      const unsigned taken = whole_leads == leads ? n : n - 1;
      if ((leads | continuations) == high && whole_leads << 1U == continuations && taken > 0) {
        pos += taken;
        continue;
      }
      pos += static_cast<unsigned>(std::countr_zero(high));
    }
#else
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    while (pos + 8 <= size) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + pos, sizeof word);
      if ((word & kHighBits) != 0) break;
      pos += 8;
    }
#endif
    while (pos < size && bytes[pos] < 0x80) ++pos;
    if (pos == size) break;
    // Two-byte sequences first: the letters of the Latin, Greek and Cyrillic
    // scripts beyond ASCII.
    const unsigned char lead = bytes[pos];
    if (lead >= 0xC2 && lead <= 0xDF && pos + 1 < size && (bytes[pos + 1] & 0xC0U) == 0x80U) {
      pos += 2;
      continue;
    }
    const std::ptrdiff_t length = sequence_at(text, pos);
    if (length < 0) return false;
    pos += static_cast<std::size_t>(length);
  }
  return true;
}

std::ptrdiff_t sequence_at(std::string_view text, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The range of the second byte; every later one is 80 to BF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (pos + i >= text.size() || at(i) < low || at(i) > high) {
      return -static_cast<std::ptrdiff_t>(i);
    }
    low = 0x80;
    high = 0xBF;
  }
  return static_cast<std::ptrdiff_t>(length);
}

char32_t next_character(std::string_view text, std::size_t& pos) {
  const std::ptrdiff_t length = sequence_at(text, pos);
  if (length < 0) {
    pos += static_cast<std::size_t>(-length);
    return U'\uFFFD';
  }
  const auto byte = [&](std::size_t i) {
    return char32_t{static_cast<unsigned char>(text[pos + i])};
  };
  char32_t c = 0;
  switch (length) {
    case 1:
      c = byte(0);
      break;
    case 2:
      c = (byte(0) & 0x1FU) << 6U | (byte(1) & 0x3FU);
      break;
    case 3:
      c = (byte(0) & 0x0FU) << 12U | (byte(1) & 0x3FU) << 6U | (byte(2) & 0x3FU);
      break;
    default:
      c = (byte(0) & 0x07U) << 18U | (byte(1) & 0x3FU) << 12U | (byte(2) & 0x3FU) << 6U |
          (byte(3) & 0x3FU);
      break;
  }
  pos += static_cast<std::size_t>(length);
  return c;
}

std::string encode_utf8(char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0U | (c >> 6U));
    out += static_cast<char>(0x80U | (c & 0x3FU));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0U | (c >> 12U));
    out += static_cast<char>(0x80U | ((c >> 6U) & 0x3FU));
    out += static_cast<char>(0x80U | (c & 0x3FU));
  } else {
    out += static_cast<char>(0xF0U | (c >> 18U));
    out += static_cast<char>(0x80U | ((c >> 12U) & 0x3FU));
    out += static_cast<char>(0x80U | ((c >> 6U) & 0x3FU));
    out += static_cast<char>(0x80U | (c & 0x3FU));
  }
  return out;
}

std::uint32_t ColumnCounter::at(std::size_t byte) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line_.data());
  for (;;) {
    // Runs of ASCII, a column a byte, eight bytes at a time.
    const std::size_t end = std::min(byte, line_.size());
    const std::size_t run_start = pos_;
    while (pos_ + 8 <= end) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + pos_, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
      pos_ += 8;
    }
    while (pos_ < end && bytes[pos_] < 0x80) ++pos_;
    column_ += pos_ - run_start;
    if (pos_ >= line_.size()) break;
    const std::ptrdiff_t length = sequence_at(line_, pos_);
    const std::size_t next = pos_ + static_cast<std::size_t>(length < 0 ? -length : length);
    if (next > byte) break;
    pos_ = next;
    ++column_;
  }
  return narrow_column(column_);
}

std::uint32_t column_at(std::string_view line, std::size_t byte) {
  return ColumnCounter(line).at(byte);
}

std::uint32_t column_of(std::string_view line, char32_t character) {
  if (character != U'\uFFFD' && character <= 0x10FFFF &&
      (character < 0xD800 || character > 0xDFFF)) {
    // A whole sequence starts a character wherever it stands: a lead byte is
    // never part of the sequence before it.
    const std::string encoded = encode_utf8(character);
    const std::size_t at = line.find(encoded);
    return at == std::string_view::npos ? 0 : column_at(line, at);
  }
  std::uint64_t column = 1;
  std::size_t pos = 0;
  while (pos < line.size()) {
    if (next_character(line, pos) == character) return narrow_column(column);
    ++column;
  }
  return 0;
}

std::size_t byte_of_column(std::string_view line, std::uint32_t column) {
  std::size_t pos = 0;
  for (std::uint32_t c = 1; c < column && pos < line.size(); ++c) {
    static_cast<void>(next_character(line, pos));
  }
  return pos;
}

}  // namespace plotweave::support
