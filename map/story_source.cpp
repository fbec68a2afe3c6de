// The adapter between the loaded story and the map.
#include "map/story_source.h"

namespace plotweave::map {

// The story is held by reference and must outlive this object; the path is copied, and the compact
// form is built once here.
StorySource::StorySource(const loader::Story& story, std::string_view story_path)
    : story_(story), story_path_(story_path), compact_(explore::compact_story(story)) {}

std::size_t StorySource::event_count() const { return story_.model().event_count(); }

std::size_t StorySource::aspect_count() const { return story_.model().aspect_count(); }

std::vector<std::string_view> StorySource::event_name(EventId event) const {
  return story_.event_name(event);
}

// With story path `tales/demo`, the file `tales/demo/act1/door.txt` gives `act1`, `door.txt`.
std::vector<std::string_view> StorySource::event_place(EventId event) const {
  // The event's file path as the walk formed it: the story path, then the
  // entries below it joined with slashes.
  std::string_view file = story_.event_location(event).file;
  if (file == story_path_) return {};
  // A path that doesn't begin with the story path is split whole. The slash loop below lets the
  // story path end with or without a slash.
  if (file.starts_with(story_path_)) file.remove_prefix(story_path_.size());
  while (file.starts_with('/')) file.remove_prefix(1);
  std::vector<std::string_view> place;
  while (!file.empty()) {
    const std::size_t slash = file.find('/');
    // An empty segment is skipped, so `a//b` gives `a`, `b`. With no slash left, substr takes the
    // whole rest and the loop ends.
    if (slash != 0) place.push_back(file.substr(0, slash));
    if (slash == std::string_view::npos) break;
    file.remove_prefix(slash + 1);
  }
  return place;
}

std::string_view StorySource::event_file(EventId event) const {
  return story_.event_location(event).file;
}

std::uint64_t StorySource::event_line(EventId event) const {
  return story_.event_location(event).line;
}

// Each event's alternatives lie between its start and the next one's: starts 0, 2, 2, 5 give
// counts 2, 0, 3. The last event needs a closing start too, and `event` isn't range-checked.
std::size_t StorySource::alternative_count(EventId event) const {
  return compact_.event_starts[event + 1] - compact_.event_starts[event];
}

// Replaces the contents of `out`, so a caller can reuse one vector. `alternative` counts within
// the event; adding the event's start gives the story-wide index, so a number past the count would
// not stay within this event.
void StorySource::entries(EventId event, std::size_t alternative, std::vector<Entry>& out) const {
  out.clear();
  for (const explore::CompactEntry& entry :
       compact_.entries_of(compact_.event_starts[event] + alternative)) {
    out.push_back(Entry{entry.aspect, entry.from, entry.to});
  }
}

std::string_view StorySource::aspect_name(AspectId aspect) const {
  return story_.aspect_name(aspect);
}

std::size_t StorySource::value_count(AspectId aspect) const { return story_.value_count(aspect); }

std::string_view StorySource::value_name(AspectId aspect, ValueId value) const {
  return story_.value_name(aspect, value);
}

}  // namespace plotweave::map
