// The page's script and styles, compiled in from page.js and page.css.
#pragma once

#include <string_view>

namespace plotweave::map {

[[nodiscard]] std::string_view page_script();
[[nodiscard]] std::string_view page_styles();

}  // namespace plotweave::map
