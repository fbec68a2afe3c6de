// The findings of an exploration in the form the map draws them.
#pragma once

#include "explore/exploration.h"
#include "map/findings.h"
#include "map/story_source.h"

namespace plotweave::map {

[[nodiscard]] Findings findings_from(const explore::Exploration& exploration,
                                     const StorySource& source);

}  // namespace plotweave::map
