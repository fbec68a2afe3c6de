// UTF-8 validation (the hot path: every line of every file): ASCII and
// two-byte sequences taken 16 bytes at a time, every other sequence checked
// by ICU's U8_NEXT; and decoding by it.
#include "support/utf8.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plotweave::support {

namespace {

// The length of the well-formed sequence starting at bytes[pos], or 0. At
// most four bytes are looked at, so offsets stay within ICU's 32 bits.
std::size_t sequence_length(const unsigned char* bytes, std::size_t pos, std::size_t size) {
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(4, size - pos));
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(bytes + pos, i, length, c);
  return c < 0 ? 0 : static_cast<std::size_t>(i);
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
    const std::size_t length = sequence_length(bytes, pos, size);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

char32_t next_character(std::string_view text, std::size_t& pos) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(4, text.size() - pos));
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT_OR_FFFD(bytes + pos, i, length, c);
  pos += static_cast<std::size_t>(i);
  return static_cast<char32_t>(c);
}

}  // namespace plotweave::support
