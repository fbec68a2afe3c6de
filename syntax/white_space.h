// White space as the text syntax understands it: the characters with the
// Unicode White_Space property, and trimming of UTF-8 text by them.
#pragma once

#include <string_view>

namespace plotweave::syntax {

// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000.
[[nodiscard]] bool is_white_space(char32_t c);

// The text without white space at either end. The text must be valid UTF-8.
[[nodiscard]] std::string_view trim(std::string_view text);

}  // namespace plotweave::syntax
