// DOT text for a drawing.
#include "map/drawing.h"

#include <fmt/format.h>

namespace plotweave::map {

// Writes a drawing as one DOT string: the defaults, then the boxes with their nodes by recursion
// from box 0, then the arrows. Display texts pass through the escaping here, one character at a
// time, so R&D becomes R&amp;D and the new ampersand is not escaped again. Ids, classes and
// colours go between quotes as they stand and must hold no quote or backslash.
void append_dot_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '&':
        out += "&amp;";
        break;
      default:
        out += c;
    }
  }
  out += '"';
}

namespace {

void write_nodes_of(const Drawing& drawing, std::size_t box, std::string& out,
                    std::string_view indent) {
  for (const Node& node : drawing.nodes) {
    if (node.box != box) continue;
    out += fmt::format("{}{} [id=\"{}\", class=\"{}\", fillcolor=\"{}\", label=", indent, node.id,
                       node.id, node.css_class, node.fill);
    append_dot_string(out, node.label);
    // Attributes on the node override the defaults set at the head of the graph.
    if (node.start) out += ", shape=oval, fontcolor=\"#ffffff\", margin=\"0.05,0.02\"";
    out += "];\n";
  }
}

void write_box(const Drawing& drawing, std::size_t box, std::string& out, std::size_t depth) {
  const std::string indent(2 * (depth + 1), ' ');
  // Starting after `box` relies on parents coming first, and it ends the recursion: box 0 has
  // parent 0 and would otherwise be its own child. With parents 0, 0, 1, box 2 is written inside
  // box 1.
  for (std::size_t child = box + 1; child < drawing.boxes.size(); ++child) {
    if (drawing.boxes[child].parent != box) continue;
    const Box& b = drawing.boxes[child];
    // Graphviz draws a subgraph as a box only when its name begins with "cluster".
    out += fmt::format("{}subgraph cluster_{} {{\n{}  id=\"{}\"; class=\"box\"; label=", indent,
                       b.id, indent, b.id);
    append_dot_string(out, b.label);
    out += ";\n";
    write_box(drawing, child, out, depth + 1);
    out += indent + "}\n";
  }
  write_nodes_of(drawing, box, out, indent);
}

}  // namespace

std::string to_dot(const Drawing& drawing, std::string_view name) {
  std::string out = "digraph ";
  append_dot_string(out, name);
  out +=
      " {\n"
      "  graph [fontname=\"sans-serif\", fontsize=11, labeljust=l, style=rounded, "
      "color=\"#8896a8\", fontcolor=\"#334155\", nodesep=0.25, ranksep=0.45];\n"
      "  node [shape=box, style=\"rounded,filled\", fontname=\"sans-serif\", fontsize=10, "
      "color=\"#475569\", penwidth=1];\n"
      "  edge [color=\"#64748b\", arrowsize=0.6];\n";
  // DOT defaults apply to what is declared after them, so the boxes follow the head.
  write_box(drawing, 0, out, 0);
  for (const Arrow& arrow : drawing.arrows) {
    out += fmt::format("  {} -> {} [id=\"{}\", class=\"{}\", tooltip=", arrow.from, arrow.to,
                       arrow.id, arrow.css_class);
    append_dot_string(out, arrow.tooltip);
    out += "];\n";
  }
  out += "}\n";
  return out;
}

}  // namespace plotweave::map
