// Exploring a story: the relaxed fixpoint always, then the engines that can
// answer within their budgets (explicit_search.h, and the others beside it),
// reporting through one Exploration.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "explore/compact_story.h"
#include "explore/exploration.h"

namespace plotweave::loader {
class Story;
}

namespace plotweave::explore {

// One part of a goal: a condition that holds, or one of `events` (every
// event printed with one name) that can be taken.
struct GoalPart {
  std::optional<Condition> condition;
  std::vector<std::uint64_t> events;
};

// A goal as the story names it: a state reaches it when every part holds
// there at once.
struct GoalTarget {
  std::string text;  // as given
  std::vector<GoalPart> parts;
};

// How far the search has come, for a progress line.
struct SearchProgress {
  Engine engine = Engine::Explicit;
  std::uint64_t states = 0;
  std::uint64_t depth = 0;
  std::uint64_t max_states = 0;
};

// How the explicit search stores its states (see state_set.h). Automatic
// picks by the story's width; the others are for tests and benchmarks, and
// fall back to Automatic where they cannot hold the story's states.
enum class StateStore : std::uint8_t { Automatic, Direct, Narrow, Wide, Sparse };

// Which engines run. Auto: the explicit search up to `max_states`, then the
// symbolic engine within `max_nodes`, then the pairs and the directed search
// for what is left, within `time_limit`. The others run that engine alone
// (after the fixpoint, and the pairs for the directed search).
enum class EngineChoice : std::uint8_t { Auto, Explicit, Symbolic, Directed };

struct ExploreOptions {
  EngineChoice engine = EngineChoice::Auto;
  // The explicit search stores at most this many states; 0 runs the fixpoint alone.
  std::uint64_t max_states = 0;
  // The symbolic engine gives up beyond this many decision-diagram nodes; 0
  // leaves it out.
  std::uint64_t max_nodes = 0;
  // The whole run stops cleanly after this long and reports what it proved;
  // zero for no limit.
  std::chrono::milliseconds time_limit{0};
  // Threads for the engines that use several; 0 for every processor allowed.
  unsigned jobs = 0;
  // How many stuck states and soft locks are given as examples.
  std::size_t examples = 5;
  std::vector<GoalTarget> goals;
  // States where one of these holds are intended ends of play: nothing is
  // expanded from them, and they are not stuck states. Nothing is taken in
  // them: no alternative counts as applying there, and no goal's event part
  // holds there.
  std::vector<GoalTarget> endings;
  // Whether the complete search also gives each aspect's factor.
  bool factors = false;
  // Called now and then while a search runs.
  std::function<void(const SearchProgress&)> progress;
  // Asked now and then; when it answers true the run stops as at the time
  // limit, with `search.cancelled` set.
  std::function<bool()> cancelled;
  StateStore store = StateStore::Automatic;
  // Whether every alternative gets a result of its own. Without, each
  // event's `alternatives` stay empty and the events' verdicts are all that
  // is kept: for callers that look at the ways of a few events themselves.
  bool alternative_results = true;
};

// The largest limit the explicit search's state numbers allow.
inline constexpr std::uint64_t kLargestMaxStates = 0xFFFFFFFEU;

// What the explicit search needs at most per stored state of `story` (its
// packed state, the path tree, the hash set at its fullest) and, with goals,
// per state and per edge more: the bound the manual states.
struct MemoryCost {
  std::uint64_t packed_bytes = 0;    // one packed state
  std::uint64_t per_state = 0;       // everything per stored state, packed state included
  std::uint64_t per_edge = 0;        // with goals only
  std::uint64_t per_goal_state = 0;  // with goals, beyond per_state
};
[[nodiscard]] MemoryCost memory_cost(const CompactStory& story);

[[nodiscard]] Exploration explore_story(const CompactStory& story, const ExploreOptions& options);

}  // namespace plotweave::explore
