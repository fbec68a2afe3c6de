// Small stories written out in tests: value counts per aspect, and per event
// its alternatives as lists of entries.
#pragma once

#include <vector>

#include "explore/compact_story.h"

namespace plotweave::explore {

using TestAlternative = std::vector<CompactEntry>;

inline CompactStory make_story(std::vector<std::uint32_t> value_counts,
                               const std::vector<std::vector<TestAlternative>>& events) {
  CompactStory story;
  story.value_counts = std::move(value_counts);
  for (const std::vector<TestAlternative>& event : events) {
    story.add_event();
    for (const TestAlternative& alternative : event) {
      for (const CompactEntry& entry : alternative) story.add_entry(entry);
      story.end_alternative();
    }
  }
  return story;
}

}  // namespace plotweave::explore
