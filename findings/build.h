// Findings from what the analyses produce: a lint report, an exploration.
// Builders only gather and word; ordering and printing are the renderers'.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "explore/compact_story.h"
#include "explore/exploration.h"
#include "findings/finding.h"
#include "findings/gates.h"
#include "findings/names.h"
#include "findings/why.h"
#include "lint/lint.h"
#include "loader/story.h"

namespace plotweave::findings {

// One lint diagnostic as a finding: its kind, place, message, hint and
// related places, the texts in display form.
[[nodiscard]] Finding lint_finding(const lint::Diagnostic& diagnostic);
// Every diagnostic of the report, in its order.
[[nodiscard]] std::vector<Finding> lint_findings(const lint::LintReport& report);

struct ExplorationInput {
  const loader::Story& story;
  const explore::CompactStory& compact;
  const explore::Exploration& exploration;
  // The goals as resolved, in the exploration's order: the places of the
  // goals' findings and the why of those that can never be reached. Without
  // them a goal's finding has no place, and its why only the conditions.
  std::span<const explore::GoalTarget> goals = {};
};

struct ExplorationFindingOptions {
  // A Path finding (a shortest path) for every reachable event.
  bool paths = false;
  // How event names are written into the messages and the why.
  Segments segments = Segments::Plain;
  // Whether the findings are worded (message and why). Unworded ones keep
  // their kind, place, proof, path and subject: enough for a caller that
  // only sorts events by what was found about them (the map's colours) to
  // look at a million events without writing a million sentences.
  bool worded = true;
  // Whether what the search left undecided is a finding (Unknown); SARIF,
  // which lists only what was found, leaves it out and so never words it.
  bool unknowns = true;
  // Whether the finding of an event that can never happen carries its why (a
  // line per blocked way, each naming what brings the condition about);
  // SARIF's message of such an event is the sentence alone.
  bool event_why = true;
  // The kinds whose findings fail the run (--fail-on): those are errors.
  Gates gates = {};
};

// The findings of one exploration, built as they are asked for: all of them,
// or those about one event, so that a caller that shows a few events of a
// large story words only theirs. Reads the input, which must outlive it.
class ExplorationFindings {
 public:
  ExplorationFindings(const ExplorationInput& input, const ExplorationFindingOptions& options = {});

  // Every finding, in the order of exploration_findings below.
  [[nodiscard]] std::vector<Finding> all() const;
  // The same, handed to `take` one at a time as each is built.
  void each(const std::function<void(const Finding&)>& take) const;
  // The findings whose subject is `event`, in that order: its verdict (never
  // possible, unknown, or its path when `paths` is set), the stuck states and
  // soft locks whose paths it ends, its points of no return.
  [[nodiscard]] std::vector<Finding> about_event(std::uint64_t event) const;
  // The findings about conditions (never holds, unknown), in condition order.
  [[nodiscard]] std::vector<Finding> about_conditions() const;
  // Each goal's verdict (reachable, unreachable, unknown), in the order given:
  // placed at its first part (an event's header, a value's first mention),
  // with its path or why it can never be reached.
  [[nodiscard]] std::vector<Finding> about_goals() const;
  // Every finding, ordered by file and then line, and among those of one
  // place in the order of all(), handed to `take` one at a time: each is
  // built when it is handed over, so that a report of a million findings
  // holds one of them at a time, not all.
  void each_by_place(const std::function<void(const Finding&)>& take) const;

 private:
  [[nodiscard]] std::optional<Finding> event_finding(std::uint64_t event) const;
  [[nodiscard]] std::optional<Finding> condition_finding(const explore::ConditionResult& c) const;
  [[nodiscard]] Finding state_finding(const explore::StateSummary& summary, std::size_t index,
                                      Kind kind) const;
  [[nodiscard]] Finding no_return_finding(std::size_t point) const;
  [[nodiscard]] Finding goal_finding(std::size_t goal) const;
  [[nodiscard]] Finding with_gates(Finding finding) const;

  // A step that can lose goals: once, at the shallowest state where it does,
  // with every goal it can lose; `story` when no goal at all can be reached
  // after it.
  struct Point {
    explore::NoReturn point;
    bool story = false;
  };

  ExplorationInput input_;
  ExplorationFindingOptions options_;
  Names names_;
  std::optional<WhyNever> why_;  // only when worded
  Kind stuck_kind_;              // dead ends where endings were given
  std::vector<Point> points_;    // by distance, then event, then alternative
  // The examples of states and the points of no return by the event that
  // ends their paths, ascending: (event, what), where `what` numbers the
  // stuck states' examples, then the soft locks', then the points of no return.
  std::vector<std::pair<std::uint64_t, std::size_t>> by_event_;
};

// The findings of an exploration, in this order: per event by id (never
// possible, unknown, or its path when asked for), per condition (never holds
// or unknown), the stuck states' examples (dead ends' where endings were
// given), the soft locks' examples, the points of no return: every step that
// can lose a goal, once, naming the goals it loses. Renderers that order by place keep this order
// among findings of one place.
[[nodiscard]] std::vector<Finding> exploration_findings(
    const ExplorationInput& input, const ExplorationFindingOptions& options = {});

// Every kind an exploration found, whatever the examples show, each once
// with the severity it is reported with (before gates): what the gates of
// --fail-on are held to. A goal's verdict is found as its kind; soft locks
// are those from which no goal can be reached; points of no return those of
// any goal.
[[nodiscard]] std::vector<Found> exploration_found(const explore::Exploration& exploration);

// The place of a state: its file and the line of the header of the last event
// of its path; none for the start.
[[nodiscard]] Place state_place(const loader::Story& story, const explore::PathTree& tree,
                                explore::PathNode node);

}  // namespace plotweave::findings
