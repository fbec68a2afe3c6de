// The printed forms of the loading errors. Every variant is printed through
// an overload set that names each case, so a case without a text does not
// compile.
#include "loader/load_error.h"

#include <fmt/format.h>

#include "support/display_text.h"
#include "support/utf8.h"
#include "syntax/expansion.h"

namespace plotweave::loader {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets `Overloaded{...}` deduce its bases from the lambdas given to it, since closure types have
// no name that could be written as template arguments.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Shared by the condition and the aspect-adding errors, so a bad character in a declared aspect is
// also reported with the words "condition names".
std::string invalid_character_text(char32_t character) {
  return fmt::format("Invalid character '{}' for condition names",
                     support::display_character(character));
}

}  // namespace

std::string to_utf8(char32_t c) { return support::encode_utf8(c); }

std::string to_string(const ConditionNameError& error) {
  return std::visit(
      Overloaded{
          [](const InvalidConditionFormat&) { return std::string("Invalid condition format"); },
          [](const InvalidCharacter& e) { return invalid_character_text(e.character); },
      },
      error);
}

std::string to_string(const AddAspectError& error) {
  return std::visit(
      Overloaded{
          [](const AspectAlreadyExists&) {
            return std::string("An aspect of this name already exists");
          },
          [](const InvalidCharacter& e) { return invalid_character_text(e.character); },
      },
      error);
}

std::string to_string(const AspectDeclarationError& error) {
  return std::visit(Overloaded{
                        [](const InvalidAspectDefault& e) {
                          return fmt::format("Invalid aspect default: {}", e.line);
                        },
                        [](const AddingDefaultAspect& e) {
                          // The inner call resolves to the AddAspectError overload: a name
                          // declared twice prints "Error adding default aspect: An aspect of this
                          // name already exists".
                          return fmt::format("Error adding default aspect: {}", to_string(e.error));
                        },
                    },
                    error);
}

std::string to_string(const AspectFileErrorKind& kind) {
  return std::visit(Overloaded{
                        [](const FailedToOpenAspectFile&) {
                          return std::string("Failed to open plotweave aspect file");
                        },
                        [](const FailedToReadAspectFile&) {
                          return std::string("Failed to read plotweave aspect file");
                        },
                        [](const Declaration& e) { return to_string(e.error); },
                    },
                    kind);
}

std::string to_string(const AspectFileError& error) {
  // The path is kept as raw bytes, so it goes through display_text() before it is placed in the
  // message; the kind is text already.
  return fmt::format("Error parsing aspect file \"{}\": {}", support::display_text(error.path),
                     to_string(error.kind));
}

std::string to_string(const LineErrorKind& kind) {
  return std::visit(
      Overloaded{
          [](const InputError&) { return std::string("Input error while parsing line"); },
          [](const ExpressionFailed& e) {
            return fmt::format("Parsing expression failed: {}", syntax::to_string(e.error));
          },
          [](const ConflictingConditions& e) {
            return fmt::format("Encountered conflicting conditions: {}", model::to_string(e.error));
          },
          [](const InvalidEventNameCharacter& e) {
            return fmt::format("Invalid character '{}' in event name",
                               support::display_character(e.character));
          },
          [](const AspectDeclaration& e) { return to_string(e.error); },
          [](const SubheaderWithoutMatchingHeader&) {
            return std::string("Subheader without matching header");
          },
          [](const TooManyAlternatives&) {
            // The numbers come from the parser's own constants, so the message follows when a
            // limit is changed there.
            return fmt::format("Event expands to more than {} alternatives or {} conditions",
                               syntax::kMaxAlternatives, syntax::kMaxExpandedLeaves);
          },
      },
      kind);
}

std::string to_string(const LineError& error) {
  return fmt::format("Line {}: {}", error.line, to_string(error.kind));
}

std::string to_string(const DefinitionErrorKind& kind) {
  return std::visit(
      Overloaded{
          [](const PathDoesNotExist&) { return std::string("Path does not exist"); },
          [](const FailedToOpenDefinitionFile&) {
            return std::string("Failed to open plotweave definition file");
          },
          [](const Parsing& e) {
            return fmt::format("Parsing error: {}", to_string(e.line_error));
          },
          [](const FailedToReadDirectory&) { return std::string("Failed to read directory"); },
      },
      kind);
}

std::string to_string(const DefinitionError& error) {
  return fmt::format("Error parsing \"{}\": {}", support::display_text(error.path),
                     to_string(error.kind));
}

std::string to_string(const LoadError& error) {
  // One generic lambda serves both alternatives because overload resolution picks the to_string of
  // the held type. A new alternative needs its own overload, or this line does not compile.
  return std::visit([](const auto& e) { return to_string(e); }, error.error);
}

}  // namespace plotweave::loader
