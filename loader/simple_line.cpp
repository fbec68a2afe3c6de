// The common line's shape: a line of up to 64 bytes is classified into bit
// masks, 16 bytes at a time, and its conditions are cut from the masks
// without a branch per byte; a longer line is walked byte by byte.
#include "loader/simple_line.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "syntax/white_space.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plotweave::loader {

namespace {

// What each byte is to the common shape.
// Bytes from 0x80 on are High: parts of characters that are not ASCII, which
// names may hold, and which no delimiter is.
enum class Byte : std::uint8_t { Other, Name, High, Space, Colon, Semicolon, Arrow, And, Comment };

constexpr std::array<Byte, 256> kBytes = [] {
  std::array<Byte, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const bool name = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      c == '-' || c == '_';
    table[c] = name ? Byte::Name : c >= 0x80 ? Byte::High : Byte::Other;
  }
  table[' '] = Byte::Space;
  table[':'] = Byte::Colon;
  table[';'] = Byte::Semicolon;
  table['>'] = Byte::Arrow;
  table['&'] = Byte::And;
  table['#'] = Byte::Comment;
  return table;
}();

// One bit per byte of a line of at most 64 bytes, for each kind of byte.
struct Masks {
  std::uint64_t name = 0;  // ASCII name bytes only
  std::uint64_t high = 0;
  std::uint64_t space = 0;
  std::uint64_t colon = 0;
  std::uint64_t semicolon = 0;
  std::uint64_t arrow = 0;
  std::uint64_t ampersand = 0;
  std::uint64_t comment = 0;
};

// The first `size` bytes (at most 64) of `bytes`, which holds 64 readable
// bytes; the masks may have bits beyond `size` set.
Masks classify(const char* bytes, unsigned size) {
  Masks m;
#if defined(__SSE2__)
  const unsigned chunks = (size + 15) / 16;
  for (unsigned chunk = 0; chunk < chunks; ++chunk) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * chunk));
    const auto bits = [](__m128i set) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(set)));
    };
    const auto equal = [&](char x) { return _mm_cmpeq_epi8(c, _mm_set1_epi8(x)); };
    // Signed comparisons: bytes from 0x80 on are negative and in no range.
    const auto within = [](__m128i v, char low, char high) {
      return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(low - 1))),
                           _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(high + 1))));
    };
    // Setting bit 5 maps exactly the letters of both cases onto a to z.
    const __m128i letter = within(_mm_or_si128(c, _mm_set1_epi8(0x20)), 'a', 'z');
    const __m128i name = _mm_or_si128(_mm_or_si128(letter, within(c, '0', '9')),
                                      _mm_or_si128(equal('-'), equal('_')));
    const unsigned shift = 16 * chunk;
    m.name |= bits(name) << shift;
    m.high |= bits(c) << shift;
    m.space |= bits(equal(' ')) << shift;
    m.colon |= bits(equal(':')) << shift;
    m.semicolon |= bits(equal(';')) << shift;
    m.arrow |= bits(equal('>')) << shift;
    m.ampersand |= bits(equal('&')) << shift;
    m.comment |= bits(equal('#')) << shift;
  }
#else
  for (unsigned i = 0; i < size; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    switch (kBytes[static_cast<unsigned char>(bytes[i])]) {
      case Byte::Name: m.name |= bit; break;
      case Byte::High: m.high |= bit; break;
      case Byte::Space: m.space |= bit; break;
      case Byte::Colon: m.colon |= bit; break;
      case Byte::Semicolon: m.semicolon |= bit; break;
      case Byte::Arrow: m.arrow |= bit; break;
      case Byte::And: m.ampersand |= bit; break;
      case Byte::Comment: m.comment |= bit; break;
      case Byte::Other: break;
    }
  }
#endif
  return m;
}

// The bits of positions [begin, end), 0 <= begin, end <= 64.
std::uint64_t bits(unsigned begin, unsigned end) {
  const auto below = [](unsigned n) {
    return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  };
  return below(end) & ~below(begin);
}

bool at_most_one(std::uint64_t mask) { return (mask & (mask - 1)) == 0; }

// The name of bytes [first, last) of the line, which holds a character
// above ASCII at one of its ends, trimmed as the condition reader trims
// names: that character may be white space.
[[gnu::noinline]] LineSpan trimmed_above_ascii(std::string_view line, std::uint32_t first,
                                              std::uint32_t last) {
  const std::string_view name = syntax::trim(line.substr(first, last - first));
  const auto begin = static_cast<std::uint32_t>(name.data() - line.data());
  return LineSpan{begin, begin + static_cast<std::uint32_t>(name.size())};
}

// Whether `byte` may begin a character of white space above ASCII: U+0085
// and U+00A0 are C2 85 and C2 A0, the others three bytes from E1, E2 or E3.
constexpr bool may_begin_white_space(unsigned char byte) {
  return byte == 0xC2 || (byte >= 0xE1 && byte <= 0xE3);
}

// The name of bytes [first, last) of the line, which begin and end with a
// byte that is not a space. Trimmed further only if it begins or ends with
// what may be white space above ASCII (whatever the bytes, trimming leaves
// any other name as it is).
inline LineSpan trimmed(std::string_view line, std::uint32_t first, std::uint32_t last) {
  const auto byte = [line](std::uint32_t at) { return static_cast<unsigned char>(line[at]); };
  if ((byte(first) | byte(last - 1)) < 0x80) [[likely]] return LineSpan{first, last};
  const std::uint32_t size = last - first;
  const bool front = may_begin_white_space(byte(first));
  const bool back = byte(last - 1) >= 0x80 && ((size >= 2 && byte(last - 2) == 0xC2) ||
                                               (size >= 3 && may_begin_white_space(byte(last - 3))));
  if (!front && !back) return LineSpan{first, last};
  return trimmed_above_ascii(line, first, last);
}

// Sets the number of values on the first leaf of the condition whose leaves
// are out[first] onwards.
void count_values(std::vector<SimpleCondition>& out, std::size_t first) {
  for (std::size_t i = first + 1; i < out.size(); ++i) out[i].values = 0;
  out[first].values = static_cast<std::uint32_t>(out.size() - first);
}

// `bytes` holds the line's bytes and more, 64 readable in all.
bool scan_short(std::string_view line, const char* bytes, std::vector<SimpleCondition>& out) {
  const auto size = static_cast<unsigned>(line.size());
  const Masks m = classify(bytes, size);
  const std::uint64_t in_line = bits(0, size);
  // The expression ends at the first number sign.
  const std::uint64_t comments = m.comment & in_line;
  const unsigned end = comments != 0 ? static_cast<unsigned>(std::countr_zero(comments)) : size;
  const std::uint64_t used = bits(0, end);
  const std::uint64_t names = m.name | m.high;
  if ((~(names | m.space | m.colon | m.semicolon | m.arrow | m.ampersand) & used) != 0) {
    return false;
  }

  // A name runs from its first to its last byte that is not a space.
  const auto name = [&](unsigned from, unsigned to) {
    const std::uint64_t letters = names & bits(from, to);
    if (letters == 0) return LineSpan{from, from};
    return trimmed(line, static_cast<std::uint32_t>(std::countr_zero(letters)),
                   static_cast<std::uint32_t>(64 - std::countl_zero(letters)));
  };
  unsigned begin = 0;
  for (;;) {
    const std::uint64_t later_ampersands = m.ampersand & used & ~bits(0, begin);
    const unsigned stop =
        later_ampersands != 0 ? static_cast<unsigned>(std::countr_zero(later_ampersands)) : end;
    const std::uint64_t condition = bits(begin, stop);
    // Exactly one colon, and no semicolon or greater-than sign before it.
    const std::uint64_t colons = m.colon & condition;
    if (colons == 0 || !at_most_one(colons)) return false;
    const auto colon = static_cast<unsigned>(std::countr_zero(colons));
    if (((m.semicolon | m.arrow) & bits(begin, colon)) != 0) return false;
    SimpleCondition leaf;
    leaf.aspect = name(begin, colon);
    const std::size_t first = out.size();
    // The values, each up to the next semicolon, with at most one
    // greater-than sign.
    for (unsigned piece = colon + 1;;) {
      const std::uint64_t later_semicolons = m.semicolon & condition & ~bits(0, piece);
      const unsigned piece_end = later_semicolons != 0
                                     ? static_cast<unsigned>(std::countr_zero(later_semicolons))
                                     : stop;
      const std::uint64_t arrows = m.arrow & bits(piece, piece_end);
      if (!at_most_one(arrows)) return false;
      if (arrows == 0) {
        leaf.from = name(piece, piece_end);
        leaf.to = leaf.from;
      } else {
        const auto arrow = static_cast<unsigned>(std::countr_zero(arrows));
        leaf.from = name(piece, arrow);
        leaf.to = name(arrow + 1, piece_end);
      }
      out.push_back(leaf);
      if (piece_end == stop) break;
      piece = piece_end + 1;
    }
    count_values(out, first);
    if (stop == end) return true;
    begin = stop + 1;
  }
}

bool scan_long(std::string_view line, std::vector<SimpleCondition>& out) {
  constexpr std::uint32_t kNone = 0xFFFFFFFFU;
  SimpleCondition leaf;
  std::size_t first_leaf = 0;  // the current condition's first leaf in `out`
  int part = 0;  // 0: the aspect's name, 1: a value, 2: the value after ">"
  std::uint32_t first = kNone;  // the current name's first and last byte that is not a space
  std::uint32_t last = 0;
  const auto end_name = [&](LineSpan& name, std::uint32_t at) {
    name = first == kNone ? LineSpan{at, at} : trimmed(line, first, last);
    first = kNone;
  };
  const auto size = static_cast<std::uint32_t>(line.size());
  for (std::uint32_t pos = 0;; ++pos) {
    const Byte byte = pos < size ? kBytes[static_cast<unsigned char>(line[pos])] : Byte::Comment;
    switch (byte) {
      case Byte::Name:
      case Byte::High:
        if (first == kNone) first = pos;
        last = pos + 1;
        break;
      case Byte::Space:
        break;
      case Byte::Colon:
        if (part != 0) return false;
        end_name(leaf.aspect, pos);
        first_leaf = out.size();
        part = 1;
        break;
      case Byte::Arrow:
        if (part != 1) return false;
        end_name(leaf.from, pos);
        part = 2;
        break;
      case Byte::Semicolon:
      case Byte::And:
      case Byte::Comment:
        // A semicolon in an aspect's name, a condition without a colon, or
        // an empty one.
        if (part == 0) return false;
        if (part == 1) {
          end_name(leaf.from, pos);
          leaf.to = leaf.from;
        } else {
          end_name(leaf.to, pos);
        }
        out.push_back(leaf);
        if (byte == Byte::Semicolon) {
          part = 1;
          break;
        }
        count_values(out, first_leaf);
        part = 0;
        if (byte == Byte::Comment) return true;
        break;
      case Byte::Other:
        return false;
    }
  }
}

}  // namespace

bool is_plain_name_text(std::string_view text, bool padded) {
  if (!padded || text.size() > 64) return false;
  const auto size = static_cast<unsigned>(text.size());
  const Masks m = classify(text.data(), size);
  const std::uint64_t in_text = bits(0, size);
  return ((m.name | m.space) & in_text) == in_text;
}

bool scan_simple_line(std::string_view line, std::vector<SimpleCondition>& out, bool padded) {
  out.clear();
  if (line.size() >= 0xFFFFFFFFU) return false;
  bool simple = false;
  if (line.size() > 64) {
    simple = scan_long(line, out);
  } else if (padded) {
    simple = scan_short(line, line.data(), out);
  } else {
    char bytes[64] = {};
    std::memcpy(bytes, line.data(), line.size());
    simple = scan_short(line, bytes, out);
  }
  if (!simple) out.clear();
  return simple;
}

}  // namespace plotweave::loader
