// The findings of an exploration in the form the map draws them.
#pragma once

#include <cstdint>
#include <optional>

#include "explore/exploration.h"
#include "loader/story.h"
#include "map/findings.h"
#include "map/story_source.h"

namespace plotweave::map {

[[nodiscard]] Findings findings_from(const explore::Exploration& exploration,
                                     const StorySource& source);

// Explores `story` as `plotweave explore` does without goals: the fixpoint,
// then the search up to `max_states` states (explore's default when not
// given; 0 for the fixpoint alone).
[[nodiscard]] Findings explore_findings(const loader::Story& story, const StorySource& source,
                                        std::optional<std::uint64_t> max_states);

}  // namespace plotweave::map
