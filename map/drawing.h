// A graph ready to be drawn: boxes nested in boxes, nodes with their colours,
// arrows; written as Graphviz DOT, which both the layout and `--format dot`
// take. Every text is escaped here, once: labels may hold any character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plotweave::map {

// A box around nodes. Box 0 is the drawing itself (no box); the others nest
// in their parent, which always comes before them.
struct Box {
  std::string id;
  std::string label;  // display text
  std::size_t parent = 0;
};

struct Node {
  std::string id;     // letters, digits and low lines only
  std::string label;  // display text
  std::string fill;   // a colour, #rrggbb
  std::string css_class;
  std::size_t box = 0;
  bool start = false;  // the start state's marker, drawn apart
};

struct Arrow {
  std::string id;
  std::string from;
  std::string to;
  std::string tooltip;  // display text
  std::string css_class;
};

struct Drawing {
  std::vector<Box> boxes{Box{}};
  std::vector<Node> nodes;
  std::vector<Arrow> arrows;
};

// `text` as a quoted DOT string that Graphviz shows exactly as written:
// quotes and backslashes escaped, and ampersands, which Graphviz would read
// as the start of a character entity.
void append_dot_string(std::string& out, std::string_view text);

// The drawing as a DOT digraph named `name`.
[[nodiscard]] std::string to_dot(const Drawing& drawing, std::string_view name);

}  // namespace plotweave::map
