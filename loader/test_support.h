// Helpers for the loader's tests: a compact text of a loaded story, and
// loading from an in-memory file system in one call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/load_story.h"
#include "loader/memory_file_system.h"
#include "loader/story.h"

namespace plotweave::loader::testing {

// "door=open>closed" for a change, "door=open" for a pure test; names in
// brackets are empty ("door=[]>open").
inline std::string describe_change(const SymbolTable& names, model::AspectId aspect,
                                   model::ValueId from, model::ValueId to) {
  const auto name = [](std::string_view text) {
    return text.empty() ? std::string("[]") : std::string(text);
  };
  // Appended piece by piece: g++ 12 warns falsely on "literal" + string.
  std::string text = name(names.aspect_name(aspect));
  text += '=';
  text += name(names.value_name(aspect, from));
  if (from != to) {
    text += '>';
    text += name(names.value_name(aspect, to));
  }
  return text;
}

// One line per event, in id order: "a/b/c: x=1, y=2 | x=3".
inline std::vector<std::string> describe_events(const Story& story) {
  std::vector<std::string> lines;
  for (model::EventId id = 0; id < story.model().event_count(); ++id) {
    std::string line;
    const std::vector<std::string_view> segments = story.event_name(id);
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (i > 0) line += "/";
      line += segments[i];
    }
    line += ":";
    const model::Event event = story.model().event(id);
    for (std::size_t a = 0; a < event.alternative_count(); ++a) {
      line += a == 0 ? " " : " | ";
      bool first = true;
      for (const model::Entry& entry : event.alternative(a)) {
        if (!first) line += ", ";
        first = false;
        line += describe_change(story.names(), entry.aspect, entry.from, entry.to);
      }
    }
    lines.push_back(line);
  }
  return lines;
}

// The same for a story still loading, as it would be if it were finished now.
inline std::vector<std::string> describe_events(const StoryDraft& draft) {
  return describe_events(StoryDraft(draft).finish());
}

// The aspect table: "door=[],open,closed" per aspect, in id order.
inline std::vector<std::string> describe_aspects(const SymbolTable& names) {
  std::vector<std::string> lines;
  for (std::size_t a = 0; a < names.aspect_count(); ++a) {
    const std::string_view aspect = names.aspect_name(a);
    std::string line = aspect.empty() ? std::string("[]") : std::string(aspect);
    line += "=";
    for (std::size_t v = 0; v < names.value_count(a); ++v) {
      if (v > 0) line += ",";
      const std::string_view value = names.value_name(a, v);
      line += value.empty() ? std::string_view("[]") : value;
    }
    lines.push_back(line);
  }
  return lines;
}

inline std::vector<std::string> describe_aspects(const Story& story) {
  return describe_aspects(story.names());
}
inline std::vector<std::string> describe_aspects(const StoryDraft& draft) {
  return describe_aspects(draft.names.table());
}

// The printed error of loading, or "ok" when the story loads.
inline std::string load_message(const FileSystem& file_system, std::string_view story_path,
                                std::optional<std::string_view> aspect_path = std::nullopt) {
  const auto story = load_story(file_system, story_path, aspect_path);
  return story ? std::string("ok") : to_string(story.error());
}

}  // namespace plotweave::loader::testing
