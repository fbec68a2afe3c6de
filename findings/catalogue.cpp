// The catalogue: one row per kind of finding.
#include "findings/catalogue.h"

#include <array>

namespace plotweave::findings {
namespace {

using enum Kind;
// Short names for the severities keep the rows below narrow. Only lint rows carry this one, those
// whose codes run from E01 to E14; no finding of the exploration or of the comparison starts out
// as an error.
constexpr Severity kError = Severity::Error;
// Shared by all three tools: the lint's W codes have it, and so do those rows of the other two
// that tell of a loss, such as never-possible or goal-lost.
constexpr Severity kWarning = Severity::Warning;
// No lint row uses this one. The exploration and the comparison give it to results that are
// information rather than a complaint, such as goal-reachable or now-possible.
constexpr Severity kNote = Severity::Note;
// In lint rows the code and the name differ ("E05" and "expression-failed"), and the description
// is empty, so a caller that prints a longer text must cope with having only the summary.
constexpr Tool kLint = Tool::Lint;
// In these rows the code and the name are the same word, and each row has a description but the
// one for Path.
constexpr Tool kExplore = Tool::Explore;
// Here too the code mostly serves as the name, but four rows part them: "renamed" is named
// "name-changed", "added" "added-to-story", "removed" "removed-from-story" and "undecided"
// "change-undecided". Code and name are therefore not interchangeable, even outside the lint.
constexpr Tool kDiff = Tool::Diff;

// The rows must stand in the order of the enumerators of Kind, because info() uses a kind's number
// as the index: ExpressionFailed is 4, so its row must be the fifth. A new kind needs its row at
// the same place as its enumerator. Each row spells out KindInfo because the array's element type
// and length are deduced from the initializers. Codes must stay unique, since find_kind() stops at
// the first match. The texts are string literals, so the views in a row stay valid for the whole
// run.
constexpr std::array kKinds{
    KindInfo{PathDoesNotExist, kLint, "E01", "path-does-not-exist", kError,
             "An entry of the story cannot be queried: it does not exist, or is a link to nothing.",
             ""},
    KindInfo{FailedToOpenDefinitionFile, kLint, "E02", "failed-to-open-definition-file", kError,
             "A definition file cannot be opened.", ""},
    KindInfo{FailedToReadDirectory, kLint, "E03", "failed-to-read-directory", kError,
             "A folder of the story cannot be listed, or an entry is neither a file nor a folder.",
             ""},
    KindInfo{InputError, kLint, "E04", "input-error", kError,
             "A line of a definition file cannot be read or is not UTF-8: the file is left out.",
             ""},
    KindInfo{ExpressionFailed, kLint, "E05", "expression-failed", kError,
             "A line of conditions cannot be parsed: the event is left out.", ""},
    KindInfo{ConflictingChanges, kLint, "E06", "conflicting-changes", kError,
             "Two ways of one event could be confused: the event is left out.", ""},
    KindInfo{OneChangePerAspect, kLint, "E07", "one-change-per-aspect", kError,
             "One way of an event names an aspect twice: the event is left out.", ""},
    KindInfo{InvalidEventNameCharacter, kLint, "E08", "invalid-event-name-character", kError,
             "A header's name holds a character that names cannot hold.", ""},
    KindInfo{AspectDeclaration, kLint, "E09", "aspect-declaration", kError,
             "An aspect declaration before the first header of a one-file story is wrong.", ""},
    KindInfo{SubheaderWithoutMatchingHeader, kLint, "E10", "subheader-without-matching-header",
             kError, "A header is more than one level deeper than the header above it.", ""},
    KindInfo{TooManyAlternatives, kLint, "E11", "too-many-alternatives", kError,
             "An event expands to too many alternatives: the event is left out.", ""},
    KindInfo{FailedToOpenAspectFile, kLint, "E12", "failed-to-open-aspect-file", kError,
             "The aspect file cannot be opened: the story is read without it.", ""},
    KindInfo{FailedToReadAspectFile, kLint, "E13", "failed-to-read-aspect-file", kError,
             "The aspect file cannot be read or is not UTF-8: the story is read without it.", ""},
    KindInfo{AspectFileDeclaration, kLint, "E14", "aspect-file-declaration", kError,
             "A line of the aspect file is wrong: the line is left out.", ""},
    KindInfo{SimilarName, kLint, "W01", "similar-name", kWarning,
             "A name used once is nearly the name of another value of its aspect, or of another "
             "aspect: probably a typing mistake.",
             ""},
    KindInfo{MistypedChange, kLint, "W02", "mistyped-change", kWarning,
             "A value ends in \" -\" or \"=\" or begins with \">\": probably a change mistyped.",
             ""},
    KindInfo{EmptyValue, kLint, "W03", "empty-value", kWarning,
             "A condition names the empty value of an aspect whose default is not empty: probably "
             "a value left out.",
             ""},
    KindInfo{HeaderOpensNothing, kLint, "W04", "header-opens-nothing", kWarning,
             "A header opens no event and nests no header: headers are never comments.", ""},
    KindInfo{ByteOrderMark, kLint, "W05", "byte-order-mark", kWarning,
             "A file starts with a byte order mark, which becomes part of its first line.", ""},
    KindInfo{ConfusableCharacter, kLint, "W06", "confusable-character", kWarning,
             "A name mixes Latin, Greek or Cyrillic letters that look alike.", ""},
    KindInfo{PassedOverFile, kLint, "W07", "passed-over-file", kWarning,
             "A file that looks like a definition file is passed over: its events are not read.",
             ""},
    KindInfo{DuplicateEventName, kLint, "W08", "duplicate-event-name", kWarning,
             "Two events have the same name: reports cannot tell them apart.", ""},
    KindInfo{UnusedAspect, kLint, "W09", "unused-aspect", kWarning,
             "An aspect of the aspect file is mentioned by no event.", ""},
    KindInfo{EmptyStory, kLint, "W10", "empty-story", kWarning,
             "The story holds no definition file, or no event.", ""},
    KindInfo{UndeclaredAspect, kLint, "W11", "undeclared-aspect", kWarning,
             "An aspect file is given, and a condition names an aspect it does not declare.",
             ""},
    KindInfo{NeverPossible, kExplore, "never-possible", "never-possible", kWarning,
             "An event can never happen.",
             "No path of play from the start leads to a state in which one of the event's "
             "alternatives applies."},
    KindInfo{NeverHolds, kExplore, "never-holds", "never-holds", kWarning,
             "A condition can never hold.", "No reachable state gives the aspect this value."},
    KindInfo{StuckState, kExplore, "stuck-state", "stuck-state", kNote, "Play can get stuck.",
             "A reachable state from which no step leads to another state."},
    KindInfo{DeadEnd, kExplore, "dead-end", "dead-end", kWarning,
             "Play can end where no ending holds.",
             "A reachable state from which no step leads to another state and where none of the "
             "intended endings holds: probably a forgotten gate."},
    KindInfo{SoftLock, kExplore, "soft-lock", "soft-lock", kNote, "The story can be lost.",
             "A reachable state from which no goal can be reached any more."},
    KindInfo{PointOfNoReturn, kExplore, "point-of-no-return", "point-of-no-return", kWarning,
             "A step can lose the story.",
             "Taken where a goal can still be reached, the step leads into a state from which "
             "none can."},
    KindInfo{GoalReachable, kExplore, "goal-reachable", "goal-reachable", kNote,
             "A goal can be reached.",
             "A path of play leads from the start to a state where every part of the goal holds."},
    KindInfo{GoalUnreachable, kExplore, "goal-unreachable", "goal-unreachable", kWarning,
             "A goal can never be reached.",
             "No path of play leads to a state where every part of the goal holds."},
    KindInfo{GoalUnknown, kExplore, "goal-unknown", "goal-unknown", kNote,
             "Whether a goal can be reached stayed unknown.",
             "The search stopped at its limit before it could tell."},
    KindInfo{Unknown, kExplore, "unknown", "unknown", kNote,
             "Whether an event can happen or a condition can hold stayed unknown.",
             "The search stopped at its limit before it could tell."},
    KindInfo{Path, kExplore, "path", "path", kNote, "An event can happen: a shortest path to it.",
             ""},
    KindInfo{Renamed, kDiff, "renamed", "name-changed", kNote,
             "An event, an aspect or a value has a new name.",
             "Its old name is gone and the new one is used in the same ways, so that nothing "
             "changes for the player but the name."},
    KindInfo{Added, kDiff, "added", "added-to-story", kNote, "An event or a way of one is new.",
             ""},
    KindInfo{Removed, kDiff, "removed", "removed-from-story", kNote,
             "An event or a way of one is gone.", ""},
    KindInfo{NowImpossible, kDiff, "now-impossible", "now-impossible", kWarning,
             "An event or a way of one can no longer happen.",
             "A path of play led to it in the old version, or it is new; in the new version none "
             "can."},
    KindInfo{NowPossible, kDiff, "now-possible", "now-possible", kNote,
             "An event or a way of one can now happen.",
             "No path of play led to it in the old version; in the new version one does."},
    KindInfo{NowNeverHolds, kDiff, "now-never-holds", "now-never-holds", kWarning,
             "A condition can no longer hold.",
             "A reachable state had it in the old version, or it is new; in the new version none "
             "has."},
    KindInfo{NowHolds, kDiff, "now-holds", "now-holds", kNote, "A condition can now hold.",
             "No reachable state had it in the old version; in the new version one has."},
    KindInfo{GoalLost, kDiff, "goal-lost", "goal-lost", kWarning,
             "A goal can no longer be reached.",
             "A path of play reached it in the old version; in the new version none can, or the "
             "goal names nothing there."},
    KindInfo{GoalGained, kDiff, "goal-gained", "goal-gained", kNote, "A goal can now be reached.",
             ""},
    KindInfo{GoalPathLength, kDiff, "goal-path-length", "goal-path-length", kNote,
             "A goal's shortest path is longer or shorter.", ""},
    KindInfo{SoftLockAdded, kDiff, "soft-lock-added", "soft-lock-added", kWarning,
             "The story can now be lost.",
             "In the old version a goal could be reached from every reachable state; in the new "
             "version some state can no longer reach it."},
    KindInfo{SoftLockGone, kDiff, "soft-lock-gone", "soft-lock-gone", kNote,
             "The story can no longer be lost.", ""},
    KindInfo{PointOfNoReturnAdded, kDiff, "point-of-no-return-added", "point-of-no-return-added",
             kWarning, "A step now loses a goal.",
             "Taken where the goal can still be reached, the step now leads into a state from "
             "which it cannot; in the old version it did not."},
    KindInfo{PointOfNoReturnGone, kDiff, "point-of-no-return-gone", "point-of-no-return-gone",
             kNote, "A step no longer loses a goal.", ""},
    KindInfo{DeadEndAdded, kDiff, "dead-end-added", "dead-end-added", kWarning,
             "Play can now end where no ending holds.",
             "In the old version every state where no step led on was an intended ending; in the "
             "new version some is not."},
    KindInfo{DeadEndGone, kDiff, "dead-end-gone", "dead-end-gone", kNote,
             "Play no longer ends where no ending holds.", ""},
    KindInfo{Undecided, kDiff, "undecided", "change-undecided", kNote,
             "Whether something changed is unknown: one version's search stopped first.",
             "One version could tell and the other could not within its limits, so no change is "
             "claimed."},
};

// Undecided is the last enumerator with number 52, so the table must have 53 rows, and a forgotten
// or surplus row stops the build. If a kind is ever added after Undecided, this line must name
// that kind instead, or the count would be taken from the wrong end. Only the number of rows is
// compared: two rows that trade places still pass, so their order has to be kept by hand, as does
// the match between a row's position and its first field.
static_assert(kKinds.size() == static_cast<std::size_t>(Undecided) + 1, "one row per kind");

}  // namespace

// The switch has no default branch, so that a compiler which warns about unhandled enumerators can
// point here when a severity is added. The returned views refer to literals and can be kept for as
// long as the caller likes.
std::string_view to_string(Severity severity) {
  switch (severity) {
    case Severity::Error:
      return "error";
    case Severity::Warning:
      return "warning";
    case Severity::Note:
      return "note";
  }
  // Reached only by a value that is none of the three enumerators, such as one cast from a number;
  // the result is then an empty view.
  return {};
}

// The span looks straight at the constant table without copying it, so it and the references taken
// from it stay valid for the whole run. Position equals the number of the kind: element 28 is
// DeadEnd.
std::span<const KindInfo> all_kinds() { return kKinds; }

// A plain index into the table, with no search and no range check, so the kind must be a real
// enumerator. SimilarName, for example, has number 14 and gives the fifteenth row, "W01". The
// reference points into the constant table and never dangles.
const KindInfo& info(Kind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// The way back from printed text to a kind, and the counterpart of info(). It goes through the
// rows one after another, which is cheap enough for a table of 53 short codes and needs no second
// index that would have to be kept in step.
std::optional<Kind> find_kind(std::string_view code) {
  for (const KindInfo& each : kKinds) {
    // The comparison is exact and takes case into account: "E05" finds ExpressionFailed, "e05"
    // finds nothing. Only the code counts and not the name, so "renamed" finds Renamed while
    // "name-changed" does not.
    if (each.code == code) return each.kind;
  }
  // An unknown code is an ordinary result and not an error here; the caller decides what to make
  // of it. Empty text ends here as well, because no row has an empty code.
  return std::nullopt;
}

}  // namespace plotweave::findings
