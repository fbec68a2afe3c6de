// What each byte of a line is to the text syntax, in one table: the ASCII
// bytes that may stand in a name, white space, the delimiters of conditions
// and expressions, and the bytes from 0x80 on, which only names hold (every
// delimiter is ASCII).
#pragma once

#include <array>
#include <cstdint>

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

}  // namespace plotweave::support
