// The adapter between the loaded story and the map.
#include "map/story_source.h"

namespace plotweave::map {

StorySource::StorySource(const loader::Story& story, std::string_view story_path)
    : story_(story), story_path_(story_path) {}

std::size_t StorySource::event_count() const { return story_.model.event_count(); }

std::size_t StorySource::aspect_count() const { return story_.model.aspect_count(); }

std::vector<std::string_view> StorySource::event_name(EventId event) const {
  return story_.event_name(event);
}

std::vector<std::string_view> StorySource::event_place(EventId event) const {
  // Until the loader keeps each event's file, the segments before the last
  // stand for its folders and file.
  std::vector<std::string_view> name = story_.event_name(event);
  if (!name.empty()) name.pop_back();
  return name;
}

std::string_view StorySource::event_file(EventId /*event*/) const { return story_path_; }

std::uint64_t StorySource::event_line(EventId /*event*/) const { return 0; }

std::size_t StorySource::alternative_count(EventId event) const {
  return story_.model.event(event).alternative_count();
}

void StorySource::entries(EventId event, std::size_t alternative, std::vector<Entry>& out) const {
  out.clear();
  for (const model::Entry& entry : story_.model.event(event).alternative(alternative)) {
    out.push_back(Entry{entry.aspect, entry.from, entry.to});
  }
}

std::string_view StorySource::aspect_name(AspectId aspect) const {
  return story_.aspects[aspect].name;
}

std::size_t StorySource::value_count(AspectId aspect) const {
  return story_.aspects[aspect].values.size();
}

std::string_view StorySource::value_name(AspectId aspect, ValueId value) const {
  return story_.aspects[aspect].values[value];
}

}  // namespace plotweave::map
