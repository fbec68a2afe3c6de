// Places of the recovering load's errors: lines in 32 bits and the columns
// of the characters and names that messages quote.
#include "loader/load_diagnostic.h"

#include <variant>

#include "support/utf8.h"
#include "syntax/white_space.h"

namespace plotweave::loader {

std::uint32_t narrow_line(std::uint64_t line) {
  return line > 0xFFFFFFFFU ? 0xFFFFFFFFU : static_cast<std::uint32_t>(line);
}

using support::column_at;
using support::column_of;

std::uint32_t declaration_column(const AspectDeclarationError& error, std::string_view line) {
  if (std::holds_alternative<InvalidAspectDefault>(error)) {
    // The message quotes the trimmed line: the column where it starts.
    const std::string_view trimmed = syntax::trim(line);
    return trimmed.empty()
               ? 0
               : column_at(line, static_cast<std::size_t>(trimmed.data() - line.data()));
  }
  const auto& adding = std::get<AddingDefaultAspect>(error);
  if (const auto* bad = std::get_if<InvalidCharacter>(&adding.error)) {
    return column_of(line, bad->character);
  }
  return 0;
}

std::uint32_t line_error_column(const LineErrorKind& kind, std::string_view line) {
  if (line.empty()) return 0;
  if (const auto* bad = std::get_if<InvalidEventNameCharacter>(&kind)) {
    return column_of(line, bad->character);
  }
  if (const auto* expression = std::get_if<ExpressionFailed>(&kind)) {
    if (const auto* bad = std::get_if<InvalidCharacter>(&expression->error.condition_error)) {
      return column_of(line, bad->character);
    }
    return 0;
  }
  if (const auto* declaration = std::get_if<AspectDeclaration>(&kind)) {
    return declaration_column(declaration->error, line);
  }
  return 0;
}

}  // namespace plotweave::loader
