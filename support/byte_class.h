// What each byte of a line is to the text syntax, in one table: the ASCII
// bytes that may stand in a name, white space, the delimiters of conditions
// and expressions, and the bytes from 0x80 on, which only names hold (every
// delimiter is ASCII).
#pragma once

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plotweave::support {

enum class ByteClass : std::uint8_t {
  Other,      // ASCII that is neither a name byte nor a delimiter ("!", tab is Space)
  Name,       // an ASCII letter or digit, "-" or "_"
  High,       // 0x80 and above: part of a character beyond ASCII
  Space,      // ASCII white space: space, and tab to carriage return
  Colon,      // ":" ends an aspect's name
  Semicolon,  // ";" separates the values of a condition
  Arrow,      // ">" separates a change's from and to
  And,        // "&"
  Or,         // "|"
  Open,       // "("
  Close,      // ")"
  Comment,    // "#" ends the expression
};

// Whether an ASCII byte may stand in a name: letters, digits, space, "-" and
// "_". The one definition of it; a name's characters beyond ASCII are the
// name rule's to judge.
[[nodiscard]] constexpr bool is_ascii_name_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' ||
         c == '-' || c == '_';
}

inline constexpr std::array<ByteClass, 256> kByteClasses = [] {
  std::array<ByteClass, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      table[byte] = ByteClass::High;
    } else if (byte == ' ' || (byte >= '\t' && byte <= '\r')) {
      table[byte] = ByteClass::Space;
    } else if (is_ascii_name_byte(byte)) {
      table[byte] = ByteClass::Name;
    }
  }
  table[':'] = ByteClass::Colon;
  table[';'] = ByteClass::Semicolon;
  table['>'] = ByteClass::Arrow;
  table['&'] = ByteClass::And;
  table['|'] = ByteClass::Or;
  table['('] = ByteClass::Open;
  table[')'] = ByteClass::Close;
  table['#'] = ByteClass::Comment;
  return table;
}();

[[nodiscard]] constexpr ByteClass byte_class(char c) {
  return kByteClasses[static_cast<unsigned char>(c)];
}

// Whether a byte of the class belongs to a name wherever it stands (Other,
// Name and High come first for this).
[[nodiscard]] constexpr bool is_name_content(ByteClass c) { return c <= ByteClass::High; }

// Sixty-four bytes of a line as bit masks, bit i for byte i: the delimiters
// (Colon to Comment) and the name bytes (Other, Name, High); the rest is
// white space.
struct ByteMasks {
  std::uint64_t delimiters = 0;
  std::uint64_t names = 0;
  friend bool operator==(const ByteMasks&, const ByteMasks&) = default;
};

// The masks of the first `size` (at most 64) of the 64 bytes at `bytes`, one
// byte at a time from the table; the bits from `size` on are clear.
[[nodiscard]] inline ByteMasks classify_scalar(const char* bytes, unsigned size = 64) {
  ByteMasks masks;
  for (unsigned i = 0; i < size; ++i) {
    const ByteClass c = byte_class(bytes[i]);
    if (is_name_content(c)) {
      masks.names |= std::uint64_t{1} << i;
    } else if (c != ByteClass::Space) {
      masks.delimiters |= std::uint64_t{1} << i;
    }
  }
  return masks;
}

// The same, sixteen bytes at a time where the processor has SSE2 (every
// x86-64 does), only as many as `size` needs; the scalar form elsewhere.
[[nodiscard]] inline ByteMasks classify(const char* bytes, unsigned size = 64) {
#if defined(__SSE2__)
  ByteMasks masks;
  const unsigned chunks = (size + 15) / 16;
  for (unsigned chunk = 0; chunk < chunks; ++chunk) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * chunk));
    const auto equal = [c](char x) { return _mm_cmpeq_epi8(c, _mm_set1_epi8(x)); };
    // "(" and ")" differ only in their lowest bit.
    const __m128i brackets = _mm_cmpeq_epi8(_mm_or_si128(c, _mm_set1_epi8(1)), _mm_set1_epi8(')'));
    const __m128i delimiters = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(equal(':'), equal(';')), _mm_or_si128(equal('>'), equal('&'))),
        _mm_or_si128(_mm_or_si128(equal('|'), equal('#')), brackets));
    // Signed comparisons: bytes from 0x80 on are negative, in no range.
    const __m128i controls = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('\t' - 1)),
                                           _mm_cmplt_epi8(c, _mm_set1_epi8('\r' + 1)));
    const __m128i space = _mm_or_si128(equal(' '), controls);
    const unsigned shift = 16 * chunk;
    const auto bits = [](__m128i set) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(set)));
    };
    masks.delimiters |= bits(delimiters) << shift;
    masks.names |= (~bits(_mm_or_si128(delimiters, space)) & 0xFFFFU) << shift;
  }
  if (size < 64) {
    const std::uint64_t in_size = (std::uint64_t{1} << size) - 1;
    masks.delimiters &= in_size;
    masks.names &= in_size;
  }
  return masks;
#else
  return classify_scalar(bytes, size);
#endif
}

}  // namespace plotweave::support
