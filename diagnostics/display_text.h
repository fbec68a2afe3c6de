// Text as every output of the plotweave command shows it: UTF-8 with each
// ill-formed byte sequence and each control character replaced by U+FFFD, so
// that a file name holding any bytes cannot break a line or a terminal.
#pragma once

#include <string>
#include <string_view>

namespace plotweave::diagnostics {

// Appends `bytes` to `out`: well-formed UTF-8 unchanged, except that every
// control character (U+0000-U+001F, U+007F-U+009F) and every maximal
// ill-formed subsequence becomes one U+FFFD.
void append_display_text(std::string& out, std::string_view bytes);
[[nodiscard]] std::string to_display_text(std::string_view bytes);

// Decodes the character at `bytes[at]`: its code point and its length in
// bytes, or U+FFFD and the length of the maximal ill-formed subsequence there.
struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;
  bool well_formed = false;
};
[[nodiscard]] Decoded decode_utf8(std::string_view bytes, std::size_t at);

}  // namespace plotweave::diagnostics
