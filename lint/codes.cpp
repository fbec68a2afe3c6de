// The table of codes.
#include "lint/codes.h"

#include <array>

namespace plotweave::lint {
namespace {

using enum CodeId;
// Short names for the two severities, so that a row of the table stays readable. The prefix of the
// code string has to agree with the one chosen: each E row carries kError and each W row kWarning.
constexpr Severity kError = Severity::Error;
constexpr Severity kWarning = Severity::Warning;

// The position of a row is its key: code() indexes this array with the numeric value of the
// CodeId, so the rows must stand in exactly the order of the enumerators. SimilarName, for
// instance, comes after fourteen errors, has the value 14, and finds the row "W01" at index 14. A
// kind added in the middle of the enumeration needs its row at the same place here; a row out of
// place would give every kind it shifts the wrong code, name and severity. The array's length is
// deduced from the rows, so a missing row is not a compile error.
constexpr std::array kCodes{
    Code{PathDoesNotExist, "E01", "path-does-not-exist", kError,
         "An entry of the story cannot be queried: it does not exist, or is a link to nothing."},
    Code{FailedToOpenDefinitionFile, "E02", "failed-to-open-definition-file", kError,
         "A definition file cannot be opened."},
    Code{FailedToReadDirectory, "E03", "failed-to-read-directory", kError,
         "A folder of the story cannot be listed, or an entry is neither a file nor a folder."},
    Code{InputError, "E04", "input-error", kError,
         "A line of a definition file cannot be read or is not UTF-8: the file is left out."},
    Code{ExpressionFailed, "E05", "expression-failed", kError,
         "A line of conditions cannot be parsed: the event is left out."},
    Code{ConflictingChanges, "E06", "conflicting-changes", kError,
         "Two ways of one event could be confused: the event is left out."},
    Code{OneChangePerAspect, "E07", "one-change-per-aspect", kError,
         "One way of an event names an aspect twice: the event is left out."},
    Code{InvalidEventNameCharacter, "E08", "invalid-event-name-character", kError,
         "A header's name holds a character that names cannot hold."},
    Code{AspectDeclaration, "E09", "aspect-declaration", kError,
         "An aspect declaration before the first header of a one-file story is wrong."},
    Code{SubheaderWithoutMatchingHeader, "E10", "subheader-without-matching-header", kError,
         "A header is more than one level deeper than the header above it."},
    Code{TooManyAlternatives, "E11", "too-many-alternatives", kError,
         "An event expands to too many alternatives: the event is left out."},
    Code{FailedToOpenAspectFile, "E12", "failed-to-open-aspect-file", kError,
         "The aspect file cannot be opened: the story is read without it."},
    Code{FailedToReadAspectFile, "E13", "failed-to-read-aspect-file", kError,
         "The aspect file cannot be read or is not UTF-8: the story is read without it."},
    Code{AspectFileDeclaration, "E14", "aspect-file-declaration", kError,
         "A line of the aspect file is wrong: the line is left out."},
    Code{SimilarName, "W01", "similar-name", kWarning,
         "A name used once is nearly the name of another value of its aspect, or of another "
         "aspect: probably a typing mistake."},
    Code{MistypedChange, "W02", "mistyped-change", kWarning,
         "A value ends in \" -\" or \"=\" or begins with \">\": probably a change mistyped."},
    Code{EmptyValue, "W03", "empty-value", kWarning,
         "A condition names the empty value of an aspect whose default is not empty: probably "
         "a value left out."},
    Code{HeaderOpensNothing, "W04", "header-opens-nothing", kWarning,
         "A header opens no event and nests no header: headers are never comments."},
    Code{ByteOrderMark, "W05", "byte-order-mark", kWarning,
         "A file starts with a byte order mark, which becomes part of its first line."},
    Code{ConfusableCharacter, "W06", "confusable-character", kWarning,
         "A name mixes Latin, Greek or Cyrillic letters that look alike."},
    Code{PassedOverFile, "W07", "passed-over-file", kWarning,
         "A file that looks like a definition file is passed over: its events are not read."},
    Code{DuplicateEventName, "W08", "duplicate-event-name", kWarning,
         "Two events have the same name: reports cannot tell them apart."},
    Code{UnusedAspect, "W09", "unused-aspect", kWarning,
         "An aspect of the aspect file is mentioned by no event."},
    Code{EmptyStory, "W10", "empty-story", kWarning,
         "The story holds no definition file, or no event."},
};

}  // namespace

// The span refers to the constant table itself, not to a copy, so it and the string views in its
// rows stay valid for the whole run.
std::span<const Code> all_codes() { return kCodes; }

// A direct lookup by position, without a search and without a bounds check: `id` must be one of
// the declared enumerators. The reference points into the constant table, so callers may keep it.
const Code& code(CodeId id) { return kCodes[static_cast<std::size_t>(id)]; }

}  // namespace plotweave::lint
