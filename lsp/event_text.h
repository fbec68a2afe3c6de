// What a lens and a hover say of one event: its ways and what the
// exploration proved of it, within the server's budget. Names are printed by
// the report's one printer, below the story's root, and the why of a never
// is the findings' own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "explore/exploration.h"
#include "loader/story.h"

namespace plotweave::lsp {

struct SearchBudget;

// "2 ways · reachable in 3 steps", "never possible: needs key: found",
// "2 ways · unknown: the search stopped at the server's budget of 200000
// states"; the hover says the same, with `why` below a never (a line each).
// Without an exploration, the ways alone.
struct EventWords {
  std::string lens;
  std::string hover;
};
[[nodiscard]] EventWords event_words(const loader::Story& story,
                                     const explore::Exploration* exploration,
                                     const SearchBudget& budget, model::EventId event,
                                     const std::vector<std::string>& why);

}  // namespace plotweave::lsp
