// Exploring a story: the relaxed fixpoint, then the engines that can answer.
// Today the explicit search alone; the symbolic engine, the pairs and the
// directed search join it here, each filling what the one before left
// unknown.
#include "explore/explore.h"

#include "explore/explicit_search.h"
#include "explore/fixpoint.h"

namespace plotweave::explore {

Exploration explore_story(const CompactStory& story, const ExploreOptions& options) {
  const Fixpoint fixpoint = compute_fixpoint(story);
  std::vector<std::uint32_t> event_starts(story.event_starts.begin(), story.event_starts.end() - 1);
  Exploration result;
  result.paths = PathTree(std::move(event_starts));
  explicit_search(story, fixpoint, options, result);
  return result;
}

}  // namespace plotweave::explore
