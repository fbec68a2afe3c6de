// The directed search: for what a complete search could not decide, paths
// found by searching toward each target (an alternative that applies, a
// condition that holds, a goal) instead of visiting every state. A path
// found proves "reachable"; it is not known to be a shortest one. Nothing
// it does proves "never".
//
// Two sweeps, both on every thread and both the same for any number of
// threads (the work is cut into tasks of fixed seeds, merged in task order):
// random walks from the start, which on large stories settle most targets
// at a small cost each, then a greedy best-first search per target left,
// guided by the relaxed distance (the additive heuristic) from each state
// to the conditions the target needs. Every target a path passes is
// settled by it, whichever target the path was looked for.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "explore/compact_story.h"
#include "explore/exploration.h"
#include "explore/explore.h"
#include "explore/fixpoint.h"

namespace plotweave::explore {

struct DirectedStats {
  std::uint64_t states = 0;  // states visited by walks and searches, with repeats
  std::uint64_t walked = 0;  // targets the random walks settled
  bool stopped = false;      // the deadline or the caller ended it before its budget
};

// Settles what it can of the alternatives, conditions and goals (`options.goals`)
// that `result` leaves unknown: each one reached becomes Reachable, with its
// path added to `result.paths` and `Witness::shortest` false. Alternatives
// the fixpoint proved never are not tried. Events are left for the caller to
// sum up. Stops at `deadline` or when `options.cancelled` answers true.
DirectedStats directed_search(const CompactStory& story, const Fixpoint& fixpoint,
                              const ExploreOptions& options,
                              std::optional<std::chrono::steady_clock::time_point> deadline,
                              Exploration& result);

}  // namespace plotweave::explore
