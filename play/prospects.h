// Where play stands: for each goal and ending, whether it can still be
// reached from a state (and in how few steps), is lost, or could not be
// decided within a budget. Two proofs, cheapest first: the relaxed fixpoint
// from the state (values, once possible, stay possible) proves lost what it
// never reaches; a breadth-first search from the state, stopped at a number
// of states or of transitions, finds shortest distances and proves lost
// what it never meets once it has seen every state.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "play/game.h"

namespace plotweave::play {

enum class Outlook : std::uint8_t {
  Reachable,      // in `steps` steps (0: it holds here)
  NeverFromHere,  // the relaxed fixpoint from here never reaches it
  Lost,           // the complete search from here never meets it
  Unknown,        // the search stopped first
};

struct Prospect {
  Outlook outlook = Outlook::Unknown;
  std::uint64_t steps = 0;
};

struct ProspectBudget {
  std::uint64_t max_states = 0;
  std::uint64_t max_transitions = 0;
};

struct Prospects {
  std::vector<Prospect> goals;    // in the order given
  std::vector<Prospect> endings;  // in the order given
  std::uint64_t states = 0;       // that the search stored
  bool complete = false;          // whether it saw every state reachable from here
  bool searched = false;          // whether a search ran at all
};

// From `state`: each goal and each ending. Play ends where an ending holds:
// nothing is taken there, and no goal's event part holds there.
[[nodiscard]] Prospects prospects(const Game& game, const std::uint64_t* state,
                                  std::span<const Target> goals, std::span<const Target> endings,
                                  const ProspectBudget& budget);

// The default number of states: a million, or fewer where the story's
// states are so wide that these would take more than 256 MiB.
[[nodiscard]] std::uint64_t default_prospect_states(const Game& game);
// What one state of that search takes: its words, and its share of the
// table of positions.
[[nodiscard]] std::uint64_t prospect_state_bytes(const Game& game);
inline constexpr std::uint64_t kProspectTransitions = 20'000'000;

}  // namespace plotweave::play
