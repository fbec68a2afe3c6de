// Loads a plotweave story with the plotweave loader library and prints the
// name of every event, one per line, its segments joined by " ▶ ", or the
// reason the story did not load.
//
// Usage: list-events STORY [ASPECTS]
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "loader/load_error.h"
#include "loader/load_story.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: list-events STORY [ASPECTS]\n", stderr);
    return 2;
  }
  std::optional<std::string_view> aspect_path;
  if (argc > 2) aspect_path = argv[2];

  const auto story = plotweave::loader::load_story(argv[1], aspect_path);
  if (!story) {
    std::fprintf(stderr, "%s\n", plotweave::loader::to_string(story.error()).c_str());
    return 1;
  }
  for (plotweave::model::EventId id = 0; id < story->model().event_count(); ++id) {
    std::string line;
    std::string_view separator;
    for (const std::string_view segment : story->event_name(id)) {
      line += separator;
      line += segment;
      separator = " \u25B6 ";
    }
    std::printf("%s\n", line.c_str());
  }
  return 0;
}
