// The recovering load kept file by file, for a reader that loads one story
// again and again as some of its files change (an editor's language
// server): the walk lists the files of a tree without reading them, each
// file is read into an image of its own with its errors, and a story is
// made of the walk and the images kept, so that after an edit only the
// files that changed are read again. The story and the errors are those of
// load_story_recovering.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "loader/definition_tree.h"
#include "loader/file_image.h"
#include "loader/file_system.h"
#include "loader/load_diagnostic.h"
#include "loader/load_observer.h"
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
  // The errors of each file beyond the number asked to keep, by path.
  std::map<std::string, std::size_t, std::less<>> more_errors;
};

// Reads the aspect file, if given, and walks `story_path`, going on after
// errors as load_story_recovering does. With an observer, what the load
// reads of the aspect file and of a story of one file goes to it (see
// load_observer.h); the files of a tree are only listed.
// At most `max_errors` errors of each file are kept, the rest counted.
[[nodiscard]] StoryWalk walk_story(const FileSystem& file_system, std::string_view story_path,
                                   std::optional<std::string_view> aspect_path,
                                   LoadObserver* observer = nullptr,
                                   std::size_t max_errors = ~std::size_t{0});

// One file of a tree, read with the recovering load into an image of its own.
struct KeptFile {
  FileImage image;                     // without parts when the file could not be opened
  std::vector<LoadDiagnostic> errors;  // in the order found, at most the number asked for
  std::size_t more_errors = 0;         // found beyond those kept
};

// With an observer, the file is read whole, and what the load reads in it
// goes to the observer, its events with the image's ids. At most
// `max_errors` errors are kept, the rest counted: a file of nothing but
// errors then costs no more than its image.
[[nodiscard]] KeptFile read_kept_file(const FileSystem& file_system, const TreeFile& file,
                                      LoadObserver* observer = nullptr,
                                      std::size_t max_errors = ~std::size_t{0});

// The story of `walk` with `files`, the reading of each of walk.files in
// order (by this walk or another of the same files); the images stay as
// they were.
[[nodiscard]] Story merge_kept_files(const StoryWalk& walk, std::span<const KeptFile* const> files);

// Every error of `walk` and `files`, in the order load_story_recovering finds them.
[[nodiscard]] std::vector<LoadDiagnostic> kept_errors(const StoryWalk& walk,
                                                      std::span<const KeptFile* const> files);

}  // namespace plotweave::loader
