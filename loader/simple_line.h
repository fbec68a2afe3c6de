// The shape of the common expression line, found without the expression
// parser: conditions of one value or one change joined by ampersands, every
// name made of ASCII letters, digits, spaces, hyphens and low lines, perhaps
// followed by a comment.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace plotweave::loader {

// A name inside a line, trimmed of spaces: bytes [begin, end).
struct LineSpan {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  friend bool operator==(const LineSpan&, const LineSpan&) = default;
};

// One condition of a common line. Without a ">" the condition names one
// value, and `to` is the same span as `from`.
struct SimpleCondition {
  LineSpan aspect;
  LineSpan from;
  LineSpan to;
  [[nodiscard]] bool is_change() const { return !(to == from); }
  friend bool operator==(const SimpleCondition&, const SimpleCondition&) = default;
};

// Whether `line` (an expression line, comment included) has the common shape:
// up to its first number sign, one or more conditions separated by
// ampersands, each an aspect's name, a colon and a value's name, or two
// value names joined by one greater-than sign; names of the characters above
// and of spaces, trimmed of spaces at both ends, and possibly empty. If so,
// `out` receives the conditions in order. Such a line parses, with the
// expression parser and the condition reader, to these conditions joined by
// one And (a single condition standing alone), and no name of it breaks the
// name rule. Any other line gives false, and the expression parser decides
// what it is. Lines of 2^32 - 1 bytes or more give false. `padded` says that
// the 64 bytes after the line's end can be read (as those of a LineReader's
// lines can), which spares a copy of a short line.
[[nodiscard]] bool scan_simple_line(std::string_view line, std::vector<SimpleCondition>& out,
                                    bool padded = false);

// Whether every byte of `text` is an ASCII letter or digit, a space, a hyphen
// or a low line, so that no name cut from it breaks the name rule; false may
// also mean that it was not worth looking (a text of more than 64 bytes, or
// one not `padded` as above), and the caller then checks the rule itself.
[[nodiscard]] bool is_plain_name_text(std::string_view text, bool padded);

}  // namespace plotweave::loader
