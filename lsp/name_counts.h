// How a part of a story uses its names: per aspect, how many events mention
// it, and per value how many require it and how many set it. Counted for
// each file as it is read, so that a hover adds up the files as they are
// now without waiting for the story to be made of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "loader/story.h"

namespace plotweave::lsp {

struct ValueCounts {
  std::string name;
  std::uint32_t required = 0;  // events with a way that requires it
  std::uint32_t set = 0;       // events with a way that changes to it
};

struct AspectCounts {
  std::string name;
  std::uint32_t events = 0;         // events that mention it
  std::vector<ValueCounts> values;  // in the order of their ids
};

struct NameCounts {
  std::vector<AspectCounts> aspects;  // sorted by name

  [[nodiscard]] const AspectCounts* find(std::string_view aspect) const;
};

// The counts of `story`. `first_value`: 1 for the image of a file read
// apart from its story, whose value 0 stands for a default it does not know.
[[nodiscard]] NameCounts count_names(const loader::Story& story, std::size_t first_value);

}  // namespace plotweave::lsp
