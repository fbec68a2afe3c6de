// The explicit search: breadth first from the start over packed states, each
// stored once, up to a limit; from what it stored, every verdict with a
// shortest path, the stuck states, and with goals the soft locks and points
// of no return.
#pragma once

#include "explore/compact_story.h"
#include "explore/exploration.h"
#include "explore/explore.h"
#include "explore/fixpoint.h"

namespace plotweave::explore {

// Searches `story` within `options.max_states` and fills `result`: the search
// statistics, the paths, and every event's, alternative's, condition's and
// goal's result; what it cannot decide stays unknown. `result.paths` must be
// empty (made with the story's event starts).
void explicit_search(const CompactStory& story, const Fixpoint& fixpoint,
                     const ExploreOptions& options, Exploration& result);

}  // namespace plotweave::explore
