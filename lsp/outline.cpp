// The outline of a file and the events of the whole story by name.
#include <fmt/format.h>

#include <algorithm>

#include "loader/definition_tree.h"
#include "lsp/event_text.h"
#include "lsp/feature_support.h"
#include "support/display_text.h"

namespace plotweave::lsp {

namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only the 26 ASCII capitals change, 'Q' (81) to 'q' (113). The bytes of longer UTF-8
    // characters lie outside that range, so they pass unchanged and match only exactly.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// The segments of the walk for a file of the tree: its directories below
// the root and its stem.
std::vector<std::string_view> walk_segments(const StoryReading& reading, const ReadFile& file) {
  std::vector<std::string_view> segments;
  // A file that is not of the tree has no segments; its events are named by their headers alone.
  if (file.text->role != FileRole::TreeFile) return segments;
  std::string_view path = file.text->path;
  std::string_view root = reading.root();
  if (!path.starts_with(root)) return segments;
  // With the root "/s" and the path "/s/act/door.pvd", "/act/door.pvd" is left. Its pieces are "",
  // "act" and "door.pvd"; the empty one is dropped and the others go through stem.
  path.remove_prefix(root.size());
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    // The last piece has no slash after it. Adding 1 to npos would wrap to 0, remove nothing and
    // loop for ever, so the whole rest is removed instead.
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (name.empty()) continue;
    segments.push_back(loader::stem(name));
  }
  return segments;
}

// The full name of event `e` of a file: the walk's segments, then its
// headers, outermost first.
std::string event_name(const StoryReading& reading, const ReadFile& file,
                       const IndexedEvent& event) {
  std::vector<std::string_view> segments = walk_segments(reading, file);
  const std::string_view text = file.text->text();
  std::vector<std::string_view> headers;
  // Parents are followed from the innermost header outwards until a negative index, so the names
  // are gathered in reverse and turned round when appended. An event before the first header skips
  // the loop.
  for (std::int32_t h = event.header; h >= 0;) {
    const Header& header = file.index->headers[static_cast<std::size_t>(h)];
    headers.push_back(header.name.of(text));
    h = header.parent;
  }
  segments.insert(segments.end(), headers.rbegin(), headers.rend());
  std::string name;
  for (const std::string_view segment : segments) {
    // The separator goes only between segments: "act", "door" and a header "Night" give "act ▶
    // door ▶ Night".
    if (!name.empty()) name += " \u25B6 ";
    name += support::display_text(segment);
  }
  return name;
}

}  // namespace

std::string lens_of(const Workspace& workspace, const ReadFile& file, const IndexedEvent& event);

std::vector<DocumentSymbol> document_symbols(const Workspace& workspace, std::string_view path) {
  std::vector<DocumentSymbol> symbols;
  const ReadFile* file = workspace.reading().find(path);
  if (file == nullptr) return symbols;
  const SourceText& text = *file->text;
  const FileIndex& index = *file->index;
  const Position end_of_text = text.lines.position(text.text().size());
  // The event before the first header, named by the file's stem.
  for (const IndexedEvent& event : index.events) {
    // Events under a header get their symbol from the header loop below; taking them here would
    // show them twice.
    if (event.header >= 0) continue;
    const std::vector<std::string_view> segments = walk_segments(workspace.reading(), *file);
    DocumentSymbol symbol;
    symbol.name = segments.empty() ? "(story)" : support::display_text(segments.back());
    symbol.detail = lens_of(workspace, *file, event);
    const std::size_t first = text.loader_line_start(event.line);
    const std::size_t last =
        text.loader_line_start(event.last_line) + text.loader_line(event.last_line).size();
    symbol.range = Range{text.lines.position(first), text.lines.position(last)};
    // There is no name in the text to select, so the selection is the empty range at the start,
    // which still lies inside the symbol's range.
    symbol.selection = Range{symbol.range.start, symbol.range.start};
    symbols.push_back(std::move(symbol));
  }
  // Headers nest by level: each ends where the next one of its level or
  // shallower begins. Beyond kMaxSymbolDepth they stand at that depth.
  std::vector<std::size_t> open;  // symbols by depth
  std::vector<std::uint32_t> levels;
  const auto close = [&](std::size_t begin_of_next) {
    DocumentSymbol& symbol = symbols[open.back()];
    symbol.range.end = text.lines.position(begin_of_next);
    open.pop_back();
    levels.pop_back();
  };
  for (const Header& header : index.headers) {
    // The limit counts all symbols, the headerless ones too. Headers still open at the break are
    // closed after the loop like any others.
    if (symbols.size() >= kMaxFileEntries) break;
    // For levels 1, 2, 2, 1 the second 2 closes the first, and the last 1 closes the 2 and the 1
    // before it, all at the start of its own line.
    while (!levels.empty() && levels.back() >= header.level) {
      close(header.line_span.begin);
    }
    while (open.size() >= kMaxSymbolDepth) close(header.line_span.begin);
    DocumentSymbol symbol;
    symbol.name = header.name.begin == header.name.end
                      ? std::string("(unnamed)")
                      : support::display_text(header.name.of(text.text()));
    symbol.kind = header.event >= 0 ? SymbolKind::Event : SymbolKind::Namespace;
    // The end is provisional; close() sets it once the next header of the same or a shallower
    // level is known.
    symbol.range = Range{text.lines.position(header.line_span.begin), end_of_text};
    symbol.selection = range_of(text, header.name);
    // Read after the closing and before this symbol is pushed, so `open` ends with the parent. A
    // parent's index is therefore lower than its children's, which the JSON conversion of symbols
    // relies on.
    symbol.parent = open.empty() ? -1 : static_cast<std::int32_t>(open.back());
    if (header.event >= 0) {
      symbol.detail =
          lens_of(workspace, *file, index.events[static_cast<std::size_t>(header.event)]);
    }
    open.push_back(symbols.size());
    levels.push_back(header.level);
    symbols.push_back(std::move(symbol));
  }
  while (!open.empty()) close(text.text().size());
  return symbols;
}

void workspace_symbols(const Workspace& workspace, std::string_view query, std::size_t limit,
                       std::vector<WorkspaceSymbol>& out) {
  const std::string needle = lower_ascii(query);
  const StoryReading& reading = workspace.reading();
  for (const ReadFile& file : reading.files()) {
    for (const IndexedEvent& event : file.index->events) {
      // The limit applies to `out` as a whole, including what the caller had already put there,
      // and is tested before a name is built.
      if (out.size() >= limit) return;
      const std::string name = event_name(reading, file, event);
      // An empty query matches every event. Otherwise the query may lie anywhere in the full name,
      // so a directory or an outer header matches too.
      if (!needle.empty() && lower_ascii(name).find(needle) == std::string::npos) continue;
      Span span;
      if (event.header >= 0) {
        span = file.index->headers[static_cast<std::size_t>(event.header)].name;
      } else {
        const auto at = static_cast<std::uint32_t>(file.text->loader_line_start(event.line));
        // An event before the first header has no name to point at, so it gets an empty span at
        // the start of its first line.
        span = Span{at, at};
      }
      out.push_back(WorkspaceSymbol{name.empty() ? std::string("(unnamed)") : name,
                                    location_of(*file.text, span)});
    }
  }
}

}  // namespace plotweave::lsp
