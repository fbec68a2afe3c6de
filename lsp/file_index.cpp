// Indexing a file's text: headers through the header reader, names through
// the loader's reader of condition names, which parses with the expression
// parser. Lines end at line feeds, as the loader reads them.
#include "lsp/file_index.h"

#include "loader/condition_names.h"
#include "syntax/header_line.h"
#include "syntax/white_space.h"

namespace plotweave::lsp {

namespace {

class Indexer {
 public:
  Indexer(std::string_view text, FileIndex& index) : text_(text), index_(index) {}

  [[nodiscard]] Span span_of(std::string_view part) const {
    const auto begin = static_cast<std::uint32_t>(part.data() - text_.data());
    return Span{begin, begin + static_cast<std::uint32_t>(part.size())};
  }

  // A declaration line "name: default", as the aspect file reads it.
  void declaration(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view name = syntax::trim(line.substr(0, colon));
    const std::string_view value = syntax::trim(line.substr(colon + 1));
    if (loader::find_invalid_character(name)) return;
    const auto aspect = static_cast<std::uint32_t>(index_.mentions.size());
    index_.mentions.push_back(Mention{span_of(name), aspect, Mention::Kind::Aspect, true, false});
    if (loader::find_invalid_character(value)) return;
    index_.mentions.push_back(Mention{span_of(value), aspect, Mention::Kind::Value, true, false});
  }

  void expression(std::string_view line) {
    std::uint32_t aspect = 0;
    const auto on_aspect = [&](std::string_view name) {
      aspect = static_cast<std::uint32_t>(index_.mentions.size());
      index_.mentions.push_back(
          Mention{span_of(name), aspect, Mention::Kind::Aspect, false, false});
    };
    const auto on_value = [&](std::string_view name) {
      // A value set by a change stands after the ">" of its piece.
      const std::string_view before =
          line.substr(0, static_cast<std::size_t>(name.data() - line.data()));
      const std::size_t cut = before.find_last_of(":;>");
      const bool changed = cut != std::string_view::npos && before[cut] == '>';
      index_.mentions.push_back(
          Mention{span_of(name), aspect, Mention::Kind::Value, false, changed});
    };
    static_cast<void>(loader::visit_condition_names(line, on_aspect, on_value));
  }

 private:
  std::string_view text_;
  FileIndex& index_;
};

}  // namespace

FileIndex index_file(std::string_view text, FileRole role) {
  FileIndex index;
  Indexer indexer(text, index);
  std::vector<std::int32_t> open;  // the open headers, outermost first
  bool declarations = role == FileRole::SingleFile;
  // The event being collected: its paragraphs so far, whether a line of the
  // current paragraph was read, its header and first line.
  std::uint32_t paragraphs = 0;
  bool in_paragraph = false;
  std::int32_t open_header = -1;
  std::uint32_t first_line = 0;
  std::uint32_t last_line = 0;
  const auto close_paragraph = [&] {
    if (in_paragraph) ++paragraphs;
    in_paragraph = false;
  };
  const auto finish_event = [&] {
    close_paragraph();
    if (paragraphs > 0) {
      IndexedEvent event;
      event.line =
          open_header >= 0 ? index.headers[static_cast<std::size_t>(open_header)].line : first_line;
      event.last_line = last_line;
      event.paragraphs = paragraphs;
      event.header = open_header;
      if (open_header >= 0) {
        index.headers[static_cast<std::size_t>(open_header)].event =
            static_cast<std::int32_t>(index.events.size());
      }
      index.events.push_back(event);
    }
    paragraphs = 0;
  };

  std::uint32_t number = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t eol = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, eol == std::string_view::npos ? text.size() - pos : eol - pos);
    if (eol != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    pos = eol == std::string_view::npos ? text.size() : eol + 1;
    ++number;
    if (role == FileRole::AspectFile) {
      indexer.declaration(line);
      continue;
    }
    if (syntax::trim(line).empty()) {
      close_paragraph();
      continue;
    }
    if (line.front() == '#') {
      const syntax::HeaderAtDepth read = syntax::read_header_line(line, open.size());
      const auto* header = std::get_if<syntax::HeaderAt>(&read);
      if (header == nullptr) continue;  // too deep: the loader refuses it
      finish_event();
      open.resize(open.size() - std::min(header->close_count, open.size()));
      const std::size_t level = line.find_first_not_of('#');
      Header entry;
      entry.line = number;
      entry.level =
          static_cast<std::uint32_t>(level == std::string_view::npos ? line.size() : level);
      entry.line_span = indexer.span_of(line);
      entry.name = header->name.empty() ? Span{entry.line_span.begin + entry.level,
                                               entry.line_span.begin + entry.level}
                                        : indexer.span_of(header->name);
      entry.parent = open.empty() ? -1 : open.back();
      open_header = static_cast<std::int32_t>(index.headers.size());
      open.push_back(open_header);
      index.headers.push_back(entry);
      declarations = false;
      continue;
    }
    if (declarations) {
      indexer.declaration(line);
      continue;
    }
    if (paragraphs == 0 && !in_paragraph && open_header < 0) first_line = number;
    in_paragraph = true;
    last_line = number;
    indexer.expression(line);
  }
  finish_event();
  index.mentions.shrink_to_fit();
  return index;
}

}  // namespace plotweave::lsp
