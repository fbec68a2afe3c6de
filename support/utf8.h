// UTF-8: validating lines (the hot path of every load), the one rule for a
// sequence and its length, decoding text character by character, and
// columns in characters. Everything that reads text by character goes
// through these, so that a broken sequence counts alike everywhere: as one
// character, the U+FFFD it shows as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plotweave::support {

// The sequence at `text[pos]` (pos below the size), after the Unicode
// standard's table of well-formed byte sequences: its length, 1 to 4, when
// it is well-formed; otherwise minus the length of its maximal ill-formed
// subpart (at least one byte), which the standard shows as one U+FFFD.
[[nodiscard]] std::ptrdiff_t sequence_at(std::string_view text, std::size_t pos);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF). Runs of ASCII and of two-byte sequences are
// checked 16 bytes at a time; `padded` says that the 16 bytes after the end
// can be read (as those of a LineReader's lines can), so that the last
// bytes are too.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes, bool padded = false);

// The UTF-8 bytes of `character`; U+FFFD's for what is no character (a
// surrogate, beyond U+10FFFF).
[[nodiscard]] std::string encode_utf8(char32_t character);

// The character at `text[pos]`; moves `pos` past it. A broken sequence gives
// U+FFFD and moves past its maximal ill-formed subpart (sequence_at).
[[nodiscard]] char32_t next_character(std::string_view text, std::size_t& pos);

// Columns count characters from 1, a broken sequence as one (sequence_at).
// The column of byte `byte` of `line`: one more than the characters that
// end at or before it (a byte inside a character is in that character's
// column; a byte at or beyond the end is after the last character).
[[nodiscard]] std::uint32_t column_at(std::string_view line, std::size_t byte);
// The column of the first `character` of `line`, or 0 when it holds none.
[[nodiscard]] std::uint32_t column_of(std::string_view line, char32_t character);
// The byte where column `column` begins (the line's size beyond its last).
[[nodiscard]] std::size_t byte_of_column(std::string_view line, std::uint32_t column);

// The columns of bytes of one line asked in ascending order, each found from
// the one before: linear in the line however many are asked.
class ColumnCounter {
 public:
  explicit ColumnCounter(std::string_view line) : line_(line) {}
  // The column of `byte` (as column_at); `byte` at least the last one asked.
  [[nodiscard]] std::uint32_t at(std::size_t byte);

 private:
  std::string_view line_;
  std::size_t pos_ = 0;  // the start of the character of column column_
  std::uint64_t column_ = 1;
};

}  // namespace plotweave::support
