// Reading header lines against the stack of open headers, and applying them.
#include "syntax/header_line.h"

#include <utility>

#include "syntax/white_space.h"

namespace plotweave::syntax {

std::string_view to_string(HeaderError error) {
  switch (error) {
    case HeaderError::SubheaderWithoutMatchingHeader:
      return "Subheader without matching header";
  }
  return {};
}

HeaderAtDepth read_header_line(std::string_view line, std::size_t depth) {
  // The number sign is one byte and never part of a longer UTF-8 sequence, so
  // counting bytes counts characters.
  std::size_t level = 0;
  while (level < line.size() && line[level] == '#') ++level;
  if (level == 0) return NotAHeader{};
  if (depth < level - 1) return HeaderError::SubheaderWithoutMatchingHeader;
  return HeaderAt{trim(line.substr(level)), depth - level + 1};
}

HeaderLine parse_header_line(std::string_view line, HeaderStack& stack) {
  const HeaderAtDepth header = read_header_line(line, stack.size());
  if (const auto* at = std::get_if<HeaderAt>(&header)) {
    return HeaderChange{std::string(at->name), &stack, at->close_count};
  }
  if (std::holds_alternative<HeaderError>(header)) return std::get<HeaderError>(header);
  return NotAHeader{};
}

void apply(HeaderChange change) {
  HeaderStack& stack = *change.stack;
  for (std::size_t i = 0; i < change.close_count && !stack.empty(); ++i) stack.pop_back();
  stack.push_back(std::move(change.name));
}

}  // namespace plotweave::syntax
