// The recovering load kept file by file, for a reader that loads one story
// again and again as some of its files change (an editor's language
// server): the walk lists the files of a tree without reading them, each
// file is read into an image of its own with its errors, and a story is
// made of the walk and the images kept, so that after an edit only the
// files that changed are read again. The story and the errors are those of
// load_story_recovering.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "loader/definition_tree.h"
#include "loader/file_image.h"
#include "loader/file_system.h"
#include "loader/load_diagnostic.h"
#include "loader/story.h"

namespace plotweave::loader {

// The aspect file and the walk of a story.
struct StoryWalk {
  // The aspect file and the nodes of the walk's directories, which every
  // story made of this walk starts from; for a story that is a single file,
  // that file too.
  StoryDraft base;
  std::vector<TreeFile> files;  // the files of a tree, in walk order
  // The errors of the aspect file and of the walk (of a single file, its
  // own), in the order found, each with the number of files listed before it.
  std::vector<LoadDiagnostic> errors;
  std::vector<std::size_t> files_before;
};

// Reads the aspect file, if given, and walks `story_path`, going on after
// errors as load_story_recovering does.
[[nodiscard]] StoryWalk walk_story(const FileSystem& file_system, std::string_view story_path,
                                   std::optional<std::string_view> aspect_path);

// One file of a tree, read with the recovering load into an image of its own.
struct KeptFile {
  FileImage image;                     // without parts when the file could not be opened
  std::vector<LoadDiagnostic> errors;  // in the order found
};

[[nodiscard]] KeptFile read_kept_file(const FileSystem& file_system, const TreeFile& file);

// The story of `walk` with `files`, the reading of each of walk.files in
// order (by this walk or another of the same files); the images stay as
// they were.
[[nodiscard]] Story merge_kept_files(const StoryWalk& walk, std::span<const KeptFile* const> files);

// Every error of `walk` and `files`, in the order load_story_recovering finds them.
[[nodiscard]] std::vector<LoadDiagnostic> kept_errors(const StoryWalk& walk,
                                                      std::span<const KeptFile* const> files);

}  // namespace plotweave::loader
