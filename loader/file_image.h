// Definition files read apart from their story, into an image with ids of
// its own, and the merge that adds an image to the story with exactly the ids
// its files would have got had they been read into the story directly.
// Images of different files can be read at once on several threads; merged
// one by one in walk order, they give the story that reading the files in
// that order gives, name tables, places and model alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "loader/definition_tree.h"
#include "loader/file_system.h"
#include "loader/line_reader.h"
#include "loader/load_error.h"
#include "loader/story.h"

namespace plotweave::loader {

// The name that an image's draft gives the default value of an aspect that a
// condition mentions first. A line never holds a line feed, so no condition
// can name it, and it is never the value of an entry: the merge gives the
// default the story's name only when the aspect is new to the whole story,
// and an explicit "" in a file is an ordinary value of the image.
inline constexpr std::string_view kImageDefault = "\n";

// The events, aspects, values and places of a run of files (or of parts of
// one file) in ids of their own.
struct FileImage {
  // One file or part of a file that the image holds, in reading order.
  struct Part {
    std::string path;  // as load errors print it, and as the story's places name it
    // The story's node that the part's outermost nodes go below: for a file
    // of a tree, its directory's node (the file's stem is then the part's
    // first node).
    NameTree::Node at = NameTree::kRoot;
    // The part continues the file of the part before it (or, for the first,
    // the file that the story read last): the file is not entered again.
    bool continues_file = false;
    NameTree::Node nodes_end = 0;  // the part's nodes end here in the draft's NameTree
    std::size_t events_end = 0;    // and its events at this id
  };
  std::vector<Part> parts;
  // Every aspect of the draft has kImageDefault as value 0; the draft's
  // places have the parts' files, numbered as the parts.
  StoryDraft draft;
  // The first error of the parts in order; an image with one is never
  // merged, and its later parts are not read.
  std::optional<DefinitionError> error;

  FileImage();
  // Opens a part: names its file and the place of its nodes, and enters the
  // file into the draft's places. Read the part into `draft`, then close it.
  void start_part(std::string path, NameTree::Node at, bool continues_file);
  void end_part();
};

// Reads `files`, in order, into one image, each file's events named below a
// node for its stem. Lines before a file's first header are expressions, as
// in a file of a tree. Stops at the first file that cannot be opened or read.
[[nodiscard]] FileImage read_file_image(const FileSystem& file_system,
                                        std::span<const TreeFile> files,
                                        std::size_t buffer_size = LineReader::kDefaultBufferSize);

// Adds `image` to `story`: first each aspect of the image in its order,
// found by name or created with the story's default at the place where the
// image created it, then each of its values other than the default, found
// or appended; then its name nodes, and its events, whose alternatives are
// not checked again (a translation of ids that is one to one keeps them
// valid), with their places. Returns the image's error instead.
[[nodiscard]] tl::expected<void, DefinitionError> merge_image(StoryDraft& story,
                                                              FileImage&& image);

// merge_image in two steps, so that the names of one image can be merged
// while the events of the image before it are: merge_image_names resolves
// the image's files, aspects and values in the story (its files, aspect
// and value tables, name index, the places of values and its builder's
// aspects), and merge_image_events adds the name nodes, the events and their
// places (its NameTree, event names, the places of events and its builder's
// events), touching nothing that merge_image_names touches. Each step is
// taken for the images in walk order.
struct ImageIds {
  std::vector<SourceMap::FileId> files;  // by part
  std::vector<std::uint32_t> aspects;
  std::vector<std::uint32_t> value_starts;
  std::vector<std::uint32_t> values;
  std::size_t aspect_count = 0;
};
[[nodiscard]] tl::expected<ImageIds, DefinitionError> merge_image_names(StoryDraft& story,
                                                                        const FileImage& image);
void merge_image_events(StoryDraft& story, FileImage& image, const ImageIds& ids);

// merge_image_events in two steps, so that the part that reads every entry
// runs on any thread: once the image's names are merged,
// translate_image_events takes the image's events, their names and lines,
// rewrites the events in the story's ids and frees the rest of the image's
// draft (nothing after its names' merge reads it), touching nothing of the
// story; then, in walk order, append_image_events adds the name nodes, the
// events and their places to the story, copying lists, and frees them.
struct ImageEvents {
  model::StoryBuilder::TranslatedEvents model;
  NameTree name_segments;
  IndexTable<EventName> event_names;
  std::vector<std::uint32_t> lines;  // the line of each event, in order
};
[[nodiscard]] ImageEvents translate_image_events(FileImage& image, const ImageIds& ids);
void append_image_events(StoryDraft& story, const FileImage& image, const ImageIds& ids,
                         ImageEvents events);

}  // namespace plotweave::loader
