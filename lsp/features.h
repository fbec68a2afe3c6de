// What the server answers, as plain values: each feature reads a story's
// reading and its last analysis and returns positions in the protocol's
// count, with no JSON and no state of its own. The protocol layer
// (protocol.h) turns them into messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "lsp/problem.h"
#include "lsp/text_position.h"

namespace plotweave::lsp {

class Workspace;
struct ReadFile;

struct Range {
  Position start;
  Position end;
  friend bool operator==(const Range&, const Range&) = default;
};

struct Location {
  std::string path;
  Range range;
  friend bool operator==(const Location&, const Location&) = default;
};

struct RelatedInformation {
  Location location;
  std::string message;
  friend bool operator==(const RelatedInformation&, const RelatedInformation&) = default;
};

struct Diagnostic {
  Range range;
  Severity severity = Severity::Error;
  std::string code;
  std::string message;
  std::vector<RelatedInformation> related;
  bool unnecessary = false;
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// A file's problems as diagnostics, at most kMaxDiagnostics: beyond, the
// last says how many more there are. `more` counts problems known only by
// their number.
inline constexpr std::size_t kMaxDiagnostics = 500;
[[nodiscard]] std::vector<Diagnostic> diagnostics_of(const Workspace& workspace,
                                                     const ReadFile* file,
                                                     const std::vector<Problem>& problems,
                                                     std::size_t more);

enum class SymbolKind : std::uint8_t { Namespace = 3, Event = 24 };

// One symbol of a file's outline; its parent is an earlier symbol.
struct DocumentSymbol {
  std::string name;
  std::string detail;
  SymbolKind kind = SymbolKind::Event;
  Range range;
  Range selection;
  std::int32_t parent = -1;
};
// Outlines nest no deeper than this: deeper headers stand at this depth.
inline constexpr std::size_t kMaxSymbolDepth = 32;
// A file's outline and its lenses hold at most this many entries, the first.
inline constexpr std::size_t kMaxFileEntries = 10000;
[[nodiscard]] std::vector<DocumentSymbol> document_symbols(const Workspace& workspace,
                                                           std::string_view path);

struct WorkspaceSymbol {
  std::string name;
  Location location;
};
// The events whose name holds `query` (ASCII letters in any case), at most `limit`.
void workspace_symbols(const Workspace& workspace, std::string_view query, std::size_t limit,
                       std::vector<WorkspaceSymbol>& out);

struct CompletionItem {
  std::string label;
  bool value = false;  // a value, else an aspect
};
struct CompletionList {
  std::vector<CompletionItem> items;
  bool incomplete = false;
};
// The names that can stand at byte `byte` of line `line_text` of the file.
[[nodiscard]] CompletionList completion(const Workspace& workspace, std::string_view path,
                                        std::string_view line_text, std::size_t byte);

struct Hover {
  std::string markdown;
  Range range;
};
[[nodiscard]] std::optional<Hover> hover(const Workspace& workspace, std::string_view path,
                                         std::size_t offset);

// The declaration of the aspect or value at `offset`: its first declaration
// or mention in the order the loader reads the story (the aspect file, then
// the files in walk order).
[[nodiscard]] std::optional<Location> definition(const Workspace& workspace, std::string_view path,
                                                 std::size_t offset);
[[nodiscard]] std::vector<Location> references(const Workspace& workspace, std::string_view path,
                                               std::size_t offset, bool include_declaration);

struct PreparedRename {
  Range range;
  std::string placeholder;
};
[[nodiscard]] std::optional<PreparedRename> prepare_rename(const Workspace& workspace,
                                                           std::string_view path,
                                                           std::size_t offset);
struct TextEdit {
  Range range;
  std::string text;
};
using FileEdits = std::vector<std::pair<std::string, std::vector<TextEdit>>>;  // by path
// The edits of every file, or why the rename is refused.
[[nodiscard]] tl::expected<FileEdits, std::string> rename(const Workspace& workspace,
                                                          std::string_view path, std::size_t offset,
                                                          std::string_view new_name);

struct CodeLens {
  Range range;
  std::string title;
};
[[nodiscard]] std::vector<CodeLens> code_lenses(const Workspace& workspace, std::string_view path);

}  // namespace plotweave::lsp
