// Every error that loading a story can end with, from the file or directory
// it arose in down to the innermost cause, and the one printed form of each.
// An error that wraps another prints the inner text in its placeholder, so a
// message reads from the outermost context inward. No text ends in a line break.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "model/story_model.h"
#include "syntax/expression_parser.h"

namespace plotweave::loader {

// A name breaks the name rule; `character` is the first character that does.
// "Invalid character '{}' for condition names", with the character itself.
struct InvalidCharacter {
  char32_t character = 0;
  friend bool operator==(const InvalidCharacter&, const InvalidCharacter&) = default;
};

// Reading one condition text failed.
struct InvalidConditionFormat {  // "Invalid condition format": the text has no colon
  friend bool operator==(const InvalidConditionFormat&, const InvalidConditionFormat&) = default;
};
using ConditionNameError = std::variant<InvalidConditionFormat, InvalidCharacter>;
[[nodiscard]] std::string to_string(const ConditionNameError& error);

// Declaring one aspect with its default value failed.
struct AspectAlreadyExists {  // "An aspect of this name already exists"
  friend bool operator==(const AspectAlreadyExists&, const AspectAlreadyExists&) = default;
};
using AddAspectError = std::variant<AspectAlreadyExists, InvalidCharacter>;
[[nodiscard]] std::string to_string(const AddAspectError& error);

// One aspect declaration line is wrong (in the aspect file or before the first
// header of a story that is a single file).
struct InvalidAspectDefault {  // "Invalid aspect default: {}" with the trimmed line
  std::string line;
  friend bool operator==(const InvalidAspectDefault&, const InvalidAspectDefault&) = default;
};
struct AddingDefaultAspect {  // "Error adding default aspect: {}"
  AddAspectError error;
  friend bool operator==(const AddingDefaultAspect&, const AddingDefaultAspect&) = default;
};
using AspectDeclarationError = std::variant<InvalidAspectDefault, AddingDefaultAspect>;
[[nodiscard]] std::string to_string(const AspectDeclarationError& error);

// Loading the aspect file failed. Aspect-file errors carry no line number.
struct FailedToOpenAspectFile {  // "Failed to open plotweave aspect file"
  friend bool operator==(const FailedToOpenAspectFile&, const FailedToOpenAspectFile&) = default;
};
struct FailedToReadAspectFile {  // "Failed to read plotweave aspect file"
  friend bool operator==(const FailedToReadAspectFile&, const FailedToReadAspectFile&) = default;
};
struct Declaration {  // the declaration error's text alone
  AspectDeclarationError error;
  friend bool operator==(const Declaration&, const Declaration&) = default;
};
using AspectFileErrorKind =
    std::variant<FailedToOpenAspectFile, FailedToReadAspectFile, Declaration>;
[[nodiscard]] std::string to_string(const AspectFileErrorKind& kind);

// "Error parsing aspect file \"{}\": {}" with the path, then the kind.
struct AspectFileError {
  AspectFileErrorKind kind;
  std::string path;  // the aspect path as given, as bytes; shown as support::display_text()
  friend bool operator==(const AspectFileError&, const AspectFileError&) = default;
};
[[nodiscard]] std::string to_string(const AspectFileError& error);

// What went wrong in one line of a definition file.
struct InputError {  // "Input error while parsing line": unreadable or not UTF-8
  friend bool operator==(const InputError&, const InputError&) = default;
};
struct ExpressionFailed {  // "Parsing expression failed: {}"
  syntax::ExpressionError<ConditionNameError> error;
  friend bool operator==(const ExpressionFailed& a, const ExpressionFailed& b) {
    return a.error.kind == b.error.kind && a.error.condition_error == b.error.condition_error;
  }
};
struct ConflictingConditions {  // "Encountered conflicting conditions: {}"
  model::ChangeError error;
  friend bool operator==(const ConflictingConditions&, const ConflictingConditions&) = default;
};
struct InvalidEventNameCharacter {  // "Invalid character '{}' in event name"
  char32_t character = 0;
  friend bool operator==(const InvalidEventNameCharacter&,
                         const InvalidEventNameCharacter&) = default;
};
struct AspectDeclaration {  // the declaration error's text alone
  AspectDeclarationError error;
  friend bool operator==(const AspectDeclaration&, const AspectDeclaration&) = default;
};
struct SubheaderWithoutMatchingHeader {  // "Subheader without matching header"
  friend bool operator==(const SubheaderWithoutMatchingHeader&,
                         const SubheaderWithoutMatchingHeader&) = default;
};
// An event whose alternatives would not fit in memory is refused before it is
// expanded: "Event expands to more than 4096 alternatives or 4194304 conditions".
struct TooManyAlternatives {
  friend bool operator==(const TooManyAlternatives&, const TooManyAlternatives&) = default;
};
using LineErrorKind =
    std::variant<InputError, ExpressionFailed, ConflictingConditions, InvalidEventNameCharacter,
                 AspectDeclaration, SubheaderWithoutMatchingHeader, TooManyAlternatives>;
[[nodiscard]] std::string to_string(const LineErrorKind& kind);

// "Line {}: {}" with the line number (from 1; 0 for an event before a file's
// first header), then the kind.
struct LineError {
  std::uint64_t line = 0;
  LineErrorKind kind;
  friend bool operator==(const LineError&, const LineError&) = default;
};
[[nodiscard]] std::string to_string(const LineError& error);

// What went wrong while loading the definition path.
struct PathDoesNotExist {  // "Path does not exist": the entry cannot be queried
  friend bool operator==(const PathDoesNotExist&, const PathDoesNotExist&) = default;
};
struct FailedToOpenDefinitionFile {  // "Failed to open plotweave definition file"
  friend bool operator==(const FailedToOpenDefinitionFile&,
                         const FailedToOpenDefinitionFile&) = default;
};
struct Parsing {  // "Parsing error: {}"
  LineError line_error;
  friend bool operator==(const Parsing&, const Parsing&) = default;
};
struct FailedToReadDirectory {  // "Failed to read directory"
  friend bool operator==(const FailedToReadDirectory&, const FailedToReadDirectory&) = default;
};
using DefinitionErrorKind =
    std::variant<PathDoesNotExist, FailedToOpenDefinitionFile, Parsing, FailedToReadDirectory>;
[[nodiscard]] std::string to_string(const DefinitionErrorKind& kind);

// "Error parsing \"{}\": {}" with the path, then the kind.
struct DefinitionError {
  // The path of the file or directory where the error arose, as the loader
  // used it: the story path as given, or a listed directory's path joined with
  // the entry's name. Bytes; shown as support::display_text() shows them,
  // with U+FFFD for control characters and for what is not UTF-8.
  std::string path;
  DefinitionErrorKind kind;
  friend bool operator==(const DefinitionError&, const DefinitionError&) = default;
};
[[nodiscard]] std::string to_string(const DefinitionError& error);

// What load_story returns when the story cannot be loaded; its text is the
// text of the error it holds, unchanged.
struct LoadError {
  std::variant<DefinitionError, AspectFileError> error;
  friend bool operator==(const LoadError&, const LoadError&) = default;
};
[[nodiscard]] std::string to_string(const LoadError& error);

// A character as its UTF-8 bytes; a value that is no Unicode scalar value
// (which no caller passes) is shown as U+FFFD.
[[nodiscard]] std::string to_utf8(char32_t character);

}  // namespace plotweave::loader
