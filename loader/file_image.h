// One definition file read apart from its story, into an image with ids of
// its own, and the merge that adds an image to the story with exactly the ids
// the file would have got had it been read into the story directly. Images
// of several files can be read at once on several threads; merged one by one
// in walk order, they give the story that reading the files in that order
// gives, name tables, places and model alike.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "loader/file_system.h"
#include "loader/line_reader.h"
#include "loader/load_error.h"
#include "loader/story.h"

namespace plotweave::loader {

// The name that an image's drafts give the default value of an aspect that a
// condition mentions first. A line never holds a line feed, so no condition
// can name it, and it is never the value of an entry: the merge gives the
// default the story's name only when the aspect is new to the whole story,
// and an explicit "" in the file is an ordinary value of the image.
inline constexpr std::string_view kImageDefault = "\n";

// A file's events, aspects, values and places, in ids of its own.
struct FileImage {
  std::string path;  // as load errors print it, and as the story's places name the file
  // The story's node that the image's root stands for: the node of the
  // file's directory, its stem then the first node of the image.
  NameTree::Node at = NameTree::kRoot;
  // A part of the file that the image merged before it was read from: the
  // file is not entered into the story's places again.
  bool continues_file = false;
  // The file's story: every aspect in it has kImageDefault as value 0.
  StoryDraft draft;
  // The first error of the file; an image with one is never merged.
  std::optional<DefinitionError> error;
};

// An empty draft for an image of `path`: its aspects get kImageDefault as
// their default, and the file is entered into its places.
[[nodiscard]] StoryDraft image_draft(std::string_view path);

// Opens and reads the definition file at `path` into an image whose events
// are named below a node for `stem`, below the image's root, which stands
// for `at` in the story. Lines before the first header are expressions, as
// in a file of a tree. A failure to open, and the file's first error, go to
// the image's `error`.
[[nodiscard]] FileImage read_file_image(const FileSystem& file_system, std::string path,
                                        NameTree::Node at, std::string_view stem,
                                        std::size_t buffer_size = LineReader::kDefaultBufferSize);

// Adds `image` to `story`: first each aspect of the image in its order,
// found by name or created with the story's default at the place where the
// image created it, then each of its values other than the default, found
// or appended; then its name nodes below `image.at`, and its events, whose
// alternatives are not checked again (a translation of ids that is one to
// one keeps them valid). Returns the image's error instead, adding nothing.
[[nodiscard]] tl::expected<void, DefinitionError> merge_image(StoryDraft& story,
                                                              FileImage&& image);

}  // namespace plotweave::loader
