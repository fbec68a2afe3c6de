// The ways of one refused event, read again from its lines to say what the
// model refused: which two ways could be confused and why, or where one way
// names an aspect a second time.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace plotweave::lint {

struct WayRefusal {
  // Two ways could be confused: the first lines of the earlier and the later.
  std::uint32_t first_way_line = 0;
  std::uint32_t second_way_line = 0;
  bool nothing_differs_before = false;  // else nothing differs after
  // One way names an aspect twice: where the second mention stands.
  std::uint32_t second_mention_line = 0;
  std::uint32_t second_mention_column = 0;
};

// Reads the event whose lines are `lines[first - 1]` up to `lines[last - 1]`
// (1-based line numbers; blank lines separate its ways, a number sign starts
// a comment), expands its ways into alternatives and checks them as the model
// does, in order. Returns where the first refusal stands, or nothing when the
// lines hold none (or cannot be read).
[[nodiscard]] std::optional<WayRefusal> explain_refusal(const std::vector<std::string_view>& lines,
                                                        std::uint32_t first, std::uint32_t last);

}  // namespace plotweave::lint
