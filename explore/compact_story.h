// The story as exploring it needs it, in a few flat arrays: per aspect its
// number of values, per event its range of alternatives, per alternative its
// range of entries. Built once from the loaded story by the one adapter below,
// so that nothing else here depends on how the model stores alternatives.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace plotweave::loader {
class Story;
}

namespace plotweave::explore {

// One entry of an alternative: the aspect must have `from`; it has `to` after.
struct CompactEntry {
  std::uint32_t aspect = 0;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
};

struct CompactStory {
  std::vector<std::uint32_t> value_counts;        // by aspect id
  std::vector<std::uint32_t> event_starts;        // event e owns alternatives [e], [e + 1])
  std::vector<std::uint32_t> alternative_starts;  // alternative i owns entries [i], [i + 1])
  std::vector<CompactEntry> entries;

  CompactStory() : event_starts{0}, alternative_starts{0} {}

  [[nodiscard]] std::size_t aspect_count() const { return value_counts.size(); }
  [[nodiscard]] std::size_t event_count() const { return event_starts.size() - 1; }
  [[nodiscard]] std::size_t alternative_count() const { return alternative_starts.size() - 1; }
  [[nodiscard]] std::span<const CompactEntry> entries_of(std::size_t alternative) const {
    return {entries.data() + alternative_starts[alternative],
            entries.data() + alternative_starts[alternative + 1]};
  }
  // The number of conditions (aspect, value) of all aspects, and the index of
  // an aspect's first one; conditions are numbered aspect after aspect.
  [[nodiscard]] std::vector<std::uint64_t> condition_starts() const;

  // Building: an event, then its alternatives, each given entry by entry.
  void add_event() { event_starts.push_back(event_starts.back()); }
  void add_entry(CompactEntry entry) { entries.push_back(entry); }
  void end_alternative() {
    alternative_starts.push_back(static_cast<std::uint32_t>(entries.size()));
    ++event_starts.back();
  }
};

// The flat form of a loaded story.
[[nodiscard]] CompactStory compact_story(const loader::Story& story);

}  // namespace plotweave::explore
