// Display text by hand, byte by byte, after the Unicode standard's table of
// well-formed byte sequences.
#include "support/display_text.h"

#include <cstdint>
#include <cstring>

namespace plotweave::support {

namespace {

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// How many bytes of the sequence at bytes[pos] are well-formed: its length
// when the whole sequence is, otherwise the length of its maximal ill-formed
// subsequence as a negative number (at least one byte).
std::ptrdiff_t sequence_at(std::string_view bytes, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[pos + i]); };
  const unsigned char lead = at(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (pos + i >= bytes.size() || at(i) < low || at(i) > high) {
      return -static_cast<std::ptrdiff_t>(i);
    }
    low = 0x80;
    high = 0xBF;
  }
  return static_cast<std::ptrdiff_t>(length);
}

// Whether the well-formed two-byte sequence at bytes[pos] is a C1 control.
bool is_c1_control(std::string_view bytes, std::size_t pos) {
  return static_cast<unsigned char>(bytes[pos]) == 0xC2 &&
         static_cast<unsigned char>(bytes[pos + 1]) <= 0x9F;
}

}  // namespace

std::string_view next_display_piece(std::string_view bytes, std::size_t& pos) {
  const std::size_t begin = pos;
  while (pos < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[pos]);
    std::size_t replaced = 0;
    if (byte < 0x80) {
      if (!is_control(byte)) {
        ++pos;
        continue;
      }
      replaced = 1;
    } else {
      const std::ptrdiff_t length = sequence_at(bytes, pos);
      if (length > 0 && !(length == 2 && is_c1_control(bytes, pos))) {
        pos += static_cast<std::size_t>(length);
        continue;
      }
      replaced = length > 0 ? 2 : static_cast<std::size_t>(-length);
    }
    // A replacement ends the run before it, or is the piece itself.
    if (pos > begin) return bytes.substr(begin, pos - begin);
    pos += replaced;
    return kReplacement;
  }
  return bytes.substr(begin, pos - begin);
}

namespace {

// Whether all eight bytes of `word` are printable ASCII (0x20 to 0x7E), by
// the carries of byte-wise subtractions.
constexpr bool printable_ascii(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101U;
  constexpr std::uint64_t kHigh = 0x8080808080808080U;
  const std::uint64_t below_space = (word - kOnes * 0x20) & ~word;
  const std::uint64_t del = word ^ (kOnes * 0x7F);
  const std::uint64_t is_del = (del - kOnes) & ~del;
  return ((word | below_space | is_del) & kHigh) == 0;
}

}  // namespace

bool needs_replacement(std::string_view bytes) {
  // Names are mostly plain ASCII: eight bytes at a time while they are.
  std::size_t start = 0;
  while (start + 8 <= bytes.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + start, sizeof word);
    if (!printable_ascii(word)) break;
    start += 8;
  }
  for (std::size_t pos = start; pos < bytes.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(bytes[pos]);
    if (byte < 0x80) {
      if (is_control(byte)) return true;
      continue;
    }
    const std::ptrdiff_t length = sequence_at(bytes, pos);
    if (length < 0 || (length == 2 && is_c1_control(bytes, pos))) return true;
    pos += static_cast<std::size_t>(length) - 1;
  }
  return false;
}

void append_display_text(std::string_view bytes, std::string& out) {
  std::size_t pos = 0;
  while (pos < bytes.size()) out += next_display_piece(bytes, pos);
}

std::string display_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_display_text(bytes, out);
  return out;
}

}  // namespace plotweave::support
