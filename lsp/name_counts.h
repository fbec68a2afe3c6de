// How a part of a story uses its names: per aspect, how many events mention
// it, and per value how many require it and how many set it, by the ids of
// that part's own names. Counted for each file as it is read, so that a
// hover adds up the files as they are now without waiting for the story to
// be made of them.
#pragma once

#include <cstdint>
#include <vector>

#include "loader/story.h"

namespace plotweave::lsp {

struct NameCounts {
  struct Uses {
    std::uint32_t required = 0;  // events with a way that requires the value
    std::uint32_t set = 0;       // events with a way that changes to it
  };
  std::vector<std::uint32_t> events;        // by aspect id: events that mention it
  std::vector<std::uint32_t> value_starts;  // by aspect id: where its values' uses begin
  std::vector<Uses> values;                 // value v of aspect a at value_starts[a] + v

  [[nodiscard]] const Uses& uses(std::size_t aspect, std::size_t value) const {
    return values[value_starts[aspect] + value];
  }
};

[[nodiscard]] NameCounts count_names(const loader::Story& story);

}  // namespace plotweave::lsp
