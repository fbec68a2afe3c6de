// Counting the uses of names, per aspect and value.
#include "lsp/name_counts.h"

#include <algorithm>

namespace plotweave::lsp {

const AspectCounts* NameCounts::find(std::string_view aspect) const {
  const auto it = std::lower_bound(
      aspects.begin(), aspects.end(), aspect,
      [](const AspectCounts& counts, std::string_view name) { return counts.name < name; });
  return it != aspects.end() && it->name == aspect ? &*it : nullptr;
}

NameCounts count_names(const loader::Story& story, std::size_t first_value) {
  NameCounts counts;
  const loader::SymbolTable& names = story.names;
  counts.aspects.reserve(story.model.aspect_count());
  std::vector<bool> required;
  std::vector<bool> set;
  for (std::size_t a = 0; a < story.model.aspect_count(); ++a) {
    AspectCounts& aspect = counts.aspects.emplace_back();
    aspect.name = names.aspect_name(a);
    const std::size_t value_count = names.value_count(a);
    for (std::size_t v = first_value; v < value_count; ++v) {
      aspect.values.push_back(ValueCounts{std::string(names.value_name(a, v)), 0, 0});
    }
    const model::Aspect model_aspect = story.model.aspect(a);
    aspect.events = static_cast<std::uint32_t>(model_aspect.mentioned_by().size());
    for (const model::EventId e : model_aspect.mentioned_by()) {
      required.assign(value_count, false);
      set.assign(value_count, false);
      const model::Event event = story.model.event(e);
      for (std::size_t k = 0; k < event.alternative_count(); ++k) {
        if (const auto entry = event.alternative(k).find(a)) {
          required[entry->from] = true;
          if (entry->to != entry->from) set[entry->to] = true;
        }
      }
      for (std::size_t v = first_value; v < value_count; ++v) {
        aspect.values[v - first_value].required += required[v] ? 1 : 0;
        aspect.values[v - first_value].set += set[v] ? 1 : 0;
      }
    }
  }
  std::sort(counts.aspects.begin(), counts.aspects.end(),
            [](const AspectCounts& x, const AspectCounts& y) { return x.name < y.name; });
  return counts;
}

}  // namespace plotweave::lsp
