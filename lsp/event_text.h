// The exploration in the server's words: the findings it shows as
// diagnostics, and what a lens and a hover say of one event. Names are
// printed as `plotweave explore` prints them, below the story's root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "explore/compact_story.h"
#include "explore/exploration.h"
#include "loader/story.h"
#include "lsp/problem.h"
#include "lsp/story_reading.h"
#include "model/relations.h"

namespace plotweave::lsp {

struct SearchBudget;

// "town ▶ market ▶ buy a new sail", each segment shown safely.
[[nodiscard]] std::string event_name_text(const loader::Story& story, model::EventId event);

// The exploration's findings: events that can never happen (at the
// header), conditions that can never hold (at their first mention), and
// states where play gets stuck (at the header of the last event of the way
// there).
void exploration_problems(const loader::Story& story, const model::Relations& relations,
                          const explore::Exploration& exploration,
                          const std::vector<ReadFile>& files, std::vector<Problem>& out);

// What the lens of event `event` says ("2 ways · reachable in 3 steps",
// "never possible: needs key: found", "unknown: the search stopped at the
// server's budget of 200000 states"), and its hover, with the why of a
// never. Without an exploration, the ways alone.
struct EventWords {
  std::string lens;
  std::string hover;
};
[[nodiscard]] EventWords event_words(const loader::Story& story, const model::Relations& relations,
                                     const explore::Exploration* exploration,
                                     const SearchBudget& budget, model::EventId event);

}  // namespace plotweave::lsp
