// The loading entry: the aspect file first, then the definition path.
#include "loader/load_story.h"

#include <utility>
#include <vector>

#include "loader/aspect_file.h"
#include "loader/definition_tree.h"
#include "loader/file_system.h"
#include "loader/parallel_load.h"
#include "support/threads.h"

namespace plotweave::loader {

tl::expected<Story, LoadError> load_story(const FileSystem& file_system,
                                          std::string_view story_path,
                                          std::optional<std::string_view> aspect_path,
                                          std::size_t jobs) {
  StoryDraft story;
  if (aspect_path) {
    // Has to come before the definitions, which are read into the same draft. Returning here drops
    // the draft and leaves the story path untouched.
    if (auto loaded = load_aspect_file(file_system, story, *aspect_path); !loaded) {
      return tl::unexpected(LoadError{std::move(loaded.error())});
    }
  }
  // With a limited address space the request for more threads is overridden and the files are read
  // one after another.
  if (jobs > 1 && support::address_space_limited()) jobs = 1;
  // Takes in 0 as well, which loads like 1.
  if (jobs <= 1) {
    if (auto loaded = load_definition_path(file_system, story, story_path); !loaded) {
      return tl::unexpected(LoadError{std::move(loaded.error())});
    }
    return std::move(story).finish();
  }
  // The walk first, then its files; the walk's own error stands after the
  // files it listed, so that an earlier file's error wins.
  std::vector<TreeFile> files;
  // A failed walk is not returned yet, as `files` still holds what it listed. If it lists a.pvd
  // and then fails on a directory, an error in a.pvd is the one to return, just as when reading
  // one file after another.
  auto walked = list_definition_files(file_system, story, story_path, files, jobs);
  if (auto read = read_tree_files(file_system, story, files, jobs); !read) {
    return tl::unexpected(LoadError{std::move(read.error())});
  }
  // Reached only when every listed file was read without error, so the walk's error is now the
  // first.
  if (!walked) return tl::unexpected(LoadError{std::move(walked.error())});
  return std::move(story).finish();
}

tl::expected<Story, LoadError> load_story(const FileSystem& file_system,
                                          std::string_view story_path,
                                          std::optional<std::string_view> aspect_path,
                                          LoadObserver& observer) {
  StoryDraft story;
  if (aspect_path) {
    // The default buffer size is spelled out only because the observer comes after it in the
    // parameters.
    if (auto loaded = load_aspect_file(file_system, story, *aspect_path,
                                       LineReader::kDefaultBufferSize, &observer);
        !loaded) {
      return tl::unexpected(LoadError{std::move(loaded.error())});
    }
  }
  // Takes no number of jobs: this way always walks and reads in one pass, so the observer is told
  // of things in reading order.
  if (auto loaded = load_definition_path(file_system, story, story_path, observer); !loaded) {
    return tl::unexpected(LoadError{std::move(loaded.error())});
  }
  return std::move(story).finish();
}

tl::expected<Story, LoadError> load_story(const FileSystem& file_system,
                                          std::string_view story_path,
                                          std::optional<std::string_view> aspect_path) {
  return load_story(file_system, story_path, aspect_path, load_jobs());
}

tl::expected<Story, LoadError> load_story(std::string_view story_path,
                                          std::optional<std::string_view> aspect_path) {
  // Lives on the stack for the length of this call, which ends only when loading is done.
  const PosixFileSystem file_system;
  return load_story(file_system, story_path, aspect_path);
}

}  // namespace plotweave::loader
