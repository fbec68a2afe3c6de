// The symbolic engine: the reachable states as decision diagrams, one
// breadth-first layer at a time, so that a story of 10^10 states or 2^100
// costs what its structure costs, not what its states number.
#pragma once

#include "explore/compact_story.h"
#include "explore/exploration.h"
#include "explore/explore.h"
#include "explore/fixpoint.h"

namespace plotweave::explore {

// Searches `story` within `options.max_nodes` decision-diagram nodes (and
// the time limit and cancellation of `options`). When every reachable state
// is found, fills `result` completely and exactly, as the explicit search
// would on a complete search (verdicts, shortest distances with witness
// paths, exact counts, stuck states, endings, soft locks and points of no
// return), sets `result.search.engine` to Symbolic and returns true.
// What `result` held before (a partial explicit search, say) is replaced,
// paths included. Otherwise leaves `result` as it was and returns false.
[[nodiscard]] bool symbolic_search(const CompactStory& story, const Fixpoint& fixpoint,
                                   const ExploreOptions& options, Exploration& result);

}  // namespace plotweave::explore
