// UTF-8 as the loader needs it: validating lines, decoding names character by
// character, and showing bytes that may not be UTF-8 (paths) in messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plotweave::loader {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF). Runs of ASCII are checked eight bytes at a time.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The character at `text[pos]` of well-formed UTF-8; moves `pos` past it.
// The text must be valid UTF-8 (a broken sequence yields garbage, not a crash).
[[nodiscard]] char32_t next_character(std::string_view text, std::size_t& pos);

// `bytes` as UTF-8 text for a message: valid text unchanged, every maximal
// ill-formed subsequence replaced by one U+FFFD.
[[nodiscard]] std::string to_display_text(std::string_view bytes);

}  // namespace plotweave::loader
