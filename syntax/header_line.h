// Header lines ("# name", "## name", ...) and the stack of open headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plotweave::syntax {

// The names of the headers open at the current line, outermost first.
using HeaderStack = std::vector<std::string>;

// A header more than one level deeper than the open headers.
enum class HeaderError : std::uint8_t { SubheaderWithoutMatchingHeader };

// "Subheader without matching header".
[[nodiscard]] std::string_view to_string(HeaderError error);

// What a header line does to the stack it was read against, once applied.
struct HeaderChange {
  std::string name;         // trimmed, may be empty
  HeaderStack* stack;       // the stack the line was read against
  std::size_t close_count;  // names to remove before `name` is appended
};

struct NotAHeader {};

using HeaderLine = std::variant<NotAHeader, HeaderError, HeaderChange>;

// Reads one line exactly as it stands (untrimmed): a line is a header when its
// first byte is a number sign; its level is the number of number signs that
// start it, its name the rest trimmed of white space. Returns
// SubheaderWithoutMatchingHeader, allocating nothing, when the level is more
// than one deeper than the stack. Never modifies the stack.
[[nodiscard]] HeaderLine parse_header_line(std::string_view line, HeaderStack& stack);

// A header line read against the depth of the open headers only: its name, a
// view into the line trimmed of white space, and how many open headers it
// closes before it opens its own.
struct HeaderAt {
  std::string_view name;
  std::size_t close_count;
};

using HeaderAtDepth = std::variant<NotAHeader, HeaderError, HeaderAt>;

// As parse_header_line, for a caller that keeps its own stack of `depth`
// open headers.
[[nodiscard]] HeaderAtDepth read_header_line(std::string_view line, std::size_t depth);

// Removes close_count names (never more than there are) and appends the name.
// Afterwards the stack is as deep as the header's level, provided it was not
// changed since the line was read.
void apply(HeaderChange change);

}  // namespace plotweave::syntax
