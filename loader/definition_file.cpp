// Reading definition files: each line classified and handed to the event
// builder, with the exact load's and the recovering load's ways with errors.
#include "loader/definition_file.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "loader/aspect_file.h"
#include "loader/condition_names.h"
#include "syntax/header_line.h"
#include "syntax/white_space.h"

namespace plotweave::loader {

DefinitionReader::DefinitionReader(StoryDraft& story, std::size_t buffer_size)
    : story_(story), buffer_(buffer_size), events_(story) {}

DefinitionReader::LineKind DefinitionReader::classify(std::string_view line, bool declarations) {
  if (syntax::trim(line).empty()) return LineKind::Blank;
  if (line.front() == '#') return LineKind::Header;
  return declarations ? LineKind::Declaration : LineKind::Expression;
}

tl::expected<void, LineError> DefinitionReader::read(File& file, NameTree::Node base) {
  // Lines before the first header declare aspects only in a story that is a
  // single file: there the name has no segment from the walk.
  if (auto read = read_lines(file, base, base == NameTree::kRoot, 1); !read) return read;
  events_.end_paragraph();
  return events_.finish_event();
}

tl::expected<void, LineError> DefinitionReader::read_piece(File& file, std::uint64_t first_line) {
  return read_lines(file, NameTree::kRoot, false, first_line);
}

tl::expected<void, LineError> DefinitionReader::finish_piece() {
  events_.end_paragraph();
  return events_.finish_event();
}

tl::expected<void, LineError> DefinitionReader::read_lines(File& file, NameTree::Node base,
                                                           bool declarations,
                                                           std::uint64_t first_line) {
  events_.begin(base);
  skipping_ = false;
  // An error of line `n`: the exact load ends with it, the recovering load
  // records it and drops the event.
  const auto fail = [&](LineError error,
                        std::string_view line) -> std::optional<tl::expected<void, LineError>> {
    if (sink_ == nullptr) return tl::unexpected(std::move(error));
    sink_->line_error(path_, std::move(error), line);
    events_.drop_event();
    skipping_ = true;
    return std::nullopt;
  };

  LineReader lines(file, buffer_);
  for (;;) {
    const auto next = lines.next();
    const std::uint64_t n = lines.line_number() + (first_line - 1);
    if (!next) {
      if (auto failed = fail(LineError{n, InputError{}}, {})) return *failed;
      // The rest of the file is dropped with the event.
      return {};
    }
    if (!*next) break;
    const std::string_view line = **next;

    switch (classify(line, declarations)) {
      case LineKind::Blank:
        events_.end_paragraph();
        continue;
      case LineKind::Header: {
        const syntax::HeaderAtDepth header = syntax::read_header_line(line, events_.depth());
        if (std::holds_alternative<syntax::HeaderError>(header)) {
          if (sink_ == nullptr) {
            return tl::unexpected(LineError{n, SubheaderWithoutMatchingHeader{}});
          }
          // The header ends the event before it, which is finished as usual;
          // the header itself is dropped with the lines below it.
          sink_->line_error(path_, LineError{n, SubheaderWithoutMatchingHeader{}}, line);
          events_.finish_recovered();
          skipping_ = true;
          declarations = false;
          continue;
        }
        const auto& opened = std::get<syntax::HeaderAt>(header);
        bool bad_name = false;
        if (const auto bad = find_invalid_character(opened.name)) {
          if (sink_ == nullptr) {
            return tl::unexpected(LineError{n, InvalidEventNameCharacter{*bad}});
          }
          sink_->line_error(path_, LineError{n, InvalidEventNameCharacter{*bad}}, line);
          // Kept on the header stack, so that the headers below it nest as
          // written; the event it opens is dropped.
          bad_name = true;
          events_.finish_recovered();
        } else {
          events_.end_paragraph();
          // The event so far is named by the headers as they were before this one.
          if (auto finished = events_.finish_event(); !finished) {
            return tl::unexpected(std::move(finished.error()));
          }
        }
        events_.open_header(opened.close_count, opened.name, n);
        declarations = false;
        skipping_ = bad_name;
        continue;
      }
      case LineKind::Declaration:
        if (skipping_) continue;
        story_.sources.set_line(n);
        if (auto declared = declare_aspect(story_, line); !declared) {
          if (sink_ == nullptr) {
            return tl::unexpected(LineError{n, AspectDeclaration{std::move(declared.error())}});
          }
          // The line is dropped.
          sink_->line_error(path_, LineError{n, AspectDeclaration{std::move(declared.error())}},
                            line);
        }
        continue;
      case LineKind::Expression:
        if (skipping_) continue;
        story_.sources.set_line(n);
        if (auto added = events_.add_expression(line, n); !added) {
          if (auto failed = fail(std::move(added.error()), line)) return *failed;
        }
        continue;
    }
  }
  return {};
}

tl::expected<void, LineError> read_definition_file(StoryDraft& story, File& file,
                                                   NameTree::Node base) {
  DefinitionReader reader(story);
  return reader.read(file, base);
}

}  // namespace plotweave::loader
