// Exploring a story: the relaxed fixpoint always, then the exact
// breadth-first search over the states a player can reach, up to a limit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "explore/compact_story.h"
#include "explore/exploration.h"

namespace plotweave::loader {
struct Story;
}

namespace plotweave::explore {

// A goal as the story names it: a condition, or every event printed with one
// name. A state reaches it when one of `conditions` holds there or an
// alternative of one of `events` applies there.
struct GoalTarget {
  std::string text;  // as given
  std::vector<Condition> conditions;
  std::vector<std::uint64_t> events;
};

// What a goal's `text` names in `story`: a condition when it holds a colon
// (`aspect: value`, both names trimmed), otherwise every event printed with
// that name (segments joined by " ▶ "), the text trimmed at both ends;
// nothing when the story has no such condition or event.
[[nodiscard]] std::optional<GoalTarget> resolve_goal(const loader::Story& story,
                                                     const std::string& text);

// How far the search has come, for a progress line.
struct SearchProgress {
  std::uint64_t states = 0;
  std::uint64_t depth = 0;
  std::uint64_t max_states = 0;
};

// How the search stores its states (see state_set.h). Automatic picks by the
// story's width; the others are for tests and benchmarks, and fall back to
// Automatic where they cannot hold the story's states.
enum class StateStore : std::uint8_t { Automatic, Direct, Narrow, Wide };

struct ExploreOptions {
  // At most this many states are stored; 0 runs the fixpoint alone.
  std::uint64_t max_states = 0;
  // How many stuck states and soft locks are given as examples.
  std::size_t examples = 5;
  std::vector<GoalTarget> goals;
  // Called now and then while the search runs.
  std::function<void(const SearchProgress&)> progress;
  StateStore store = StateStore::Automatic;
  // Whether every alternative gets a result of its own. Without, each
  // event's `alternatives` stay empty and the events' verdicts are all that
  // is kept: for callers that look at the ways of a few events themselves.
  bool alternative_results = true;
};

// The largest limit the search's state numbers allow.
inline constexpr std::uint64_t kLargestMaxStates = 0xFFFFFFFEU;

// What the search needs at most per stored state of `story` (its packed
// state, the path tree, the hash set at its fullest) and, with goals, per
// state and per edge more: the bound the manual states.
struct MemoryCost {
  std::uint64_t packed_bytes = 0;     // one packed state
  std::uint64_t per_state = 0;        // everything per stored state, packed state included
  std::uint64_t per_edge = 0;         // with goals only
  std::uint64_t per_goal_state = 0;   // with goals, beyond per_state
};
[[nodiscard]] MemoryCost memory_cost(const CompactStory& story);

[[nodiscard]] Exploration explore_story(const CompactStory& story, const ExploreOptions& options);

}  // namespace plotweave::explore
