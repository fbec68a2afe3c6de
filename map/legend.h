// The kinds of finding the map colours events by, with their colours and the
// words of the legend. One table, so that the drawing, the legend and the
// page's script agree.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "map/findings.h"

namespace plotweave::map {

enum class Category : std::uint8_t {
  NoReturn,
  SoftLock,
  Stuck,
  NeverByFixpoint,
  NeverBySearch,
  Reachable,
  Unknown,
};

struct CategoryStyle {
  Category category;
  std::string_view key;  // the CSS class and the page's data name
  std::string_view fill;
  std::string_view legend;
};

// In the order the legend lists them.
[[nodiscard]] std::span<const CategoryStyle> category_styles();
[[nodiscard]] const CategoryStyle& style_of(Category category);

// How an event is coloured: the marks of a path into trouble first, then its verdict.
[[nodiscard]] Category category_of(const EventFinding& finding);

}  // namespace plotweave::map
