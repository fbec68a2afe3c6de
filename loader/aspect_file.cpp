// Aspect declarations and the aspect file.
#include "loader/aspect_file.h"

#include <optional>
#include <string>
#include <utility>

#include "loader/condition_names.h"
#include "loader/file_text.h"
#include "support/fatal.h"
#include "support/out_of_memory.h"
#include "syntax/white_space.h"

namespace plotweave::loader {

namespace {

// Turns lines of a name, a colon and a default into aspects of a story draft. One reading loop
// serves both loads and differs only in the callback: the strict load keeps the first error and
// stops, the recovering load hands each error to the sink and goes on. Each line is split, then
// checked and added, and only then are its names reported to an observer. With an observer the
// file is read whole first, as line offsets are counted from the start of its text; without one it
// is read through a buffer.
tl::unexpected<AspectDeclarationError> refuse(AspectDeclarationError error) {
  return tl::unexpected<AspectDeclarationError>(std::move(error));
}

}  // namespace

namespace {

// The names of a declaration that obey the rule, with the ids they have in
// the story after it: the aspect of that name, and its value of that name.
void observe_declaration(const StoryDraft& story, std::string_view line, std::string_view name,
                         std::string_view default_value, LoadObserver& observer,
                         std::uint64_t number, bool declared) {
  // The parts must be views into `line` itself, not copies, for the pointer difference to be a
  // byte offset. In "door: open" the name begins at 0 and the default at 6.
  const auto offset = [&](std::string_view part) {
    return static_cast<std::size_t>(part.data() - line.data());
  };
  // A name that breaks the rule ends the report for the whole line, so its default is not reported
  // either.
  if (find_invalid_character(name)) return;
  const std::optional<std::uint64_t> aspect = story.names.find_aspect(name);
  observer.name(ObservedName{.role = NameRole::DeclaredAspect,
                             .line = number,
                             .begin = offset(name),
                             .end = offset(name) + name.size(),
                             .text = name,
                             .aspect = {},
                             .aspect_id = aspect.value_or(kNoId),
                             .value_id = kNoId,
                             .created = declared});
  if (find_invalid_character(default_value)) return;
  std::optional<std::uint64_t> value;
  // After a refused duplicate, the name above carries the id of the aspect that already has it.
  // The default gets ids only if that aspect has a value of this name; otherwise both its ids are
  // kNoId.
  if (aspect) value = story.names.find_value(*aspect, default_value);
  observer.name(ObservedName{.role = NameRole::DeclaredDefault,
                             .line = number,
                             .begin = offset(default_value),
                             .end = offset(default_value) + default_value.size(),
                             .text = default_value,
                             .aspect = name,
                             .aspect_id = value ? *aspect : kNoId,
                             .value_id = value.value_or(kNoId),
                             .created = declared});
}

}  // namespace

namespace {

// Declares the aspect `name` with the default `default_value`, both trimmed.
tl::expected<void, AspectDeclarationError> declare(StoryDraft& story, std::string_view name,
                                                   std::string_view default_value) {
  // The checks run in this order: a bad name is reported before a bad
  // default, and both before a duplicate name.
  const SymbolTableBuilder::Name aspect = story.names.intern(name);
  const SymbolTableBuilder::Name value = story.names.intern(default_value);
  for (const SymbolTableBuilder::Name& interned : {aspect, value}) {
    if (!interned.obeys_rule) {
      // The dereference relies on invalid_character() finding a character for every name that does
      // not obey the rule.
      return refuse(
          AddingDefaultAspect{InvalidCharacter{*story.names.invalid_character(interned.symbol)}});
    }
  }
  // Aspect and value names are interned in the same table, so a name may be known there without
  // being an aspect; only one that is an aspect already is a duplicate.
  if (aspect.aspect != SymbolTable::kNoAspect) {
    return refuse(AddingDefaultAspect{AspectAlreadyExists{}});
  }
  add_aspect(story, aspect.symbol, value.symbol);
  return {};
}

}  // namespace

tl::expected<void, AspectDeclarationError> declare_aspect(StoryDraft& story, std::string_view line,
                                                          LoadObserver* observer,
                                                          std::uint64_t number) {
  const std::string_view trimmed = syntax::trim(line);
  if (trimmed.empty()) return {};
  // Later colons stay in the default: "door: a:b" splits into "door" and "a:b", and the name rule
  // decides on the rest.
  const std::size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos) {
    // Returns before the observer is told of any name, as there is no split to report.
    return refuse(InvalidAspectDefault{std::string(trimmed)});
  }
  const std::string_view name = syntax::trim(trimmed.substr(0, colon));
  const std::string_view default_value = syntax::trim(trimmed.substr(colon + 1));
  auto declared = declare(story, name, default_value);
  // Comes after declare() so that the lookups find the ids just given, and runs for refused
  // declarations too, with `declared` false.
  if (observer != nullptr) {
    observe_declaration(story, line, name, default_value, *observer, number, declared.has_value());
  }
  return declared;
}

namespace {

// The aspect file's steps for both loads: `fail(kind, line, text)` gets each
// error, with the line's text where there is one, and says whether reading
// goes on (the recovering load) or ends.
template <class Fail>
void read_declarations(StoryDraft& story, LineReader& lines, Fail&& fail, LoadObserver* observer,
                       const FileText* text) {
  for (;;) {
    const auto line = lines.next();
    // Set before the result is looked at, so the story's current line is right for a read error as
    // well as for a declaration.
    story.sources.set_line(lines.line_number());
    if (!line) {
      // The callback's answer is ignored: even the recovering load cannot go on after a failed
      // read.
      static_cast<void>(fail(FailedToReadAspectFile{}, lines.line_number(), std::string_view()));
      return;  // the rest of the file is dropped
    }
    // The outer result tells of a read error, the inner one of the end of the file.
    if (!*line) return;
    // `text` is null exactly when `observer` is, so this one test covers both.
    if (observer != nullptr) {
      observer->line(ObservedLine{
          lines.line_number(), static_cast<std::size_t>((*line)->data() - text->bytes().data()),
          **line, syntax::trim(**line).empty() ? LineKind::Blank : LineKind::Declaration, false});
    }
    if (auto declared = declare_aspect(story, **line, observer, lines.line_number()); !declared) {
      if (!fail(Declaration{std::move(declared.error())}, lines.line_number(), **line)) return;
    }
  }
}

template <class Fail>
void read_aspect_file(const FileSystem& file_system, StoryDraft& story, std::string_view path,
                      std::size_t buffer_size, Fail&& fail, LoadObserver* observer) {
  if (observer != nullptr) {
    auto text = read_file_text(file_system, path);
    if (!text) {
      static_cast<void>(fail(FailedToOpenAspectFile{}, 0, std::string_view()));
      return;
    }
    story.sources.enter_file(path);
    const support::ReadingScope reading(path);
    observer->file(ObservedFile{path, FileRole::AspectFile, *text});
    LineReader lines(**text);
    read_declarations(story, lines, fail, observer, text->get());
    // Reached after a read error or a refused line too, since read_declarations() simply returns;
    // each file() is thus paired with an end_file().
    observer->end_file(path);
    return;
  }
  auto file = file_system.open(path);
  if (!file) {
    static_cast<void>(fail(FailedToOpenAspectFile{}, 0, std::string_view()));
    return;
  }
  story.sources.enter_file(path);
  const support::ReadingScope reading(path);
  // `buffer_size` matters only on this path; the observed one reads from the whole text.
  LineReader lines(**file, buffer_size);
  read_declarations(story, lines, fail, nullptr, nullptr);
}

}  // namespace

tl::expected<void, AspectFileError> load_aspect_file(const FileSystem& file_system,
                                                     StoryDraft& story, std::string_view path,
                                                     std::size_t buffer_size,
                                                     LoadObserver* observer) {
  std::optional<AspectFileError> error;
  read_aspect_file(
      file_system, story, path, buffer_size,
      [&](AspectFileErrorKind kind, std::uint64_t /*line*/, std::string_view) {
        error = AspectFileError{std::move(kind), std::string(path)};
        // Ends the reading, so a later error cannot replace the first. Aspects declared by earlier
        // lines stay in the story.
        return false;
      },
      observer);
  if (error) return tl::unexpected(std::move(*error));
  return {};
}

void load_aspect_file(const FileSystem& file_system, StoryDraft& story, std::string_view path,
                      ErrorSink& sink, LoadObserver* observer) {
  read_aspect_file(
      file_system, story, path, LineReader::kDefaultBufferSize,
      [&](AspectFileErrorKind kind, std::uint64_t line, std::string_view text) {
        sink.aspect_file_error(AspectFileError{std::move(kind), std::string(path)}, line, text);
        // Goes on with the next line after a refused declaration; a failed open or read ends the
        // file regardless.
        return true;
      },
      observer);
}

}  // namespace plotweave::loader
