// The HTML page of a map: the laid-out views as inline SVG, the data the
// page's script reads as JSON, the script and the styles; nothing outside it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/output_buffer.h"

namespace plotweave::map {

struct PageView {
  std::string svg;  // an SVG document as Graphviz rendered it
};

// Writes the page: `title` is display text, `data_json` the JSON the script
// reads (already safe inside a script element: see append_json_string).
void write_page(support::OutputBuffer& out, std::string_view title,
                const std::vector<PageView>& views, std::string_view data_json);

// `text` as a JSON string that is also safe inside an HTML script element
// (<, >, & escaped) and inside JavaScript source (U+2028 and U+2029 escaped).
void append_json_string(std::string& out, std::string_view text);

// `text` with <, >, &, " and ' as character references.
void append_html_text(std::string& out, std::string_view text);

// A path as HTML text, each segment between slashes in a <bdi> element, so
// that a right-to-left override in one cannot turn the others around.
void append_html_path(std::string& out, std::string_view path);

// The same for plain text (a window's title): each segment between U+2068
// FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL ISOLATE.
void append_isolated_path(std::string& out, std::string_view path);

}  // namespace plotweave::map
