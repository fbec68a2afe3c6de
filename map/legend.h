// The kinds of finding the map colours events by, with their colours and the
// words of the legend. One table, so that the drawing, the legend and the
// page's script agree.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace plotweave::map {

// In the order of precedence: an event takes the first that applies. The
// marks of a path into trouble come first, then the verdict by the proof it
// rests on.
enum class Category : std::uint8_t {
  NoReturn,
  SoftLock,
  Stuck,
  NeverByFixpoint,
  NeverByPairs,
  NeverBySearch,
  Reachable,         // by a path proved shortest
  ReachableByAPath,  // by a path not proved shortest
  Unknown,
};

struct CategoryStyle {
  Category category;
  std::string_view key;  // the CSS class and the page's data name
  std::string_view fill;
  std::string_view legend;
};

// In the order the legend lists them, which is the order of Category.
[[nodiscard]] std::span<const CategoryStyle> category_styles();
[[nodiscard]] const CategoryStyle& style_of(Category category);

}  // namespace plotweave::map
