// URIs of the story's files, for every output that names them (SARIF's
// artifact locations, the language server's documents). Paths are bytes: a
// name that is not UTF-8 travels percent-encoded, byte for byte, and comes
// back unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plotweave::diagnostics {

// `path` (bytes, '/' between segments) with every byte outside the URI's
// unreserved characters and '/' percent-encoded: a relative URI reference
// for a relative path, so any file name survives exactly.
[[nodiscard]] std::string relative_uri(std::string_view path);

// "file:///a%20b/c.pvd" for "/a b/c.pvd", encoded as relative_uri does.
// `path` must be absolute.
[[nodiscard]] std::string uri_from_path(std::string_view path);

// The same for a directory, with a final '/' (a base that relative URIs
// resolve against).
[[nodiscard]] std::string directory_file_uri(std::string_view absolute_path);

// The path of a "file:" URI (an empty or "localhost" authority, the scheme in
// any case), with its percent escapes decoded into bytes and a query or
// fragment left out; nothing for any other URI, a broken escape, or an
// escaped NUL byte. A final '/' is dropped but from the root.
[[nodiscard]] std::optional<std::string> path_from_uri(std::string_view uri);

}  // namespace plotweave::diagnostics
