// File images: files read into a draft of their own, and the merge of that
// draft into the story by name, in the order the image met its names.
#include "loader/file_image.h"

#include <cstdint>
#include <utility>

#include "loader/condition_names.h"
#include "loader/definition_file.h"
#include "support/fatal.h"
#include "support/out_of_memory.h"

namespace plotweave::loader {

FileImage::FileImage() { draft.mentioned_default = SymbolTable::kImageDefault; }

// The draft enters the file even when `continues_file` is set, so its file ids keep matching part
// indexes, which merge_image_names relies on when it looks up ids.files. It comes before the Part
// is built because that moves `path` away.
void FileImage::start_part(std::string path, NameTree::Node at, bool continues_file) {
  draft.sources.enter_file(path);
  parts.push_back(Part{.path = std::move(path),
                       .at = at,
                       .continues_file = continues_file,
                       .nodes_end = 0,
                       .events_end = 0});
}

// The ends are running totals over the whole draft, not counts of this part: parts of 3 and then 2
// events get events_end 3 and 5.
void FileImage::end_part() {
  parts.back().nodes_end = draft.name_segments.size();
  parts.back().events_end = draft.model.event_count();
}

FileImage read_file_image(const FileSystem& file_system, std::span<const TreeFile> files,
                          std::size_t buffer_size) {
  FileImage image;
  DefinitionReader reader(image.draft, buffer_size);
  for (const TreeFile& file : files) {
    auto opened = file_system.open(file.path);
    if (!opened) {
      image.error = DefinitionError{file.path, FailedToOpenDefinitionFile{}};
      break;
    }
    image.start_part(file.path, file.parent, false);
    // Valid until the next start_part, which may move the parts.
    const std::string& path = image.parts.back().path;
    const NameTree::Node node = image.draft.name_segments.add(NameTree::kRoot, file.stem);
    const support::ReadingScope reading(path);
    if (auto read = reader.read(**opened, node, path); !read) {
      image.error = DefinitionError{path, Parsing{std::move(read.error())}};
      // The part stays unclosed with both ends 0; merge_image_names returns the error before
      // anything uses them.
      break;
    }
    image.end_part();
  }
  return image;
}

tl::expected<ImageIds, DefinitionError> merge_image_names(StoryDraft& story,
                                                          const FileImage& image) {
  // Checked first, so that a failed image leaves the story untouched.
  if (image.error) return tl::unexpected(*image.error);
  const StoryDraft& local = image.draft;
  ImageIds ids;

  // The parts' files in the story's places.
  ids.files.reserve(image.parts.size());
  for (const FileImage::Part& part : image.parts) {
    // A continuing part shares the id of the part before it. With F the story's current file,
    // parts that continue, continue and then name a new file G get F, F, G.
    ids.files.push_back(part.continues_file
                            ? (ids.files.empty() ? story.sources.file() : ids.files.back())
                            : story.sources.enter_file(part.path));
  }
  const auto set_place = [&](SourceMap::Place place) {
    story.sources.select_file(ids.files[place.file]);
    story.sources.set_line(place.line);
  };

  // The ids of the image's aspects and values in the story, by name.
  const SymbolTableBuilder& names = local.names;
  const std::size_t aspect_count = names.aspect_count();
  ids.aspects.resize(aspect_count);
  ids.value_starts.resize(aspect_count);
  for (std::size_t a = 0; a < aspect_count; ++a) {
    const std::size_t values = names.value_count(a);
    // Value 0 is not resolved by name below, so a real name in that slot would be lost from the
    // story.
    if (names.value_symbol(a, 0) != local.mentioned_default) {
      support::fatal("an aspect of a file image without the image's default");
    }
    // The place is set before the name is resolved, since resolving may create the aspect, which
    // then takes the story's current place.
    set_place(local.sources.value_place(a, 0));
    const auto aspect = resolve_aspect(names.aspect_name(a), story);
    if (!aspect) support::fatal("a name of a file image breaks the name rule");
    ids.aspects[a] = static_cast<std::uint32_t>(*aspect);
    // The values of all aspects lie in one flat list: aspects of 3 and 2 values start at 0 and 3,
    // and value v of aspect a is at values[value_starts[a] + v].
    ids.value_starts[a] = static_cast<std::uint32_t>(ids.values.size());
    // Fills the default's slot, so that the values after it keep their index; no entry of the
    // image refers to it.
    ids.values.push_back(model::kNoValue);
    for (std::size_t v = 1; v < values; ++v) {
      set_place(local.sources.value_place(a, v));
      const auto value = resolve_value(names.value_name(a, v), story, *aspect);
      if (!value) support::fatal("a name of a file image breaks the name rule");
      ids.values.push_back(static_cast<std::uint32_t>(*value));
    }
  }
  // The current file is the last one entered, as after reading the files.
  if (!ids.files.empty()) story.sources.select_file(ids.files.back());
  // Counted after the loop, so that it includes the aspects this image has just added.
  ids.aspect_count = story.model.aspect_count();
  return ids;
}

namespace {

// What an image's append needs of its draft, taken from it; the rest is freed.
ImageEvents take_names_and_lines(StoryDraft& local) {
  // Leaves the draft's events in its model: both callers still need them, and replace the draft
  // only after using them.
  ImageEvents events;
  local.sources.event_lines(events.lines);
  events.event_count = local.model.event_count();
  events.name_segments = std::move(local.name_segments);
  events.event_names = std::move(local.event_names);
  return events;
}

model::IdTranslation translation_of(const ImageIds& ids) {
  return {ids.aspects, ids.value_starts, ids.values, ids.aspect_count};
}

}  // namespace

ImageEvents translate_image_events(FileImage& image, const ImageIds& ids) {
  StoryDraft& local = image.draft;
  ImageEvents events = take_names_and_lines(local);
  events.model = model::translate_events(std::move(local.model), translation_of(ids));
  // Frees the draft but keeps image.parts, which append_image_events still reads.
  local = StoryDraft{};
  return events;
}

ImageEvents write_image_events(StoryDraft& story, FileImage& image, const ImageIds& ids,
                               const model::Extent& at) {
  StoryDraft& local = image.draft;
  ImageEvents events = take_names_and_lines(local);
  model::write_in_room(story.model, local.model, translation_of(ids), at);
  // The extent must be read before the draft is replaced. Setting written_end is what makes
  // append_image_events adopt the events instead of appending them.
  events.written_end = at + model::extent(local.model);
  local = StoryDraft{};
  return events;
}

void append_image_events(StoryDraft& story, const FileImage& image, const ImageIds& ids,
                         ImageEvents& events) {
  std::vector<NameTree::GraftRange> ranges;
  ranges.reserve(image.parts.size());
  // Each range ends at its part's nodes_end and starts where the previous one ended, so the parts
  // must stay in reading order.
  for (const FileImage::Part& part : image.parts) ranges.push_back({part.nodes_end, part.at});
  const NameTree::Node base = story.name_segments.graft(events.name_segments, ranges);
  const model::EventId first = story.model.event_count();
  // The loop below reads names and lines by the same event index, so a difference in size would
  // pair events with the wrong names or read past an end.
  if (events.event_count != events.lines.size() ||
      events.event_names.size() != events.lines.size()) {
    support::fatal("an image's events, their names and their lines do not match");
  }
  if (events.written_end) {
    model::adopt_room(story.model, *events.written_end);
  } else {
    model::append_events(story.model, std::move(events.model));
  }
  if (story.model.event_count() != first + events.event_count) {
    support::fatal("an image's events were not written where they were placed");
  }
  // Not reset between parts: with ends 3 and 5 the second part takes events 3 and 4, and a part
  // without events takes none.
  std::size_t event = 0;
  for (std::size_t p = 0; p < image.parts.size(); ++p) {
    const NameTree::Node at = image.parts[p].at;
    const SourceMap::FileId file = ids.files[p];
    for (; event < image.parts[p].events_end; ++event) {
      const NameTree::Node node = events.event_names[event].node;
      // The image's root is not grafted, so its node 1 lands at `base`: with base 40, node 3
      // becomes 42. An event named by the root itself gets the part's own node.
      story.event_names.insert(first + event,
                               EventName{node == NameTree::kRoot ? at : base + node - 1});
      story.sources.add_event(first + event, events.lines[event], file);
    }
  }
}

EventRoom::EventRoom(const StoryDraft& story, std::size_t images)
    : room_(model::room(story.model)),
      start_(model::extent(story.model)),
      next_(model::extent(story.model)),
      images_(images) {}

EventRoom::Placement EventRoom::place(const FileImage& image) {
  Placement placement{.at = next_,
                      .end = next_ + model::extent(image.draft.model),
                      .in_room = false,
                      .number = placed_++};
  // Advances even when the image does not fit, so that later images are placed behind it. Only
  // room_ is under the lock; next_ and placed_ rely on place being called by one thread at a time.
  next_ = placement.end;
  const std::lock_guard<std::mutex> lock(lock_);
  placement.in_room = placement.end.within(room_);
  return placement;
}

void EventRoom::make_room(StoryDraft& story, const Placement& placement) {
  const model::Extent& end = placement.end;
  // An earlier call may have grown the room past this image already.
  if (end.within(model::room(story.model))) return;
  // As much again for each image to come as the images so far took on
  // average, and a quarter more; twice as much when their number is not known.
  const std::uint64_t done = placement.number + 1;
  const std::uint64_t to_come = images_ == 0 ? done : images_ > done ? images_ - done : 0;
  const auto grown = [&](std::uint64_t start, std::uint64_t at_end) {
    // Rounded up. With 10 images, 4 done and a list grown from 100 to 1100, per_image is 250 and 6
    // are to come, giving 1100 + 1500 + 375 = 2975. With the number unknown, 4 are assumed to
    // come, giving 2350.
    const std::uint64_t per_image = (at_end - start + done - 1) / done;
    return at_end + per_image * to_come + per_image * to_come / 4;
  };
  model::reserve(story.model,
                 {grown(start_.entries, end.entries), grown(start_.alternatives, end.alternatives),
                  grown(start_.events, end.events)});
  // Published only after the model has grown, so that place never admits an image to room that
  // does not exist yet. A place that still sees the old room merely sends its image to be
  // translated and appended.
  const std::lock_guard<std::mutex> lock(lock_);
  room_ = model::room(story.model);
}

void merge_image_events(StoryDraft& story, FileImage& image, const ImageIds& ids) {
  // This path never writes into the story's room, so written_end stays unset and the events are
  // appended; no EventRoom is needed.
  ImageEvents events = translate_image_events(image, ids);
  append_image_events(story, image, ids, events);
}

tl::expected<void, DefinitionError> merge_image(StoryDraft& story, FileImage&& image) {
  // Names come first because translating the events needs the story's ids for every aspect and
  // value.
  auto ids = merge_image_names(story, image);
  if (!ids) return tl::unexpected(std::move(ids.error()));
  merge_image_events(story, image, *ids);
  return {};
}

}  // namespace plotweave::loader
