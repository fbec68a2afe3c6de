// UTF-8: validating lines (the hot path of every load) and decoding text
// character by character.
#pragma once

#include <cstddef>
#include <string_view>

namespace plotweave::support {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF). Runs of ASCII and of two-byte sequences are
// checked 16 bytes at a time; `padded` says that the 16 bytes after the end
// can be read (as those of a LineReader's lines can), so that the last
// bytes are too.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes, bool padded = false);

// The character at `text[pos]`; moves `pos` past it. A broken sequence gives
// U+FFFD and moves past its longest well-formed start (ICU's U8_NEXT).
[[nodiscard]] char32_t next_character(std::string_view text, std::size_t& pos);

}  // namespace plotweave::support
