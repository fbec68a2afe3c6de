// The symbolic engine: the reachable states as decision diagrams, one
// breadth-first layer at a time, so that a story of 10^10 states or 2^100
// costs what its structure costs, not what its states number.
#pragma once

#include <cstdint>
#include <optional>

#include "explore/compact_story.h"
#include "explore/exploration.h"
#include "explore/explore.h"
#include "explore/fixpoint.h"
#include "explore/symbolic_order.h"

namespace plotweave::explore {

// The limit on decision-diagram nodes when none is given, which keeps the
// whole run under 1 GiB: the node table at 20 bytes a node and the
// library's six caches at a quarter entry a node, about 55 bytes a node in
// all as measured at the limit (883 MB; docs/performance.md).
inline constexpr std::uint64_t kDefaultMaxNodes = 16'000'000;

// The most decision-diagram variables the engine takes on: the library's
// operations recurse once per variable, and this bounds their stack to a
// few megabytes whatever the story.
inline constexpr std::uint32_t kMaxSymbolicVariables = 8192;

// Searches `story` within `options.max_nodes` decision-diagram nodes (and
// the time limit and cancellation of `options`; the time limit counts from
// this call). When every reachable state is found, fills `result`
// completely and exactly, as the explicit search would on a complete search
// (verdicts, shortest distances with witness paths, exact counts, stuck
// states, endings, soft locks and points of no return, and the factors when
// asked, unless the reached set's diagram times the aspects is too large for
// them to be worth their time), sets `result.search.engine` to Symbolic and
// returns true.
// What `result` held before (a partial explicit search, say) is replaced,
// paths included; of its statistics only `stored`, the explicit search's,
// is kept. Otherwise leaves `result` as it was and returns false: the
// diagrams outgrew the limit, the time ran out, the run was cancelled, or
// the story needs more than kMaxSymbolicVariables variables.
//
// In a state where an intended ending (`options.endings`) holds, play ends:
// no alternative is taken there, so none applies there, nothing follows
// from it, and it is neither stuck nor, for an event's part of a goal, a
// state where that event can be taken.
//
// Safe to call from any thread: the decision-diagram library is the
// process's, so calls take turns (a call waits for the one before it, at
// most until its own time limit or cancellation).
[[nodiscard]] bool symbolic_search(const CompactStory& story, const Fixpoint& fixpoint,
                                   const ExploreOptions& options, Exploration& result);

// How the engine builds its diagrams, for benchmarks and tests; the plain
// call above uses the defaults.
struct SymbolicTuning {
  // The order of the aspects in the diagrams; without one, each order is
  // tried for the first layers and the one whose layers are smallest goes
  // on.
  std::optional<symbolic::AspectOrder> order;
  // Whether the library may reorder variables by sifting as diagrams grow
  // (each aspect's variables kept together).
  bool reorder = false;
  // Whether the search stops, leaving `result` alone, as soon as its layers
  // show that it will not finish within the node limit or the time limit
  // (symbolic::beyond_reach): for a caller with other engines to follow,
  // which the time would serve better.
  bool give_up = false;
};

// What a search cost, for benchmarks.
struct SymbolicFigures {
  symbolic::AspectOrder order = symbolic::AspectOrder::Ways;  // the order that went on
  std::uint32_t variables = 0;
  std::uint64_t peak_nodes = 0;  // the largest node table
  std::uint64_t layers = 0;
  std::uint64_t layer_nodes = 0;  // the nodes of all layers, each counted alone
  double search_seconds = 0;      // the layers alone, before what is read from them
  bool gave_up = false;           // the layers showed the search would not finish
};

[[nodiscard]] bool symbolic_search(const CompactStory& story, const Fixpoint& fixpoint,
                                   const ExploreOptions& options, Exploration& result,
                                   const SymbolicTuning& tuning, SymbolicFigures* figures);

}  // namespace plotweave::explore
