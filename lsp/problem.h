// A problem the server shows as a diagnostic, before it has a range: the
// place its finding gives it, by file, line and column (or the bytes of the
// name it is about), its code, text and hint.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "findings/finding.h"
#include "lsp/file_index.h"

namespace plotweave::lsp {

enum class Severity : std::uint8_t { Error = 1, Warning = 2, Information = 3, Hint = 4 };

// Another place a problem speaks of (the other way of a refused pair).
struct RelatedProblem {
  std::string path;
  std::uint32_t line = 0;    // the loader's, from 1; 0 for the file as a whole
  std::uint32_t column = 0;  // in characters from 1; 0 for the whole line
  std::string message;
};

struct Problem {
  std::string path;          // as the loader's messages name it
  std::uint32_t line = 0;    // the loader's, from 1; 0 for the file as a whole
  std::uint32_t column = 0;  // in characters from 1; 0 for the whole line
  // The bytes of the text the problem is about, when known exactly.
  std::optional<Span> span;
  // The name or character the problem is about, to find its place on the
  // line when no column is known.
  std::string subject;
  std::string message;
  std::string code;
  std::string hint;
  Severity severity = Severity::Error;
  bool unnecessary = false;   // shown faded: nothing uses it
  bool whole_header = false;  // at the name of the header on its line
  std::vector<RelatedProblem> related;
};

// A finding as the server shows it: its code from the one catalogue, its
// message, and its why and hint below it. Findings of an event stand at its
// header's name.
[[nodiscard]] Problem problem_of(const findings::Finding& finding);

}  // namespace plotweave::lsp
