// Colours and legend words of the findings.
#include "map/legend.h"

namespace plotweave::map {
namespace {

// Holds the fixed table of colours and legend texts, and sorts each finding into one of its
// categories. A finding is first mapped to a category, whose numeric value then picks the table
// row, so rows must stay in the order of the enum: SoftLock is 1 and finds the second row.
constexpr CategoryStyle kStyles[] = {
    {Category::NoReturn, "no-return", "#f59e0b",
     "point of no return: taking it can lose the story, found by the complete search"},
    {Category::SoftLock, "soft-lock", "#c084fc",
     "leads into a soft lock (no goal can be reached), found by the complete search"},
    {Category::Stuck, "stuck", "#facc15", "leads into a stuck state, found by the search"},
    {Category::NeverByFixpoint, "never-fixpoint", "#ef4444",
     "never possible, proved by the fixpoint"},
    {Category::NeverBySearch, "never-search", "#fca5a5",
     "never possible, proved by the complete search"},
    {Category::Reachable, "reachable", "#86efac", "reachable, found by the search"},
    {Category::Unknown, "unknown", "#e2e8f0", "unknown: not proved either way"},
};

}  // namespace

std::span<const CategoryStyle> category_styles() { return kStyles; }

const CategoryStyle& style_of(Category category) {
  return kStyles[static_cast<std::size_t>(category)];
}

Category category_of(const EventFinding& finding) {
  // The first match wins: a reachable event that also has no_return set is coloured NoReturn, not
  // Reachable.
  if (finding.no_return) return Category::NoReturn;
  if (finding.leads_to_soft_lock) return Category::SoftLock;
  if (finding.leads_to_stuck) return Category::Stuck;
  switch (finding.verdict) {
    case Verdict::Reachable:
      return Category::Reachable;
    case Verdict::Never:
      // Any tier other than Search counts as proved by the fixpoint.
      return finding.tier == Tier::Search ? Category::NeverBySearch : Category::NeverByFixpoint;
    case Verdict::Unknown:
      break;
  }
  return Category::Unknown;
}

}  // namespace plotweave::map
