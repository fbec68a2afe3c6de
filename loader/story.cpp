// A story's end of loading, and its lookups by name once loaded.
#include "loader/story.h"

#include <string>
#include <utility>

#include "support/fatal.h"

namespace plotweave::loader {

Story StoryDraft::finish() && {
  names.shrink_to_fit();
  return Story{.model = std::move(model).finish(),
               .event_names = std::move(event_names),
               .name_segments = std::move(name_segments),
               .names = std::move(names),
               .sources = std::move(sources)};
}

}  // namespace plotweave::loader
