// Conversions between the protocol's JSON and the server's values: the
// parameters of requests, checked as the protocol types them (a position is
// two unsigned integers), and the results of the features.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "lsp/document_store.h"
#include "lsp/features.h"
#include "lsp/message.h"

namespace plotweave::lsp {

// A request's textDocument: its URI and the path it names (normalised).
struct DocumentRef {
  std::string uri;
  std::string path;
};
[[nodiscard]] tl::expected<DocumentRef, ResponseError> document_of(const nlohmann::json& params);

// A request's textDocument and position.
struct DocumentPosition {
  DocumentRef document;
  Position position;
};
[[nodiscard]] tl::expected<DocumentPosition, ResponseError> position_of(
    const nlohmann::json& params);

// The text of a member that must be a string, or an InvalidParams error.
[[nodiscard]] tl::expected<std::string, ResponseError> string_member(const nlohmann::json& object,
                                                                     std::string_view name);

// The path of a file URI, normalised; nothing for any other URI.
[[nodiscard]] std::optional<std::string> path_of_uri(std::string_view uri);

// The results, with paths as the URIs the client knows them by.
[[nodiscard]] nlohmann::json to_json(const Range& range);
[[nodiscard]] nlohmann::json to_json(const Location& location, const DocumentStore& store);
[[nodiscard]] nlohmann::json to_json(const std::vector<Diagnostic>& diagnostics,
                                     const DocumentStore& store);
[[nodiscard]] nlohmann::json to_json(const std::vector<DocumentSymbol>& symbols);
[[nodiscard]] nlohmann::json to_json(const std::vector<WorkspaceSymbol>& symbols,
                                     const DocumentStore& store);
[[nodiscard]] nlohmann::json to_json(const CompletionList& list);
[[nodiscard]] nlohmann::json to_json(const Hover& hover);
[[nodiscard]] nlohmann::json to_json(const PreparedRename& rename);
[[nodiscard]] nlohmann::json to_json(const FileEdits& edits, const DocumentStore& store);
[[nodiscard]] nlohmann::json to_json(const std::vector<CodeLens>& lenses);

}  // namespace plotweave::lsp
