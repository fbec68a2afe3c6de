// Counting the uses of names, per aspect and value.
#include "lsp/name_counts.h"

#include "model/relations.h"

namespace plotweave::lsp {

// Counts, for each aspect, the events that mention it and, for each of its values, the events that
// require or set it. All values share one flat array: aspects with 2 and 3 values start at 0 and
// 2, and value v of an aspect is at its start plus v.
NameCounts count_names(const loader::Story& story) {
  NameCounts counts;
  const std::size_t aspects = story.names().aspect_count();
  counts.events.resize(aspects);
  counts.value_starts.resize(aspects);
  for (std::size_t a = 0; a < aspects; ++a) {
    counts.value_starts[a] = static_cast<std::uint32_t>(counts.values.size());
    counts.values.resize(counts.values.size() + story.names().value_count(a));
  }
  const model::Relations relations(story.model());
  std::vector<bool> required;
  std::vector<bool> set;
  for (std::size_t a = 0; a < aspects; ++a) {
    const std::size_t value_count = story.names().value_count(a);
    if (a >= story.model().aspect_count()) break;
    const model::EventIdList mentioned_by = relations.mentioned_by(a);
    counts.events[a] = static_cast<std::uint32_t>(mentioned_by.size());
    for (const model::EventId e : mentioned_by) {
      // Flags are cleared for each event, so it counts once however many alternatives agree.
      // Alternatives 1 to 2 and 1 to 1 add one to required of 1 and one to set of 2.
      required.assign(value_count, false);
      set.assign(value_count, false);
      const model::Event event = story.model().event(e);
      for (std::size_t k = 0; k < event.alternative_count(); ++k) {
        if (const auto entry = event.alternative(k).find(a)) {
          required[entry->from] = true;
          if (entry->to != entry->from) set[entry->to] = true;
        }
      }
      NameCounts::Uses* uses = counts.values.data() + counts.value_starts[a];
      for (std::size_t v = 0; v < value_count; ++v) {
        uses[v].required += required[v] ? 1 : 0;
        uses[v].set += set[v] ? 1 : 0;
      }
    }
  }
  return counts;
}

}  // namespace plotweave::lsp
