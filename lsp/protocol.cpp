// The protocol's JSON to the server's values and back.
#include "lsp/protocol.h"

#include <limits>

#include "diagnostics/uri.h"
#include "support/display_text.h"

namespace plotweave::lsp {

using nlohmann::json;

namespace {

// These two are the protocol's own numbers for kinds of completion items, so they may not be
// renumbered.
constexpr int kCompletionVariable = 6;
constexpr int kCompletionEnumMember = 20;

ResponseError invalid(std::string message) {
  return ResponseError{ErrorCode::InvalidParams, std::move(message)};
}

// A member that must be an unsigned integer of 32 bits.
tl::expected<std::uint32_t, ResponseError> unsigned_member(const json& object,
                                                           std::string_view name) {
  const auto it = object.find(name);
  // The tests run in this order because get() may be called only on a member that exists and is a
  // number. A -1 or 1.5 is not held as unsigned and is refused. The value is read with 64 bits
  // first: 4294967296 cast straight to 32 bits would pass as 0.
  if (it == object.end() || !it->is_number_unsigned() ||
      it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return tl::unexpected(
        invalid("The position's " + std::string(name) + " must be an unsigned integer"));
  }
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

}  // namespace

std::optional<std::string> path_of_uri(std::string_view uri) {
  auto path = diagnostics::path_from_uri(uri);
  // A URI that gives no path is no error yet; document_of() makes it an InvalidParams answer.
  if (!path) return std::nullopt;
  return normal_path(*path);
}

tl::expected<std::string, ResponseError> string_member(const json& object, std::string_view name) {
  // Tested apart from the member, so that the client learns whether the object or the string in it
  // was wrong.
  if (!object.is_object()) return tl::unexpected(invalid("Params must be an object"));
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) {
    return tl::unexpected(invalid("\"" + std::string(name) + "\" must be a string"));
  }
  return it->get<std::string>();
}

tl::expected<DocumentRef, ResponseError> document_of(const json& params) {
  if (!params.is_object()) return tl::unexpected(invalid("Params must be an object"));
  const auto document = params.find("textDocument");
  if (document == params.end() || !document->is_object()) {
    return tl::unexpected(invalid("The request needs a textDocument"));
  }
  auto uri = string_member(*document, "uri");
  if (!uri) return tl::unexpected(uri.error());
  auto path = path_of_uri(*uri);
  // The path is worked out while `uri` is still whole, as this message quotes it; only the return
  // below moves both away.
  if (!path) return tl::unexpected(invalid("Not a file URI: " + *uri));
  return DocumentRef{std::move(*uri), std::move(*path)};
}

tl::expected<DocumentPosition, ResponseError> position_of(const json& params) {
  // The checks go from the document to the position, its line and its character, and the first
  // failure is the answer. A request with several faults reports just one.
  auto document = document_of(params);
  if (!document) return tl::unexpected(document.error());
  const auto position = params.find("position");
  if (position == params.end() || !position->is_object()) {
    return tl::unexpected(invalid("The request needs a position"));
  }
  const auto line = unsigned_member(*position, "line");
  if (!line) return tl::unexpected(line.error());
  const auto character = unsigned_member(*position, "character");
  if (!character) return tl::unexpected(character.error());
  return DocumentPosition{std::move(*document), Position{*line, *character}};
}

json to_json(const Range& range) {
  // The JSON library reads a braced list of pairs that begin with strings as an object, so each
  // inner list becomes {"line": ..., "character": ...}. A pair whose first item is not a string
  // would turn its list into an array.
  return json{{"start", {{"line", range.start.line}, {"character", range.start.character}}},
              {"end", {{"line", range.end.line}, {"character", range.end.character}}}};
}

json to_json(const Location& location, const DocumentStore& store) {
  return json{{"uri", store.uri_of(location.path)}, {"range", to_json(location.range)}};
}

json to_json(const std::vector<Diagnostic>& diagnostics, const DocumentStore& store) {
  json out = json::array();
  for (const Diagnostic& d : diagnostics) {
    json diagnostic{{"range", to_json(d.range)},
                    {"severity", static_cast<int>(d.severity)},
                    {"source", "plotweave"},
                    {"message", d.message}};
    // Optional members are left out when empty instead of being sent as "" or null.
    if (!d.code.empty()) diagnostic["code"] = d.code;
    for (const RelatedInformation& related : d.related) {
      // operator[] creates the missing member as null, and the first push_back makes it an array.
      // A diagnostic with no related places thus has no such member.
      diagnostic["relatedInformation"].push_back(
          json{{"location", to_json(related.location, store)}, {"message", related.message}});
    }
    // Tag 1 is the protocol's "unnecessary", which clients usually show as faded text.
    if (d.unnecessary) diagnostic["tags"] = json::array({1});
    out.push_back(std::move(diagnostic));
  }
  return out;
}

json to_json(const std::vector<DocumentSymbol>& symbols) {
  // Children come after their parents: each is moved into its parent from
  // the last one back, so no step goes deeper than one level.
  std::vector<json> made(symbols.size());
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const DocumentSymbol& s = symbols[i];
    made[i] = json{{"name", s.name},
                   {"kind", static_cast<int>(s.kind)},
                   {"range", to_json(s.range)},
                   {"selectionRange", to_json(s.selection)},
                   {"children", json::array()}};
    if (!s.detail.empty()) made[i]["detail"] = s.detail;
  }
  // The children of each symbol are gathered in ascending order, which keeps them in the order of
  // the text when they are moved in.
  std::vector<std::vector<std::size_t>> children(symbols.size());
  json out = json::array();
  std::vector<std::size_t> top;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (symbols[i].parent >= 0) {
      children[static_cast<std::size_t>(symbols[i].parent)].push_back(i);
    } else {
      top.push_back(i);
    }
  }
  // Going backwards, a symbol has all its children before it is moved itself. With A(0), B(1, in
  // A) and C(2, in B), B takes C and then A takes B with C inside. Forwards, A would take B too
  // early and C would land in the emptied B. This holds only while each parent's index is below
  // its children's.
  for (std::size_t i = symbols.size(); i-- > 0;) {
    for (const std::size_t child : children[i])
      made[i]["children"].push_back(std::move(made[child]));
  }
  // Only now are the top symbols complete; moving them spares a copy of the whole tree.
  for (const std::size_t i : top) out.push_back(std::move(made[i]));
  return out;
}

json to_json(const std::vector<WorkspaceSymbol>& symbols, const DocumentStore& store) {
  json out = json::array();
  for (const WorkspaceSymbol& s : symbols) {
    out.push_back(json{{"name", s.name},
                       {"kind", static_cast<int>(SymbolKind::Event)},
                       {"location", to_json(s.location, store)}});
  }
  return out;
}

json to_json(const CompletionList& list) {
  json items = json::array();
  for (const CompletionItem& item : list.items) {
    items.push_back(json{{"label", item.label},
                         {"kind", item.value ? kCompletionEnumMember : kCompletionVariable},
                         {"detail", item.value ? "value" : "aspect"}});
  }
  // "isIncomplete" tells the client to ask again as the user types on, instead of filtering this
  // list by itself.
  return json{{"isIncomplete", list.incomplete}, {"items", std::move(items)}};
}

json to_json(const Hover& hover) {
  return json{{"contents", {{"kind", "markdown"}, {"value", hover.markdown}}},
              {"range", to_json(hover.range)}};
}

json to_json(const PreparedRename& rename) {
  return json{{"range", to_json(rename.range)}, {"placeholder", rename.placeholder}};
}

json to_json(const FileEdits& edits, const DocumentStore& store) {
  // Begun as an object so that a rename with no edits, such as one to the same name, sends
  // {"changes": {}} and not null.
  json changes = json::object();
  for (const auto& [path, list] : edits) {
    json out = json::array();
    for (const TextEdit& edit : list) {
      out.push_back(json{{"range", to_json(edit.range)}, {"newText", edit.text}});
    }
    // Assignment replaces what a URI already had, so each path must come once in `edits`, as
    // rename() groups them. A second entry for a path would drop the edits of the first.
    changes[store.uri_of(path)] = std::move(out);
  }
  return json{{"changes", std::move(changes)}};
}

json to_json(const std::vector<CodeLens>& lenses) {
  json out = json::array();
  for (const CodeLens& lens : lenses) {
    out.push_back(json{{"range", to_json(lens.range)},
                       {"command", {{"title", lens.title}, {"command", ""}}}});
  }
  return out;
}

}  // namespace plotweave::lsp
