// The HTML page of a map: the laid-out views as inline SVG, the data the
// page's script reads as JSON, the script and the styles; nothing outside it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/json_writer.h"
#include "support/output_buffer.h"

namespace plotweave::map {

struct PageView {
  std::string svg;  // an SVG document as Graphviz rendered it
};

// Writes the page: `title` is display text; `write_data` writes the JSON
// the script reads, one value, through a writer that keeps it safe inside
// the script element.
void write_page(support::OutputBuffer& out, std::string_view title,
                const std::vector<PageView>& views,
                const std::function<void(diagnostics::JsonWriter&)>& write_data);

// `text` with <, >, &, " and ' as character references.
void append_html_text(std::string& out, std::string_view text);

// A path as HTML text, each segment between slashes in a <bdi> element, so
// that a right-to-left override in one cannot turn the others around.
void append_html_path(std::string& out, std::string_view path);

// The same for plain text (a window's title): each segment between U+2068
// FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL ISOLATE.
void append_isolated_path(std::string& out, std::string_view path);

}  // namespace plotweave::map
