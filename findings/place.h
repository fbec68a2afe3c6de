// Where a finding is: a place in a file of the story, and the other places a
// finding speaks of. Beside the catalogue, so that the lint, which tags its
// diagnostics with the catalogue's kinds, places them the same way.
#pragma once

#include <cstdint>
#include <string>

namespace plotweave::findings {

// A place in a file or folder of the story. `file` is the path as the loader
// uses it (the story path, or below it), as bytes, shown through support's
// display text wherever it is printed; empty for the story as a whole. Line
// and column count from 1 (the column in characters), 0 where there is none.
struct Place {
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend bool operator==(const Place&, const Place&) = default;
};

// Another place a finding speaks of (the other way of a refused pair, the
// first event of a name), with what it is there.
struct RelatedPlace {
  Place place;
  std::string message;
};

}  // namespace plotweave::findings
