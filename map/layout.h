// Graphviz, in-process: lays a DOT graph out with `dot` and renders it as SVG.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

struct GVC_s;

namespace plotweave::map {

enum class LayoutError : std::uint8_t {
  NoContext,
  UnreadableGraph,
  LayoutFailed,
  RenderFailed,
  TooSlow,
};

// "Graphviz could not start", "Graphviz could not read the graph", ...
[[nodiscard]] std::string_view to_string(LayoutError error);

class Layout {
 public:
  // The process's one Graphviz context, made when first asked for. One only:
  // Graphviz keeps the name of the last font it measured in a static of its
  // own, which a second context, made after the first is freed, would read.
  // Not for more than one thread at a time (Graphviz is not).
  [[nodiscard]] static Layout& shared();

  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
  ~Layout();

  // The SVG document of `dot`, laid out by dot.
  [[nodiscard]] tl::expected<std::string, LayoutError> svg(const std::string& dot);

  // The same, laid out in a child process that is stopped after `limit`
  // (TooSlow): dot's time depends on the shape of the graph as much as on
  // its size, and it cannot be interrupted from inside.
  [[nodiscard]] tl::expected<std::string, LayoutError> svg_within(const std::string& dot,
                                                                  std::chrono::milliseconds limit);

 private:
  Layout();

  GVC_s* context_;
};

}  // namespace plotweave::map
