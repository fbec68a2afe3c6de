// An error of the recovering load: the error as the exact load would return
// it, with its place, and what only the loader knows of the two refusals of
// an event's ways.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "loader/load_error.h"

namespace plotweave::loader {

// Why two ways of an event were refused as ConflictingChanges.
enum class ConflictReason : std::uint8_t {
  None,                   // not a refused pair of ways
  NoAspectDiffersBefore,  // no aspect both ways name differs in its value before
  NoAspectDiffersAfter,   // some does before, but none after
};

struct LoadDiagnostic {
  // The error, unchanged: to_string(error) is the checker's text for it.
  LoadError error;
  // The path of the file (or directory) as load errors print it: the aspect
  // path as given, the story path, or a listed directory's path joined with
  // the entry's name. Bytes; show them with U+FFFD where they are not UTF-8.
  std::string file;
  // The line, from 1; the line the message names for a line error of a
  // definition file (0 for an event before its file's first header), the
  // failing line for the aspect file; 0 for an error of a whole file or
  // directory (open, list, query).
  std::uint32_t line = 0;
  // Where the message names a character or a name (an invalid character; the
  // line of an invalid aspect default), the column of its first occurrence
  // on that line, in characters from 1; otherwise 0.
  std::uint32_t column = 0;
  // The text of that line, for what explains the error; empty for an error
  // of a whole file, directory or event.
  std::string line_text;

  // For ConflictingChanges: the lines of the two ways refused together (the
  // earlier way first; a way's line is that of its paragraph's first line),
  // and why.
  std::uint32_t first_way_line = 0;
  std::uint32_t second_way_line = 0;
  ConflictReason conflict = ConflictReason::None;
  // And what the two ways say of the aspects both mention, as written
  // ("door: open > shut & lamp: on"), in the earlier way's order: two ways
  // of one line (a list of values) differ only there.
  std::string first_way;
  std::string second_way;
  // For MultipleChangesForAspect: the line of the way's second mention of
  // the aspect.
  std::uint32_t repeated_aspect_line = 0;
};

// A line number in 32 bits (beyond 2^32 - 1, that).
[[nodiscard]] std::uint32_t narrow_line(std::uint64_t line);
// The column (support::column_at) that a diagnostic of `error` on `line` gives (0 where its
// message names no character or name).
[[nodiscard]] std::uint32_t declaration_column(const AspectDeclarationError& error,
                                               std::string_view line);
[[nodiscard]] std::uint32_t line_error_column(const LineErrorKind& kind, std::string_view line);

}  // namespace plotweave::loader
