// File images: one file read into a draft of its own, and its merge into the
// story by name, in the order the image met its names.
#include "loader/file_image.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "loader/condition_names.h"
#include "loader/definition_file.h"
#include "support/fatal.h"
#include "support/out_of_memory.h"

namespace plotweave::loader {

StoryDraft image_draft(std::string_view path) {
  StoryDraft draft;
  draft.mentioned_default = std::string(kImageDefault);
  draft.sources.enter_file(path);
  return draft;
}

FileImage read_file_image(const FileSystem& file_system, std::string path, NameTree::Node at,
                          std::string_view stem, std::size_t buffer_size) {
  StoryDraft draft = image_draft(path);
  FileImage image{.path = std::move(path), .at = at, .draft = std::move(draft), .error = std::nullopt};
  auto file = file_system.open(image.path);
  if (!file) {
    image.error = DefinitionError{image.path, FailedToOpenDefinitionFile{}};
    return image;
  }
  const NameTree::Node node = image.draft.name_segments.add(NameTree::kRoot, stem);
  const support::ReadingScope reading(image.path);
  DefinitionReader reader(image.draft, buffer_size);
  if (auto read = reader.read(**file, node, image.path); !read) {
    image.error = DefinitionError{image.path, Parsing{std::move(read.error())}};
  }
  return image;
}

tl::expected<void, DefinitionError> merge_image(StoryDraft& story, FileImage&& image) {
  if (image.error) return tl::unexpected(std::move(*image.error));
  const StoryDraft& local = image.draft;

  // The ids of the image's aspects and values in the story, by name.
  const std::size_t aspect_count = local.aspects.size();
  std::vector<std::uint32_t> aspects(aspect_count);
  std::vector<std::uint32_t> value_starts(aspect_count);
  std::vector<std::uint32_t> values;
  if (!image.continues_file) story.sources.enter_file(image.path);
  for (std::size_t a = 0; a < aspect_count; ++a) {
    const AspectEntry& entry = local.aspects[a];
    if (entry.values.empty() || entry.values[0] != local.mentioned_default) {
      support::fatal("an aspect of a file image without the image's default");
    }
    story.sources.set_line(local.sources.value(a, 0).line);
    const auto aspect = resolve_aspect(entry.name, story);
    if (!aspect) support::fatal("a name of a file image breaks the name rule");
    aspects[a] = static_cast<std::uint32_t>(*aspect);
    value_starts[a] = static_cast<std::uint32_t>(values.size());
    values.push_back(model::StoryBuilder::kNoValue);
    for (std::size_t v = 1; v < entry.values.size(); ++v) {
      story.sources.set_line(local.sources.value(a, v).line);
      const auto value = resolve_value(entry.values[v], story, *aspect);
      if (!value) support::fatal("a name of a file image breaks the name rule");
      values.push_back(static_cast<std::uint32_t>(*value));
    }
  }

  // The names, then the events with their places.
  const NameTree::Node base = story.name_segments.graft(local.name_segments, image.at);
  const auto node_of = [&](NameTree::Node node) {
    return node == NameTree::kRoot ? image.at : base + node - 1;
  };
  const model::EventId first = story.model.event_count();
  story.model.append_checked(local.model, {aspects, value_starts, values});
  std::vector<std::uint32_t> lines;
  local.sources.event_lines(lines);
  for (std::size_t e = 0; e < local.event_names.size(); ++e) {
    story.event_names.insert(first + e, EventName{node_of(local.event_names[e].node)});
    story.sources.add_event(first + e, lines[e]);
  }
  return {};
}

}  // namespace plotweave::loader
