// File URIs and the paths they name: the one implementation, in
// diagnostics/uri.h, under the names the server uses.
#pragma once

#include "diagnostics/uri.h"

namespace plotweave::lsp {

using diagnostics::path_from_uri;
using diagnostics::uri_from_path;

}  // namespace plotweave::lsp
