// The loading entry: the aspect file first, then the definition path.
#include "loader/load_story.h"

#include <utility>

#include "loader/aspect_file.h"
#include "loader/definition_tree.h"
#include "loader/file_system.h"

namespace plotweave::loader {

tl::expected<Story, LoadError> load_story(const FileSystem& file_system,
                                          std::string_view story_path,
                                          std::optional<std::string_view> aspect_path) {
  StoryDraft story;
  if (aspect_path) {
    if (auto loaded = load_aspect_file(file_system, story, *aspect_path); !loaded) {
      return tl::unexpected(LoadError{std::move(loaded.error())});
    }
  }
  if (auto loaded = load_definition_path(file_system, story, story_path); !loaded) {
    return tl::unexpected(LoadError{std::move(loaded.error())});
  }
  return std::move(story).finish();
}

tl::expected<Story, LoadError> load_story(std::string_view story_path,
                                          std::optional<std::string_view> aspect_path) {
  const PosixFileSystem file_system;
  return load_story(file_system, story_path, aspect_path);
}

}  // namespace plotweave::loader
