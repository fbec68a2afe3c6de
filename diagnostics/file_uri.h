// File URIs and the paths they name. Paths are bytes: a name that is not
// UTF-8 travels percent-encoded, byte for byte, and comes back unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plotweave::diagnostics {

// Appends `path` to `out` with every byte outside the URI's unreserved
// characters and "/" percent-encoded.
void append_percent_encoded(std::string& out, std::string_view path);

// "file:///a%20b/c.pvd" for "/a b/c.pvd". `path` must be absolute.
[[nodiscard]] std::string file_uri(std::string_view path);

// The path of a "file:" URI (an empty or "localhost" authority), with its
// percent escapes decoded into bytes and without a final slash; nothing for
// any other URI, a broken escape, or an escaped NUL byte.
[[nodiscard]] std::optional<std::string> path_from_file_uri(std::string_view uri);

}  // namespace plotweave::diagnostics
