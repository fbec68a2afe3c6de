// Fuzz target of the header-line reader: every line against every stack
// depth, checking what a header change promises once applied.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "syntax/header_line.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

// The first byte gives the depth of the stack the rest is read against.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t depth = data[0] % 8;
  const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);

  plotweave::syntax::HeaderStack stack;
  for (std::size_t i = 0; i < depth; ++i) stack.push_back("open " + std::to_string(i));
  const plotweave::syntax::HeaderStack before = stack;

  auto result = plotweave::syntax::parse_header_line(line, stack);
  require(stack == before);  // reading never modifies the stack
  const bool starts_with_number_sign = !line.empty() && line.front() == '#';
  if (std::holds_alternative<plotweave::syntax::NotAHeader>(result)) {
    require(!starts_with_number_sign);
    return 0;
  }
  require(starts_with_number_sign);
  std::size_t level = 0;
  while (level < line.size() && line[level] == '#') ++level;
  if (std::holds_alternative<plotweave::syntax::HeaderError>(result)) {
    require(level > depth + 1);
    return 0;
  }
  auto& change = std::get<plotweave::syntax::HeaderChange>(result);
  require(level <= depth + 1);
  require(change.stack == &stack);
  require(change.name.size() <= line.size() - level);
  const std::string name = change.name;
  plotweave::syntax::apply(std::move(change));
  require(stack.size() == level);
  require(stack.back() == name);
  for (std::size_t i = 0; i + 1 < level; ++i) require(stack[i] == before[i]);
  return 0;
}
