// What the lint says about single characters and names, through ICU: the
// character's code point and Unicode name, whether it is invisible, a
// combining mark, a virama or joiner, its script; and the composed form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plotweave::lint {

// "U+00A0 NO-BREAK SPACE"; "U+0009 <control-0009>" where the character has no name.
[[nodiscard]] std::string describe_character(char32_t character);

// White space, a control or format character, or one that is ignorable by
// default (zero-width characters, the byte order mark).
[[nodiscard]] bool is_invisible(char32_t character);
// General category Mn, Mc or Me.
[[nodiscard]] bool is_combining_mark(char32_t character);
// A virama (canonical combining class 9), U+200C ZERO WIDTH NON-JOINER or
// U+200D ZERO WIDTH JOINER: what Indic names need and the name rule refuses.
[[nodiscard]] bool is_virama_or_joiner(char32_t character);

// The Unicode normalization form C of valid UTF-8 text.
[[nodiscard]] std::string to_nfc(std::string_view text);

// The first letter of `name` (valid UTF-8) whose script is Latin, Greek or
// Cyrillic but not the script of the name's first such letter; 0 if none.
[[nodiscard]] char32_t first_mixed_script_letter(std::string_view name);
// "Latin", "Greek", "Cyrillic", or the script's long name for others.
[[nodiscard]] std::string script_name(char32_t character);

}  // namespace plotweave::lint
