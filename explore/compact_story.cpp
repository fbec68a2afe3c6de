// The one place that reads the story model: it copies what exploring needs
// into the flat arrays of CompactStory.
#include "explore/compact_story.h"

#include "loader/story.h"

namespace plotweave::explore {

std::vector<std::uint64_t> CompactStory::condition_starts() const {
  std::vector<std::uint64_t> starts(value_counts.size() + 1, 0);
  for (std::size_t a = 0; a < value_counts.size(); ++a) starts[a + 1] = starts[a] + value_counts[a];
  return starts;
}

CompactStory compact_story(const loader::Story& story) {
  CompactStory compact;
  compact.value_counts.reserve(story.aspect_count());
  for (std::size_t a = 0; a < story.aspect_count(); ++a) {
    compact.value_counts.push_back(static_cast<std::uint32_t>(story.value_count(a)));
  }
  const std::size_t events = story.model().event_count();
  compact.event_starts.reserve(events + 1);
  // Room for every alternative at once, and for the entries of a few each,
  // so that the arrays grow seldom on a large story.
  std::size_t alternatives = 0;
  for (std::size_t e = 0; e < events; ++e)
    alternatives += story.model().event(e).alternative_count();
  compact.alternative_starts.reserve(alternatives + 1);
  compact.entries.reserve(4 * alternatives);
  for (std::size_t e = 0; e < events; ++e) {
    compact.add_event();
    const model::Event event = story.model().event(e);
    const std::size_t count = event.alternative_count();
    for (std::size_t i = 0; i < count; ++i) {
      for (const model::Entry entry : event.alternative(i)) {
        compact.add_entry({static_cast<std::uint32_t>(entry.aspect),
                           static_cast<std::uint32_t>(entry.from),
                           static_cast<std::uint32_t>(entry.to)});
      }
      compact.end_alternative();
    }
  }
  return compact;
}

}  // namespace plotweave::explore
