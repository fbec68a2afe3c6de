// The one catalogue of what plotweave finds in a story: every kind of finding
// with its stable code, its name, its severity and what it means in one
// sentence. The lint's codes ("E05", "W01") and the exploration's
// ("never-possible", "soft-lock") are entries of one table, so that every
// output (text, JSON, SARIF, the editor's diagnostics, the map) names a
// finding the same way. Knows nothing of stories: the lint tags its
// diagnostics with these kinds, and everything above renders them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace plotweave::findings {

enum class Severity : std::uint8_t { Error, Warning, Note };
// "error", "warning", "note": as the compiler form and SARIF print them.
[[nodiscard]] std::string_view to_string(Severity severity);

// The command whose reports a kind belongs to, and whose manual page lists it.
enum class Tool : std::uint8_t { Lint, Explore, Diff };

enum class Kind : std::uint8_t {
  // The lint's errors: the loader refuses the story (or a part of it).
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
  // The lint's warnings: the story loads, but probably not as meant.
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
  UndeclaredAspect,
  // What exploring the story finds.
  NeverPossible,    // an event (or a way of one) that no play reaches
  NeverHolds,       // a condition that no reachable state has
  StuckState,       // a reachable state from which no step leads on
  DeadEnd,          // a stuck state where no intended ending holds
  SoftLock,         // a reachable state from which no goal can be reached
  PointOfNoReturn,  // a step that leads from a state where a goal can be reached into a soft lock
  GoalReachable,    // a goal's verdict: a path reaches it
  GoalUnreachable,  // a goal's verdict: no path can
  GoalUnknown,      // a goal's verdict: the search stopped first
  Unknown,          // an event or a condition that the search did not decide
  Path,             // a shortest path to an event (asked for with --paths)
  // What changed for the player between two versions of a story.
  Renamed,         // an event, aspect or value with a new name, the same to the player
  Added,           // an event or a way that is new
  Removed,         // an event or a way that is gone
  NowImpossible,   // an event or a way that could happen and can no longer (or is new and can't)
  NowPossible,     // an event or a way that could not happen and now can
  NowNeverHolds,   // a condition that could hold and can no longer (or is new and can't)
  NowHolds,        // a condition that could not hold and now can
  GoalLost,        // a goal that could be reached and can no longer
  GoalGained,      // a goal that could not be reached and now can
  GoalPathLength,  // a goal whose shortest path is longer or shorter
  SoftLockAdded,   // a goal that can now be lost
  SoftLockGone,    // a goal that can no longer be lost
  PointOfNoReturnAdded,  // a step that now loses a goal
  PointOfNoReturnGone,   // a step that no longer loses a goal
  DeadEndAdded,          // play can now end where no ending holds
  DeadEndGone,           // play no longer ends where no ending holds
  Undecided,             // known in one version, unknown in the other
};

struct KindInfo {
  Kind kind;
  Tool tool;
  std::string_view code;         // stable, printed in brackets: "E05", "never-possible"
  std::string_view name;         // a word for people, and SARIF's rule name once camel-cased
  Severity severity;             // as reported unless an option of the command changes it
  std::string_view summary;      // one sentence: what the kind means
  std::string_view description;  // a longer one, or empty
};

// Every kind, in the order of Kind.
[[nodiscard]] std::span<const KindInfo> all_kinds();
[[nodiscard]] const KindInfo& info(Kind kind);
// The kind of a code as printed, if any.
[[nodiscard]] std::optional<Kind> find_kind(std::string_view code);

}  // namespace plotweave::findings
