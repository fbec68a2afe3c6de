// Aspect declarations and the aspect file.
#include "loader/aspect_file.h"

#include <string>
#include <utility>

#include "loader/condition_names.h"
#include "support/out_of_memory.h"
#include "syntax/white_space.h"

namespace plotweave::loader {

namespace {

tl::unexpected<AspectDeclarationError> refuse(AspectDeclarationError error) {
  return tl::unexpected<AspectDeclarationError>(std::move(error));
}

}  // namespace

tl::expected<void, AspectDeclarationError> declare_aspect(StoryDraft& story, std::string_view line) {
  const std::string_view trimmed = syntax::trim(line);
  if (trimmed.empty()) return {};
  const std::size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos) {
    return refuse(InvalidAspectDefault{std::string(trimmed)});
  }
  const std::string_view name = syntax::trim(trimmed.substr(0, colon));
  const std::string_view default_value = syntax::trim(trimmed.substr(colon + 1));
  // The checks run in this order: a bad name is reported before a bad
  // default, and both before a duplicate name.
  for (const std::string_view text : {name, default_value}) {
    if (const auto bad = find_invalid_character(text)) {
      return refuse(AddingDefaultAspect{InvalidCharacter{*bad}});
    }
  }
  if (story.names.find_aspect(story.aspects, name)) {
    return refuse(AddingDefaultAspect{AspectAlreadyExists{}});
  }
  const model::AspectId id = story.model.add_aspect();
  story.aspects.insert(id, AspectEntry{std::string(name), {std::string(default_value)}});
  story.sources.add_value(id, 0);
  return {};
}

tl::expected<void, AspectFileError> load_aspect_file(const FileSystem& file_system, StoryDraft& story,
                                                     std::string_view path,
                                                     std::size_t buffer_size) {
  const auto fail = [&](AspectFileErrorKind kind) {
    return tl::unexpected(AspectFileError{std::move(kind), std::string(path)});
  };
  auto file = file_system.open(path);
  if (!file) return fail(FailedToOpenAspectFile{});
  story.sources.enter_file(path);
  const support::ReadingScope reading(path);
  LineReader lines(**file, buffer_size);
  for (;;) {
    const auto line = lines.next();
    story.sources.set_line(lines.line_number());
    if (!line) return fail(FailedToReadAspectFile{});
    if (!*line) return {};
    if (auto declared = declare_aspect(story, **line); !declared) {
      return fail(Declaration{std::move(declared.error())});
    }
  }
}

}  // namespace plotweave::loader
