// Findings from what the analyses produce: a lint report, an exploration.
// Builders only gather and word; ordering and printing are the renderers'.
#pragma once

#include <vector>

#include "explore/compact_story.h"
#include "explore/exploration.h"
#include "findings/finding.h"
#include "findings/names.h"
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
};

struct ExplorationFindingOptions {
  // A Path finding (a shortest path) for every reachable event.
  bool paths = false;
  // How event names are written into the messages and the why.
  Segments segments = Segments::Plain;
};

// The findings of an exploration, in this order: per event by id (never
// possible, unknown, or its path when asked for), per condition (never holds
// or unknown), the stuck states' examples, the soft locks' examples, the
// points of no return. Renderers that order by place keep this order among
// findings of one place.
[[nodiscard]] std::vector<Finding> exploration_findings(
    const ExplorationInput& input, const ExplorationFindingOptions& options = {});

// The place of a state: its file and the line of the header of the last event
// of its path; none for the start.
[[nodiscard]] Place state_place(const loader::Story& story, const explore::PathTree& tree,
                                explore::PathNode node);

}  // namespace plotweave::findings
