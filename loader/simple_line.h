// The shape of the common expression line, found without the expression
// parser: conditions joined by ampersands, each an aspect's name and one
// value, one change or a list of them, perhaps followed by a comment.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace plotweave::loader {

// A name inside a line, trimmed of white space: bytes [begin, end).
struct LineSpan {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  friend bool operator==(const LineSpan&, const LineSpan&) = default;
};

// One leaf of a common line: a value, or a change of value, of an aspect.
// Without a ">" the leaf names one value, and `to` is the same span as
// `from`. A condition that lists several values ("a: b; c > d") gives one
// leaf per value; its first leaf holds their number in `values`, and the
// leaves after it hold 0 there (and the aspect's span again).
struct SimpleCondition {
  LineSpan aspect;
  LineSpan from;
  LineSpan to;
  std::uint32_t values = 1;
  [[nodiscard]] bool is_change() const { return !(to == from); }
  friend bool operator==(const SimpleCondition&, const SimpleCondition&) = default;
};

// Whether `line` (an expression line, comment included) has the common shape:
// up to its first number sign, one or more conditions separated by
// ampersands, each an aspect's name, a colon and one or more values
// separated by semicolons, each value a name or two names joined by one
// greater-than sign; names of ASCII letters, digits, spaces, hyphens and low
// lines and of any bytes from 0x80 on, possibly empty. If so, `out` receives
// the leaves in order, each name trimmed of white space as the condition
// reader trims it. Such a line parses, with the expression parser and the
// condition reader, to these conditions joined by one And (a single
// condition standing alone), each condition an Or of its leaves (a single
// leaf standing alone), with the names in this order, provided they obey the
// name rule: a name of ASCII bytes always does, one of other bytes is for
// the caller to check. Any other line gives false, and the expression parser
// decides what it is. Lines of 2^32 - 1 bytes or more give false. `padded`
// says that the 64 bytes after the line's end can be read (as those of a
// LineReader's lines can), which spares a copy of a short line.
[[nodiscard]] bool scan_simple_line(std::string_view line, std::vector<SimpleCondition>& out,
                                    bool padded = false);

// Whether every byte of `text` is an ASCII letter or digit, a space, a hyphen
// or a low line, so that no name cut from it breaks the name rule; false may
// also mean that it was not worth looking (a text of more than 64 bytes, or
// one not `padded` as above), and the caller then checks the rule itself.
[[nodiscard]] bool is_plain_name_text(std::string_view text, bool padded);

}  // namespace plotweave::loader
