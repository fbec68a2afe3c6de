// What the map reads of a loaded story, in one small adapter: the only code of
// the map that knows how the loader and the model hold a story.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "explore/compact_story.h"
#include "loader/story.h"

namespace plotweave::map {

using EventId = std::uint64_t;
using AspectId = std::uint64_t;
using ValueId = std::uint64_t;

// One entry of a way of taking an event: the aspect has `from` before and `to` after.
struct Entry {
  AspectId aspect = 0;
  ValueId from = 0;
  ValueId to = 0;
};

class StorySource {
 public:
  // `story_path` is the path the story was loaded from, as given.
  StorySource(const loader::Story& story, std::string_view story_path);

  [[nodiscard]] std::size_t event_count() const;
  [[nodiscard]] std::size_t aspect_count() const;
  // The segments of the event's name, outermost first.
  [[nodiscard]] std::vector<std::string_view> event_name(EventId event) const;
  // The folders and the file below the story root that hold the event, as
  // bytes (the file with its extension); empty for a story that is one file.
  [[nodiscard]] std::vector<std::string_view> event_place(EventId event) const;
  // The path of the event's file as load errors print it, and the line of
  // its header (0 when not known).
  [[nodiscard]] std::string_view event_file(EventId event) const;
  [[nodiscard]] std::uint64_t event_line(EventId event) const;
  [[nodiscard]] std::size_t alternative_count(EventId event) const;
  // The entries of one way of taking the event, in their order.
  void entries(EventId event, std::size_t alternative, std::vector<Entry>& out) const;
  [[nodiscard]] std::string_view aspect_name(AspectId aspect) const;
  [[nodiscard]] std::size_t value_count(AspectId aspect) const;
  [[nodiscard]] std::string_view value_name(AspectId aspect, ValueId value) const;

  // The story's ways in the flat form that exploring reads too.
  [[nodiscard]] const explore::CompactStory& compact() const { return compact_; }
  [[nodiscard]] const loader::Story& story() const { return story_; }

 private:
  const loader::Story& story_;
  std::string story_path_;
  explore::CompactStory compact_;
};

}  // namespace plotweave::map
