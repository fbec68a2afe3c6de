// Bytes that may be anything (file and folder names) as text that shows on
// one line: control characters and ill-formed UTF-8 become U+FFFD, so that a
// name can neither forge a line of output nor drive the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plotweave::support {

// U+FFFD REPLACEMENT CHARACTER in UTF-8.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The next piece of `bytes` from `pos` on, and moves `pos` past it: a run of
// well-formed UTF-8 without control characters (returned as it stands), or
// kReplacement for one C0 or C1 control character (U+0000-U+001F,
// U+007F-U+009F) or for one maximal ill-formed subsequence, as the Unicode
// standard recommends. Allocates nothing, so that it serves where memory has
// run out.
[[nodiscard]] std::string_view next_display_piece(std::string_view bytes, std::size_t& pos);

// Whether `bytes` holds anything that next_display_piece() replaces. A quick
// scan for text that is almost always plain.
[[nodiscard]] bool needs_replacement(std::string_view bytes);

// A character as a message names it: itself, or for a control character
// (U+0000-U+001F, U+007F-U+009F), which must not reach a terminal, and for
// what is no character at all (a surrogate, beyond U+10FFFF), its number
// as U+XXXX ("U+001B"), so that the message still says which it is.
[[nodiscard]] std::string display_character(char32_t character);

// Appends `bytes` to `out` with the replacements of next_display_piece().
void append_display_text(std::string_view bytes, std::string& out);
[[nodiscard]] std::string display_text(std::string_view bytes);

}  // namespace plotweave::support
