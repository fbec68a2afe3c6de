// The relaxed fixpoint by a work list, as planners compute relaxed reachability.
#include "explore/fixpoint.h"

namespace plotweave::explore {

Fixpoint compute_fixpoint(const CompactStory& story) {
  Fixpoint result;
  result.condition_starts = story.condition_starts();
  const std::uint64_t conditions = result.condition_starts.back();
  const std::size_t alternatives = story.alternative_count();
  result.possible.assign(conditions, false);
  result.alive.assign(alternatives, false);

  // The alternatives requiring each condition, as one array in condition order.
  std::vector<std::uint32_t> requirer_starts(conditions + 1, 0);
  for (const CompactEntry& entry : story.entries) {
    ++requirer_starts[result.condition_starts[entry.aspect] + entry.from + 1];
  }
  for (std::uint64_t c = 0; c < conditions; ++c) requirer_starts[c + 1] += requirer_starts[c];
  std::vector<std::uint32_t> requirers(story.entries.size());
  {
    std::vector<std::uint32_t> fill(requirer_starts.begin(), requirer_starts.end() - 1);
    for (std::size_t alt = 0; alt < alternatives; ++alt) {
      for (const CompactEntry& entry : story.entries_of(alt)) {
        requirers[fill[result.condition_starts[entry.aspect] + entry.from]++] =
            static_cast<std::uint32_t>(alt);
      }
    }
  }

  std::vector<std::uint32_t> missing(alternatives);
  std::vector<std::uint64_t> work;
  work.reserve(story.aspect_count());
  const auto make_possible = [&](std::uint64_t condition) {
    if (!result.possible[condition]) {
      result.possible[condition] = true;
      work.push_back(condition);
    }
  };
  const auto wake = [&](std::size_t alt) {
    result.alive[alt] = true;
    for (const CompactEntry& entry : story.entries_of(alt)) {
      make_possible(result.condition_starts[entry.aspect] + entry.to);
    }
  };
  for (std::size_t alt = 0; alt < alternatives; ++alt) {
    missing[alt] = story.alternative_starts[alt + 1] - story.alternative_starts[alt];
  }
  for (std::size_t a = 0; a < story.aspect_count(); ++a) {
    if (story.value_counts[a] > 0) make_possible(result.condition_starts[a]);
  }
  for (std::size_t alt = 0; alt < alternatives; ++alt) {
    if (missing[alt] == 0) wake(alt);
  }
  while (!work.empty()) {
    const std::uint64_t condition = work.back();
    work.pop_back();
    for (std::uint32_t r = requirer_starts[condition]; r < requirer_starts[condition + 1]; ++r) {
      const std::uint32_t alt = requirers[r];
      if (--missing[alt] == 0) wake(alt);
    }
  }
  return result;
}

}  // namespace plotweave::explore
