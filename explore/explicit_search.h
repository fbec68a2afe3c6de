// The explicit search: breadth first from the start over packed states, each
// stored once, up to a limit, on every thread; from what it stored, every
// verdict with a shortest path, the stuck states and the endings, and with
// goals the soft locks and points of no return, for any goal and for each.
#pragma once

#include <cstddef>

#include "explore/compact_story.h"
#include "explore/exploration.h"
#include "explore/explore.h"
#include "explore/fixpoint.h"

namespace plotweave::explore {

// How the search cuts a layer into work for its threads. The results are
// the same for any values; the defaults are for speed, and tests take small
// ones so that small stories go through every path of the parallel search.
struct SearchTuning {
  // A batch holds about this many applicable alternatives per thread.
  std::size_t batch_items_per_thread = std::size_t{1} << 17U;
  // A batch of fewer states is expanded on the calling thread alone.
  std::size_t parallel_states = 1024;
  // Chunks of a batch per thread, so that threads that finish early take more.
  std::size_t chunks_per_thread = 8;
};

// Searches `story` within `options.max_states` (on `options.jobs` threads;
// 0 for every processor allowed), stopping early at `options.time_limit`
// or when `options.cancelled` answers true, and fills `result`: the search
// statistics, the paths, and every event's, alternative's, condition's and
// goal's result; what it cannot decide stays unknown. `result.paths` must be
// empty (made with the story's event starts).
void explicit_search(const CompactStory& story, const Fixpoint& fixpoint,
                     const ExploreOptions& options, Exploration& result,
                     const SearchTuning& tuning = {});

}  // namespace plotweave::explore
