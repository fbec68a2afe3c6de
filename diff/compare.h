// What changed for the player between two versions of a story, both explored
// with the same options: events and ways that became possible or impossible,
// conditions that became reachable or never, goals whose verdict or shortest
// path changed, soft locks, points of no return and dead ends that appeared
// or went, and what was added, removed or renamed. Everything is matched by
// name, as the reports print it: events by their name, conditions by their
// aspect's and value's names, ways by what decides them among their event's
// ways (findings::Names::way), goals by their text. Where one version could
// not tell, the change is said to be undecided, never invented.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "explore/compact_story.h"
#include "explore/exploration.h"
#include "findings/catalogue.h"
#include "findings/gates.h"
#include "loader/story.h"
#include "support/big_count.h"

namespace plotweave::diff {

// One version of the story and what exploring it found. All three must
// outlive the comparison.
struct Version {
  const loader::Story& story;
  const explore::CompactStory& compact;
  const explore::Exploration& exploration;
  // By the index of each goal given: its index among the goals this version
  // was explored with, or nothing where the goal names nothing here.
  std::vector<std::optional<std::uint32_t>> goals;
  // Whether intended endings were explored with, so that the stuck states
  // are dead ends.
  bool endings = false;
};

// What a change is about.
enum class Subject : std::uint8_t {
  Event,            // an event, by name
  Way,              // a way of an event, by what decides it
  Aspect,           // an aspect (renamed)
  Condition,        // an aspect's value
  Goal,             // a goal given, by its text: its verdict and its shortest path
  SoftLock,         // the states from which a goal (or every goal) can no longer be reached
  PointOfNoReturn,  // a step that loses goals
  DeadEnd,          // the states where play ends and no ending holds
};

// What one version says of what a change is about.
struct Answer {
  bool present = true;  // false where it is not in this version (added, removed, names nothing)
  explore::Verdict verdict = explore::Verdict::Unknown;
  explore::Proof proof = explore::Proof::None;
  // With Reachable (or a state of a soft lock, a dead end, a point of no
  // return): where its path ends in this version's path tree.
  explore::Witness at;
  // Soft locks and dead ends: how many states, when this version knows.
  std::optional<support::BigCount> states;
};

struct Change {
  findings::Kind kind = findings::Kind::Undecided;
  Subject subject = Subject::Event;
  // The event (Event, Way) or the aspect (Aspect) in each version that has it.
  std::optional<std::uint64_t> old_id;
  std::optional<std::uint64_t> new_id;
  // The way (Way; the step of a point of no return), by its index.
  std::optional<std::uint32_t> old_way;
  std::optional<std::uint32_t> new_way;
  std::optional<explore::Condition> old_condition;
  std::optional<explore::Condition> new_condition;
  // Goal: its index among the goals given; a soft lock's goal, none for any goal.
  std::optional<std::uint32_t> goal;
  // A point of no return: the goals it now loses, or no longer loses, by
  // their index among the goals given.
  std::vector<std::uint32_t> goals;
  Answer before;
  Answer after;
  // The kind of finding this change brings into the story (a goal that can
  // no longer be reached brings GoalUnreachable, an event that can no longer
  // happen NeverPossible), which `--fail-on` lists; none for a change that
  // brings nothing in (a rename, an improvement).
  std::optional<findings::Kind> introduces;
};

// The reachable states of one version: exact, or what is known of them.
struct StateCount {
  bool complete = false;
  support::BigCount states;  // exact when complete, a lower bound otherwise
  std::optional<support::BigCount> bound;
};

struct Comparison {
  // In the order of the report: goals first, then events by the new
  // version's id (each with its ways), conditions, soft locks, points of no
  // return, dead ends; then what the old version alone has.
  std::vector<Change> changes;
  StateCount old_states;
  StateCount new_states;
  // Answers unknown in both versions (events, ways, conditions, goals), of
  // which no change can be said.
  std::uint64_t unknown_in_both = 0;
};

// Compares the two versions; `goals` are the goals given, as typed.
[[nodiscard]] Comparison compare(const Version& old_version, const Version& new_version,
                                 std::span<const std::string> goals);

// What the comparison found, as `--fail-on` reads it: each change's kind, and
// the kind it brings into the story, with the change's own severity. A gate
// of a kind of finding (`goal-unreachable`) thus fails on what the change
// brought in, not on what both versions have.
[[nodiscard]] std::vector<findings::Found> found(const Comparison& comparison);

// The severity a change is reported with: an error when it fails one of
// `gates`, its kind's otherwise.
[[nodiscard]] findings::Severity severity(const Change& change, const findings::Gates& gates);

}  // namespace plotweave::diff
