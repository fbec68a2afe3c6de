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
#include "loader/file_text.h"
#include "syntax/header_line.h"
#include "syntax/white_space.h"

namespace plotweave::loader {

// Sorts each line of a definition file into blank, header, declaration or expression, and feeds it
// to the story draft through one shared loop, read_lines. Without a sink the first error ends the
// reading; with one, line errors are recorded and what they spoil is dropped while reading goes
// on. An observer, if set, is told of lines, headers and events as they pass. The loop leaves the
// last event open: read and read_observed finish it themselves, while read_piece needs a later
// finish_piece.
DefinitionReader::DefinitionReader(StoryDraft& story, std::size_t buffer_size)
    : story_(story), buffer_(buffer_size), events_(story) {}

// The blank test has to come first, since front() needs a non-empty line. Only a number sign in
// the first column makes a header; after a leading space it does not.
LineKind DefinitionReader::classify(std::string_view line, bool declarations) {
  if (syntax::trim(line).empty()) return LineKind::Blank;
  if (line.front() == '#') return LineKind::Header;
  return declarations ? LineKind::Declaration : LineKind::Expression;
}

tl::expected<void, LineError> DefinitionReader::read(File& file, NameTree::Node base) {
  // Lines before the first header declare aspects only in a story that is a
  // single file: there the name has no segment from the walk.
  LineReader lines(file, buffer_);
  // An error returns before the last event is finished, so that event is not completed here.
  if (auto read = read_lines(lines, base, base == NameTree::kRoot, 1); !read) return read;
  events_.end_paragraph();
  return events_.finish_event();
}

// Needs observer_ to be set, as it is used without a test. The whole text is loaded first, so that
// lines can be reported with their offsets. A file that cannot be read gives FailedToOpen before
// the observer hears of it.
tl::expected<void, std::variant<LineError, DefinitionReader::FailedToOpen>>
DefinitionReader::read_observed(const FileSystem& file_system, std::string_view path,
                                NameTree::Node base, FileRole role) {
  auto text = read_file_text(file_system, path);
  if (!text) return tl::unexpected(FailedToOpen{});
  path_ = path;
  events_.set_path(path);
  observer_->file(ObservedFile{path, role, *text});
  text_ = text->get();
  // The walk's segments copied: the tree's text moves as headers add to it.
  observed_name_.clear();
  walk_names_.clear();
  if (base != NameTree::kRoot) story_.name_segments.segments(base, observed_name_);
  // observed_name_ is filled twice: first from the segment tree, as the source of the copies, then
  // from walk_names_, so that it no longer depends on the tree.
  walk_names_.assign(observed_name_.begin(), observed_name_.end());
  observed_name_.assign(walk_names_.begin(), walk_names_.end());
  // Marks where the walk's names end and the headers' names begin; observe_header cuts back to
  // this point.
  walk_segments_ = observed_name_.size();
  observed_ = ObservedEventState{};
  LineReader lines(**text);
  auto read = read_lines(lines, base, role == FileRole::SingleFile, 1);
  if (read) {
    events_.end_paragraph();
    // Counted before finishing, so that observe_event_end can tell whether finishing added an
    // event.
    const std::size_t before = story_.model.event_count();
    read = events_.finish_event();
    if (read) observe_event_end(before);
  }
  // Reached on failure too, so file and end_file stay paired for the observer.
  text_ = nullptr;
  observer_->end_file(path);
  if (!read) return tl::unexpected(std::move(read.error()));
  return {};
}

void DefinitionReader::observe_line(std::uint64_t number, std::string_view line, LineKind kind) {
  // The offset is a pointer difference, so line must be a view into text_. skipping_ still
  // reflects the lines before this one.
  observer_->line(ObservedLine{number,
                               static_cast<std::size_t>(line.data() - text_->bytes().data()), line,
                               kind, skipping_ && kind == LineKind::Expression});
  switch (kind) {
    case LineKind::Blank:
      // A paragraph is counted when it closes, so repeated blank lines add nothing. Two
      // expressions, two blanks and one expression give 1 at the first blank and 2 at the event's
      // end.
      if (observed_.in_paragraph) ++observed_.paragraphs;
      observed_.in_paragraph = false;
      return;
    case LineKind::Expression:
      // Line numbers start at 1, so 0 can mean that no expression has been seen.
      if (observed_.first_line == 0) observed_.first_line = number;
      observed_.last_line = number;
      observed_.in_paragraph = true;
      if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
        observer_->comment(number, hash, line.size());
      }
      return;
    case LineKind::Header:
    case LineKind::Declaration:
      return;
  }
}

// A header without expressions below it reports no event. A dropped event is still reported, but
// without an id.
void DefinitionReader::observe_event_end(std::size_t events_before) {
  if (observed_.in_paragraph) ++observed_.paragraphs;
  if (observed_.first_line != 0) {
    std::optional<model::EventId> id;
    // With 3 events before, the new one has id 3.
    if (story_.model.event_count() > events_before) id = events_before;
    observer_->event(ObservedEvent{
        .line = observed_.header_line != 0 ? observed_.header_line : observed_.first_line,
        .header_line = observed_.header_line,
        .last_line = observed_.last_line,
        .paragraphs = observed_.paragraphs,
        .name = observed_name_,
        .id = id});
  }
  observed_ = ObservedEventState{};
}

void DefinitionReader::observe_header(std::uint64_t number, std::string_view line,
                                      std::size_t events_before, std::size_t depth, bool refused) {
  // Must come before observed_name_ and header_line change, because the event being closed is
  // reported under the old ones.
  observe_event_end(events_before);
  // find_first_not_of gives npos for a line of number signs alone, and min turns that into the
  // line's length. "## Door" has level 2 and a name from 3 to 7; "##" has an empty name at 2.
  const std::size_t level = std::min(line.find_first_not_of('#'), line.size());
  const std::string_view name = syntax::trim(line.substr(level));
  // An empty name stands right after the number signs.
  const std::size_t begin =
      name.empty() ? level : static_cast<std::size_t>(name.data() - line.data());
  observer_->header(ObservedHeader{.line = number,
                                   .level = level,
                                   .depth = depth,
                                   .name = ObservedName{.role = NameRole::EventSegment,
                                                        .line = number,
                                                        .begin = begin,
                                                        .end = begin + name.size(),
                                                        .text = name,
                                                        .aspect = {},
                                                        .aspect_id = kNoId,
                                                        .value_id = kNoId},
                                   .refused = refused});
  // Drops the names at this depth and deeper. With 2 walk segments and depth 1, 2 names are kept
  // and the new one becomes the third.
  observed_name_.resize(walk_segments_ + depth - 1);
  observed_name_.push_back(name);
  observed_.header_line = number;
}

// Declarations are off, so lines before the piece's first header are read as expressions.
// first_line keeps the numbers in errors those of the whole input.
tl::expected<void, LineError> DefinitionReader::read_piece(File& file, std::uint64_t first_line) {
  LineReader lines(file, buffer_);
  return read_lines(lines, NameTree::kRoot, false, first_line);
}

// Closes the event that read_piece left open, with the paragraph first, as read does.
tl::expected<void, LineError> DefinitionReader::finish_piece() {
  events_.end_paragraph();
  return events_.finish_event();
}

tl::expected<void, LineError> DefinitionReader::read_lines(LineReader& lines, NameTree::Node base,
                                                           bool declarations,
                                                           std::uint64_t first_line) {
  events_.begin(base);
  skipping_ = false;
  // An error of line `n`: the exact load ends with it, the recovering load
  // records it and drops the event.
  const auto fail = [&](LineError error,
                        std::string_view line) -> std::optional<tl::expected<void, LineError>> {
    // A filled optional tells the caller to return it; nullopt means that the error is recorded
    // and reading continues.
    if (sink_ == nullptr) return tl::unexpected(std::move(error));
    sink_->line_error(path_, std::move(error), line);
    events_.drop_event();
    skipping_ = true;
    return std::nullopt;
  };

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
    const LineKind kind = classify(line, declarations);
    // Comes before the switch, so the observer gets the line ahead of the header, names or event
    // it leads to.
    if (observer_ != nullptr) observe_line(n, line, kind);

    switch (kind) {
      case LineKind::Blank:
        events_.end_paragraph();
        continue;
      case LineKind::Header: {
        // Taken before either way of finishing the previous event, as both may add it to the
        // model.
        const std::size_t events_before = story_.model.event_count();
        const syntax::HeaderAtDepth header = syntax::read_header_line(line, events_.depth());
        if (std::holds_alternative<syntax::HeaderError>(header)) {
          if (sink_ == nullptr) {
            return tl::unexpected(LineError{n, SubheaderWithoutMatchingHeader{}});
          }
          // The header ends the event before it, which is finished as usual;
          // the header itself is dropped with the lines below it.
          sink_->line_error(path_, LineError{n, SubheaderWithoutMatchingHeader{}}, line);
          // The refused header is not opened, so its depth is passed as one more than the open
          // headers. For an accepted header, depth() already includes it.
          events_.finish_recovered();
          if (observer_ != nullptr)
            observe_header(n, line, events_before, events_.depth() + 1, true);
          skipping_ = true;
          declarations = false;
          continue;
        }
        const auto& opened = std::get<syntax::HeaderAt>(header);
        bool bad_name = false;
        // Checked before the previous event is finished, so in the exact load a bad header name is
        // reported ahead of any error from finishing that event.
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
        // Opened only after the previous event is finished, since opening changes the headers that
        // name it.
        events_.open_header(opened.close_count, opened.name, n);
        if (observer_ != nullptr) observe_header(n, line, events_before, events_.depth(), bad_name);
        declarations = false;
        // A good header also ends the skipping begun by an earlier error.
        skipping_ = bad_name;
        continue;
      }
      case LineKind::Declaration:
        if (skipping_) continue;
        // Set first, because aspects and values created by the declaration are recorded at the
        // current line.
        story_.sources.set_line(n);
        if (auto declared = declare_aspect(story_, line, observer_, n); !declared) {
          if (sink_ == nullptr) {
            return tl::unexpected(LineError{n, AspectDeclaration{std::move(declared.error())}});
          }
          // The line is dropped.
          sink_->line_error(path_, LineError{n, AspectDeclaration{std::move(declared.error())}},
                            line);
        }
        continue;
      case LineKind::Expression:
        if (skipping_) {
          // The names of a skipped line are still reported, but nothing is added to the story.
          if (observer_ != nullptr) observe_names(line, story_, *observer_, n);
          continue;
        }
        story_.sources.set_line(n);
        if (auto added = events_.add_expression(line, n); !added) {
          // In the recovering load this drops the whole event, including expressions already read,
          // and skips on to the next good header. Aspects and values resolved before the error
          // stay in the story.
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
