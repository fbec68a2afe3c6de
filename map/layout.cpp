// Graphviz is C: nothing is thrown, every result is checked.
#include "map/layout.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

namespace plotweave::map {

std::string_view to_string(LayoutError error) {
  switch (error) {
    case LayoutError::NoContext:
      return "Graphviz could not start";
    case LayoutError::UnreadableGraph:
      return "Graphviz could not read the graph";
    case LayoutError::LayoutFailed:
      return "Graphviz could not lay out the graph";
    case LayoutError::RenderFailed:
      return "Graphviz could not render the graph as SVG";
  }
  return "Graphviz failed";
}

Layout::Layout() : context_(gvContext()) {
  // Warnings (a font not found, a label too wide) are Graphviz's business, not the author's.
  agseterr(AGERR);
}

Layout::~Layout() {
  if (context_ != nullptr) gvFreeContext(context_);
}

tl::expected<std::string, LayoutError> Layout::svg(const std::string& dot) {
  if (context_ == nullptr) return tl::unexpected(LayoutError::NoContext);
  Agraph_t* graph = agmemread(dot.c_str());
  if (graph == nullptr) return tl::unexpected(LayoutError::UnreadableGraph);
  if (gvLayout(context_, graph, "dot") != 0) {
    agclose(graph);
    return tl::unexpected(LayoutError::LayoutFailed);
  }
  char* data = nullptr;
  unsigned int length = 0;
  const int rendered = gvRenderData(context_, graph, "svg", &data, &length);
  std::string result;
  if (rendered == 0 && data != nullptr) result.assign(data, length);
  if (data != nullptr) gvFreeRenderData(data);
  gvFreeLayout(context_, graph);
  agclose(graph);
  if (rendered != 0) return tl::unexpected(LayoutError::RenderFailed);
  return result;
}

}  // namespace plotweave::map
