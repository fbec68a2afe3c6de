// Every kind of problem that the lint reports, by its stable code: the
// loader's errors, one code per kind, and the lint's own warnings.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace plotweave::lint {

enum class Severity : std::uint8_t { Error, Warning };

enum class CodeId : std::uint8_t {
  // Errors: the loader refuses the story.
  PathDoesNotExist,
  FailedToOpenDefinitionFile,
  FailedToReadDirectory,
  InputError,
  ExpressionFailed,
  ConflictingChanges,
  OneChangePerAspect,
  InvalidEventNameCharacter,
  AspectDeclaration,
  SubheaderWithoutMatchingHeader,
  TooManyAlternatives,
  FailedToOpenAspectFile,
  FailedToReadAspectFile,
  AspectFileDeclaration,
  // Warnings: the story loads, but probably not as meant.
  SimilarName,
  MistypedChange,
  EmptyValue,
  HeaderOpensNothing,
  ByteOrderMark,
  ConfusableCharacter,
  PassedOverFile,
  DuplicateEventName,
  UnusedAspect,
  EmptyStory,
};

struct Code {
  CodeId id;
  std::string_view code;     // "E05", "W01": printed in brackets after each message
  std::string_view name;     // "expression-failed": a word for people and SARIF
  Severity severity;
  std::string_view summary;  // one sentence: what the code means
};

// Every code, errors first, in the order of CodeId.
[[nodiscard]] std::span<const Code> all_codes();
[[nodiscard]] const Code& code(CodeId id);

}  // namespace plotweave::lint
