// The page around the views: one HTML file that needs nothing beside it.
#include "map/page.h"

#include <fmt/format.h>

#include "map/page_assets.h"

namespace plotweave::map {

// One pass over the input, so the & of a reference just written is not escaped again: `a<b` gives
// `a&lt;b`.
void append_html_text(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

namespace {

// A path's segments, each through `segment`, joined by slashes: no folder or
// file name holds a slash, so the segments are exact.
template <class Segment>
void append_path_segments(std::string& out, std::string_view path, Segment&& segment) {
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    segment(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
}

}  // namespace

void append_html_path(std::string& out, std::string_view path) {
  append_path_segments(out, path, [&out](std::string_view segment) {
    out += "<bdi>";
    append_html_text(out, segment);
    out += "</bdi>";
  });
}

void append_isolated_path(std::string& out, std::string_view path) {
  append_path_segments(out, path, [&out](std::string_view segment) {
    out += "\xE2\x81\xA8";  // U+2068 FIRST STRONG ISOLATE
    out += segment;
    out += "\xE2\x81\xA9";  // U+2069 POP DIRECTIONAL ISOLATE
  });
}

void write_page(support::OutputBuffer& out, std::string_view title,
                const std::vector<PageView>& views,
                const std::function<void(diagnostics::JsonWriter&)>& write_data) {
  std::string head =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:\">\n<title>";
  std::string isolated;
  append_isolated_path(isolated, title);
  append_html_text(head, isolated);
  head += " \xE2\x80\x94 plotweave map</title>\n<style>\n";
  out.append(head);
  out.append(page_styles());
  std::string body = "</style>\n</head>\n<body>\n<header><h1 id=\"title\">";
  append_html_path(body, title);
  body +=
      "</h1><span id=\"place\"></span><span id=\"view-kind\"></span><div class=\"tools\">"
      "<button type=\"button\" id=\"back\" hidden>Back</button>"
      "<button type=\"button\" id=\"other-view\" hidden></button>"
      "<button type=\"button\" id=\"play\" hidden title=\"Play the story: take the events "
      "that apply, one after another\">Play</button>"
      "<button type=\"button\" id=\"zoom-in\" title=\"Zoom in\">+</button>"
      "<button type=\"button\" id=\"zoom-out\" title=\"Zoom out\">\xE2\x88\x92</button>"
      "<button type=\"button\" id=\"fit\" title=\"Show all\">Fit</button>"
      "<input type=\"search\" id=\"search\" placeholder=\"Search events by name\" "
      "aria-label=\"Search events by name\"></div></header>\n<main>\n<div id=\"map\">\n";
  out.append(body);
  for (std::size_t i = 0; i < views.size(); ++i) {
    out.append(fmt::format("<div class=\"view\" id=\"view-{}\" hidden>\n", i));
    std::string_view svg = views[i].svg;
    if (const std::size_t start = svg.find("<svg"); start != std::string_view::npos) {
      svg.remove_prefix(start);
    }
    out.append(svg);
    out.append("</div>\n");
  }
  out.append(
      "</div>\n<aside>\n<ul id=\"results\"></ul>\n"
      "<section id=\"play-panel\" hidden><h2>Playing</h2>"
      "<p id=\"play-help\">The events that apply here are marked: click one to take it.</p>"
      "<p id=\"play-end\" hidden>No event changes anything here: this is the end of play.</p>"
      "<h3>Values</h3><p id=\"play-values\"></p>"
      "<h3>Steps taken</h3><ol id=\"play-steps\"></ol>"
      "<div class=\"play-tools\"><button type=\"button\" id=\"play-back\">Back one step</button>"
      "<button type=\"button\" id=\"play-restart\">Restart</button>"
      "<button type=\"button\" id=\"play-copy\">Copy path</button></div>"
      "<textarea id=\"play-path\" readonly rows=\"2\" aria-label=\"The path taken, as "
      "[event, way] steps\"></textarea></section>\n"
      "<section id=\"details\"></section>\n"
      "<h3>Legend</h3>\n<ul id=\"legend\"></ul>\n"
      "<h3>Conditions that never hold</h3>\n<ul id=\"never-holding\"></ul>\n"
      "<h3>Conditions nothing requires</h3>\n<ul id=\"unused\"></ul>\n</aside>\n</main>\n"
      "<script type=\"application/json\" id=\"map-data\">");
  diagnostics::JsonWriter json(out, diagnostics::JsonEmbedding::HtmlScript);
  write_data(json);
  out.append("</script>\n<script>\n");
  out.append(page_script());
  out.append("</script>\n</body>\n</html>\n");
}

}  // namespace plotweave::map
