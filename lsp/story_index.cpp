// Indexing a file's text: headers through the header reader, expressions
// through the expression parser, names through the loader's condition reader.
#include "lsp/story_index.h"

#include "loader/condition_names.h"
#include "syntax/expression.h"
#include "syntax/expression_parser.h"
#include "syntax/header_line.h"
#include "syntax/white_space.h"

namespace plotweave::lsp {

namespace {

// Subtracts addresses, so `part` must be a view into `line` itself, not a copy of its text. In
// "door: open" the trimmed value starts 6 bytes after the line does, which gives 6.
std::uint32_t offset_in(std::string_view line, std::string_view part) {
  return static_cast<std::uint32_t>(part.data() - line.data());
}

// A declaration line "name: default", as the aspect file reads it.
void index_declaration(std::string_view line, std::uint32_t number, FileIndex& index) {
  // The first colon splits the line; a line without one declares nothing and leaves no mention.
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = syntax::trim(line.substr(0, colon));
  const std::string_view value = syntax::trim(line.substr(colon + 1));
  if (loader::find_invalid_character(name)) return;
  Mention aspect{Mention::Kind::Aspect, std::string(name), {}, number, offset_in(line, name),
                 offset_in(line, name) + static_cast<std::uint32_t>(name.size()), true};
  index.mentions.push_back(aspect);
  // The name's mention is already stored at this point, so a declaration whose default breaks the
  // name rule still counts as a mention of its aspect.
  if (loader::find_invalid_character(value)) return;
  Mention default_value{Mention::Kind::Value, std::string(name), std::string(value), number,
                        offset_in(line, value),
                        offset_in(line, value) + static_cast<std::uint32_t>(value.size()), true};
  index.mentions.push_back(std::move(default_value));
}

// The two callbacks share `aspect`: a value has to be filed under the aspect name reported last
// before it, so this relies on the visitor reporting a piece's aspect ahead of its values.
void index_expression(std::string_view line, std::uint32_t number, FileIndex& index) {
  std::string aspect;
  const auto on_aspect = [&](std::string_view name) {
    aspect = std::string(name);
    index.mentions.push_back(Mention{Mention::Kind::Aspect, aspect, {}, number,
                                     offset_in(line, name),
                                     offset_in(line, name) + static_cast<std::uint32_t>(name.size())});
  };
  const auto on_value = [&](std::string_view name) {
    // A to name stands after the ">" of its piece.
    const std::size_t at = offset_in(line, name);
    const std::string_view before = line.substr(0, at);
    // The nearest separator to the left decides. In "door: closed > open", "closed" has the ":"
    // before it and is required, while "open" has the ">" and is changed.
    const std::size_t cut = before.find_last_of(":;>");
    const bool changed = cut != std::string_view::npos && before[cut] == '>';
    Mention mention{Mention::Kind::Value, aspect, std::string(name), number,
                    static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + name.size())};
    mention.changed = changed;
    mention.required = !changed;
    index.mentions.push_back(std::move(mention));
  };
  (void)loader::visit_condition_names(line, on_aspect, on_value);
}

}  // namespace

FileIndex index_file(std::string_view text, FileRole role,
                     const std::vector<std::string>& segments) {
  FileIndex index;
  if (text.starts_with("\xEF\xBB\xBF")) index.has_byte_order_mark = true;
  syntax::HeaderStack stack;
  // Starts true for a single-file story alone and is switched off by its first header; after that,
  // lines are read as expressions.
  bool declarations = role == FileRole::SingleFile;
  // The event being collected: its paragraphs so far, whether a line of the
  // current paragraph was read, its header and first line.
  std::uint32_t paragraphs = 0;
  bool in_paragraph = false;
  std::int32_t open_header = -1;
  std::uint32_t first_line = 0;
  std::uint32_t last_line = 0;
  std::vector<std::string> names = segments;
  const auto close_paragraph = [&] {
    if (in_paragraph) ++paragraphs;
    in_paragraph = false;
  };
  // Closes off the event collected so far. It must run before a new header changes `stack`, since
  // the event's name is the walk's segments followed by the stack. Without a paragraph no event is
  // stored, and the header keeps its -1.
  const auto finish_event = [&] {
    close_paragraph();
    if (paragraphs > 0) {
      IndexedEvent event;
      event.name = segments;
      event.name.insert(event.name.end(), stack.begin(), stack.end());
      event.line = open_header >= 0 ? index.headers[static_cast<std::size_t>(open_header)].line
                                    : first_line;
      event.last_line = last_line;
      event.paragraphs = paragraphs;
      event.header = open_header;
      if (open_header >= 0) {
        // Taken before the push below, so the size is the index the event is about to get.
        index.headers[static_cast<std::size_t>(open_header)].event =
            static_cast<std::int32_t>(index.events.size());
      }
      index.events.push_back(std::move(event));
    }
    paragraphs = 0;
  };

  std::uint32_t number = 0;
  std::size_t pos = 0;
  // With a last line that has no line feed, `pos` moves to size + 1 and ends the loop. A text
  // ending in a line feed leaves `pos` at the size and breaks instead, so "a\n" counts one line,
  // not two.
  while (pos <= text.size()) {
    const std::size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos && pos == text.size()) break;
    std::string_view line = text.substr(pos, eol == std::string_view::npos ? text.size() - pos
                                                                           : eol - pos);
    // A carriage return is dropped just before a line feed, as LineIndex does, so offsets found
    // here fit the lines it hands out. One at the very end of the text stays.
    if (eol != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = eol == std::string_view::npos ? text.size() + 1 : eol + 1;
    ++number;
    if (role == FileRole::AspectFile) {
      index_declaration(line, number, index);
      continue;
    }
    // A blank line ends the paragraph but not the event: several paragraphs under one header add
    // up in `paragraphs`.
    if (syntax::trim(line).empty()) {
      close_paragraph();
      continue;
    }
    if (line.front() == '#') {
      syntax::HeaderLine parsed = syntax::parse_header_line(line, stack);
      auto* change = std::get_if<syntax::HeaderChange>(&parsed);
      if (change == nullptr) continue;  // too deep: the loader refuses it
      // The order matters from here: the old event is finished with the old stack, the header's
      // name is copied out of `change`, and then `change` is moved into `apply`, which updates the
      // stack.
      finish_event();
      const std::size_t level = line.find_first_not_of('#');
      const std::string_view rest = level == std::string_view::npos ? std::string_view() : line.substr(level);
      const std::string_view name = syntax::trim(rest);
      Header header;
      header.line = number;
      // The level is the number of leading "#". For "## Door" it is 2, with the name at bytes 3 to
      // 7; a line of nothing but "#" has no other character, so its length is the level.
      header.level = static_cast<std::uint32_t>(level == std::string_view::npos ? line.size() : level);
      header.name = change->name;
      // A blank name gets an empty range right after the "#" signs, without relying on where an
      // empty trimmed view points.
      header.name_begin = name.empty() ? header.level : offset_in(line, name);
      header.name_end = header.name_begin + static_cast<std::uint32_t>(name.size());
      syntax::apply(std::move(*change));
      open_header = static_cast<std::int32_t>(index.headers.size());
      index.headers.push_back(std::move(header));
      declarations = false;
      continue;
    }
    if (declarations) {
      index_declaration(line, number, index);
      continue;
    }
    // Matters before the first header, where an event has no header line to stand for it and is
    // placed at its first expression line instead.
    if (paragraphs == 0 && !in_paragraph && open_header < 0) first_line = number;
    in_paragraph = true;
    last_line = number;
    index_expression(line, number, index);
  }
  // The last event has no header after it to finish it. For an aspect file this does nothing,
  // since no paragraph was counted.
  finish_event();
  return index;
}

}  // namespace plotweave::lsp
