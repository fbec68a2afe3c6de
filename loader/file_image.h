// Definition files read apart from their story, into an image with ids of
// its own, and the merge that adds an image to the story with exactly the ids
// its files would have got had they been read into the story directly.
// Images of different files can be read at once on several threads; merged
// one by one in walk order, they give the story that reading the files in
// that order gives, name tables, places and model alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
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
#include "model/builder_merge.h"

namespace plotweave::loader {

// An image's draft gives the default value of an aspect that a condition
// mentions first the symbol SymbolTable::kImageDefault, which no name has, so
// it is never the value of an entry: the merge gives the default the story's
// name only when the aspect is new to the whole story, and an explicit "" in
// a file is an ordinary value of the image.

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
  // Every aspect of the draft has SymbolTable::kImageDefault as value 0; the draft's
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
[[nodiscard]] tl::expected<void, DefinitionError> merge_image(StoryDraft& story, FileImage&& image);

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
// story; write_image_events does the same but writes the events straight
// into room that the story's model holds for them (see EventRoom). Then, in
// walk order, append_image_events adds the name nodes, the events (copied,
// or adopted where they were written) and their places to the story.
struct ImageEvents {
  // Set: the events are in the story's room, from their placement up to here.
  std::optional<model::Extent> written_end;
  model::TranslatedEvents model;  // otherwise
  std::size_t event_count = 0;
  NameTree name_segments;
  IndexTable<EventName> event_names;
  std::vector<std::uint32_t> lines;  // the line of each event, in order
};
[[nodiscard]] ImageEvents translate_image_events(FileImage& image, const ImageIds& ids);
[[nodiscard]] ImageEvents write_image_events(StoryDraft& story, FileImage& image,
                                             const ImageIds& ids, const model::Extent& at);
// Leaves in `events` what it copied, for the caller to free on any thread.
void append_image_events(StoryDraft& story, const FileImage& image, const ImageIds& ids,
                         ImageEvents& events);

// Where the events of the images go in the story's model, decided image by
// image in walk order when its names are merged (place): an image whose
// events fit into the room the model holds is written there on any thread
// (write_image_events), the rest are translated and appended. Before an
// image that was not placed is appended, make_room gives the model room
// for it and for the images expected after it. The model's lists move only
// there, and never while an image placed in them is written: the images
// placed are those that fit the room as it was when they were placed, so
// none of those after an image that does not fit is placed before the room
// grows, and all those before it are adopted before it is appended.
class EventRoom {
 public:
  // `images`: how many images there are, or 0 when that is not known.
  EventRoom(const StoryDraft& story, std::size_t images);
  struct Placement {
    model::Extent at;        // where the image's events go
    model::Extent end;       // and end
    bool in_room = false;    // written in the room, not appended
    std::size_t number = 0;  // of the images placed, from 0
  };
  // For each image that merges, in order, at the merge of its names.
  [[nodiscard]] Placement place(const FileImage& image);
  // For each image not placed in the room, in order, before its append.
  void make_room(StoryDraft& story, const Placement& placement);

 private:
  std::mutex lock_;      // over room_, which the two stages share
  model::Extent room_;   // the model's room as last grown
  model::Extent start_;  // the model's lists when loading began
  model::Extent next_;   // where the next image's events go
  std::size_t images_ = 0;
  std::size_t placed_ = 0;  // images placed so far, in the room or not
};

}  // namespace plotweave::loader
