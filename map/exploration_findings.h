// The findings of an exploration in the form the map draws them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "explore/explore.h"
#include "explore/exploration.h"
#include "map/findings.h"
#include "map/story_source.h"

namespace plotweave::map {

// Takes the exploration over: the colours of every event now, the details
// of one when the page asks for them, read from `source`, which must outlive
// the findings. An exploration of the fixpoint alone may come without
// results per way: they follow from the conditions that can never hold.
[[nodiscard]] Findings findings_from(explore::Exploration exploration, const StorySource& source);

// Explores the source's story as `plotweave explore` does with these goals:
// the fixpoint, then the search up to `max_states` states (0 for the
// fixpoint alone). When not given: explore's default for a story of at most
// `searched_events` events, the fixpoint alone beyond, where the search over
// a wide story's states takes minutes and a map of folders would show little
// of it.
[[nodiscard]] Findings explore_findings(const StorySource& source,
                                        std::optional<std::uint64_t> max_states,
                                        std::size_t searched_events,
                                        std::vector<explore::GoalTarget> goals = {});

}  // namespace plotweave::map
