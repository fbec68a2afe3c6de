// Aspect declarations and the aspect file.
#include "loader/aspect_file.h"

#include <optional>
#include <string>
#include <utility>

#include "loader/condition_names.h"
#include "support/fatal.h"
#include "support/out_of_memory.h"
#include "syntax/white_space.h"

namespace plotweave::loader {

namespace {

tl::unexpected<AspectDeclarationError> refuse(AspectDeclarationError error) {
  return tl::unexpected<AspectDeclarationError>(std::move(error));
}

}  // namespace

tl::expected<void, AspectDeclarationError> declare_aspect(StoryDraft& story,
                                                          std::string_view line) {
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
  const SymbolTableBuilder::Name aspect = story.names.intern(name);
  const SymbolTableBuilder::Name value = story.names.intern(default_value);
  for (const SymbolTableBuilder::Name& interned : {aspect, value}) {
    if (!interned.obeys_rule) {
      return refuse(
          AddingDefaultAspect{InvalidCharacter{*story.names.invalid_character(interned.symbol)}});
    }
  }
  if (aspect.aspect != SymbolTable::kNoAspect) {
    return refuse(AddingDefaultAspect{AspectAlreadyExists{}});
  }
  add_aspect(story, aspect.symbol, value.symbol);
  return {};
}

namespace {

// The aspect file's steps for both loads: `fail(kind, line, text)` gets each
// error, with the line's text where there is one, and says whether reading
// goes on (the recovering load) or ends.
template <class Fail>
void read_aspect_file(const FileSystem& file_system, StoryDraft& story, std::string_view path,
                      std::size_t buffer_size, Fail&& fail) {
  auto file = file_system.open(path);
  if (!file) {
    static_cast<void>(fail(FailedToOpenAspectFile{}, 0, std::string_view()));
    return;
  }
  story.sources.enter_file(path);
  const support::ReadingScope reading(path);
  LineReader lines(**file, buffer_size);
  for (;;) {
    const auto line = lines.next();
    story.sources.set_line(lines.line_number());
    if (!line) {
      static_cast<void>(fail(FailedToReadAspectFile{}, lines.line_number(), std::string_view()));
      return;  // the rest of the file is dropped
    }
    if (!*line) return;
    if (auto declared = declare_aspect(story, **line); !declared) {
      if (!fail(Declaration{std::move(declared.error())}, lines.line_number(), **line)) return;
    }
  }
}

}  // namespace

tl::expected<void, AspectFileError> load_aspect_file(const FileSystem& file_system,
                                                     StoryDraft& story, std::string_view path,
                                                     std::size_t buffer_size) {
  std::optional<AspectFileError> error;
  read_aspect_file(file_system, story, path, buffer_size,
                   [&](AspectFileErrorKind kind, std::uint64_t /*line*/, std::string_view) {
                     error = AspectFileError{std::move(kind), std::string(path)};
                     return false;
                   });
  if (error) return tl::unexpected(std::move(*error));
  return {};
}

void load_aspect_file(const FileSystem& file_system, StoryDraft& story, std::string_view path,
                      ErrorSink& sink) {
  read_aspect_file(
      file_system, story, path, LineReader::kDefaultBufferSize,
      [&](AspectFileErrorKind kind, std::uint64_t line, std::string_view text) {
        sink.aspect_file_error(AspectFileError{std::move(kind), std::string(path)}, line, text);
        return true;
      });
}

}  // namespace plotweave::loader
