// Colours and legend words of the findings.
#include "map/legend.h"

namespace plotweave::map {
namespace {

// Holds one row per Category at the index equal to its numeric value, so a lookup is plain
// indexing and a walk over the table yields legend order; a row added or moved here must match the
// enum.
constexpr CategoryStyle kStyles[] = {
    {Category::NoReturn, "no-return", "#f59e0b",
     "point of no return: taking it can lose the story, found by the complete search"},
    {Category::SoftLock, "soft-lock", "#c084fc",
     "leads into a soft lock (no goal can be reached), found by the complete search"},
    {Category::Stuck, "stuck", "#facc15", "leads into a stuck state, found by the search"},
    {Category::NeverByFixpoint, "never-fixpoint", "#ef4444",
     "never possible, proved by the fixpoint"},
    {Category::NeverByPairs, "never-pairs", "#f87171",
     "never possible, proved by a pair of conditions that never hold together"},
    {Category::NeverBySearch, "never-search", "#fca5a5",
     "never possible, proved by the complete search"},
    {Category::Reachable, "reachable", "#86efac", "reachable, by a shortest path"},
    {Category::ReachableByAPath, "reachable-path", "#d9f99d",
     "reachable, by a path not proved shortest"},
    {Category::Unknown, "unknown", "#e2e8f0", "unknown: not proved either way"},
};

}  // namespace

// The span views static storage, so it stays valid after the call.
std::span<const CategoryStyle> category_styles() { return kStyles; }

// The row's own category field is not consulted: NeverByFixpoint is 3 and picks the fourth row,
// "never-fixpoint". The argument must be a declared enumerator.
const CategoryStyle& style_of(Category category) {
  return kStyles[static_cast<std::size_t>(category)];
}

}  // namespace plotweave::map
