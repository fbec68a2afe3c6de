// Display text byte by byte, by the one rule for a UTF-8 sequence (utf8.h).
#include "support/display_text.h"

#include <cstdint>
#include <cstring>

#include "support/utf8.h"

namespace plotweave::support {

namespace {

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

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

std::string display_character(char32_t c) {
  const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
  if (control || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string number;
    for (char32_t rest = c; rest != 0 || number.size() < 4; rest >>= 4U) {
      number.insert(number.begin(), kDigits[rest & 0xFU]);
    }
    return "U+" + number;
  }
  return encode_utf8(c);
}

std::string display_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_display_text(bytes, out);
  return out;
}

}  // namespace plotweave::support
