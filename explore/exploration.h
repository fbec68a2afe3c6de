// What exploring a story finds: for every event, alternative, condition and
// goal whether a player can reach it (with a shortest path), can never reach
// it (and what proves that), or whether that stayed unknown; the states in
// which play is stuck or the story is lost; and how much the search did.
// Ids are the model's: event ids, alternative indexes within their event,
// aspect and value ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plotweave::explore {

enum class Verdict : std::uint8_t {
  Reachable,  // a path leads there; `path` holds a shortest one
  Never,      // proved impossible; `proof` says how
  Unknown,    // the search stopped before it could tell
};

enum class Proof : std::uint8_t {
  None,      // not proved never (reachable or unknown)
  Fixpoint,  // the relaxed fixpoint: a required condition can never hold
  Search,    // only the complete search: no reachable state has it
};

// One step of play: an event and the index of the alternative taken.
struct Step {
  std::uint64_t event = 0;
  std::uint32_t alternative = 0;
  friend bool operator==(const Step&, const Step&) = default;
};

// A sequence of steps from the start state, each applying where it is taken.
using Path = std::vector<Step>;

// A stored state, by its number in the order the search found it (which is
// the order of distance from the start). Results name the state a path leads
// to; the PathTree spells the path out, so that a million paths a million
// steps long cost one number each.
using StateIndex = std::uint32_t;
inline constexpr StateIndex kNoState = 0xFFFFFFFFU;

// Every stored state's parent and the step that found it: shortest paths to
// all of them at 8 bytes a state.
class PathTree {
 public:
  PathTree() = default;
  // `event_starts[e]` is the index of event e's first alternative in the
  // story's list of all alternatives, event after event.
  explicit PathTree(std::vector<std::uint32_t> event_starts)
      : event_starts_(std::move(event_starts)) {}

  // The steps from the start state to `state` (empty for the start state).
  [[nodiscard]] Path path_to(StateIndex state) const;
  // The number of steps of that path.
  [[nodiscard]] std::uint64_t distance(StateIndex state) const;
  [[nodiscard]] std::size_t size() const { return parents_.size(); }

  // Building, by the search: states in order of discovery; the start first.
  void add_start() {
    parents_.push_back(kNoState);
    steps_.push_back(0);
    layer_ends_.push_back(1);
  }
  void add(StateIndex parent, std::uint32_t alternative) {
    parents_.push_back(parent);
    steps_.push_back(alternative);
  }
  void reserve(std::size_t states) {
    parents_.reserve(states);
    steps_.reserve(states);
  }
  // Ends a layer: every state so far has a distance at most the layer's.
  void end_layer() { layer_ends_.push_back(static_cast<StateIndex>(parents_.size())); }
  void set_parents(std::vector<StateIndex> parents) { parents_ = std::move(parents); }
  void set_steps(std::vector<std::uint32_t> steps) { steps_ = std::move(steps); }
  void set_layer_ends(std::vector<StateIndex> layer_ends) { layer_ends_ = std::move(layer_ends); }
  [[nodiscard]] Step step(std::uint32_t alternative) const;

 private:
  std::vector<std::uint32_t> event_starts_;
  std::vector<StateIndex> parents_;
  std::vector<std::uint32_t> steps_;  // the alternative, by its index among all
  // layer_ends_[d]: the number of states at distance at most d.
  std::vector<StateIndex> layer_ends_;
};

// An aspect having a value.
struct Condition {
  std::uint64_t aspect = 0;
  std::uint64_t value = 0;
  friend bool operator==(const Condition&, const Condition&) = default;
};

struct AlternativeResult {
  Verdict verdict = Verdict::Unknown;
  Proof proof = Proof::None;
  // With Proof::Fixpoint: the required conditions that can never hold, in
  // entry order.
  std::vector<Condition> blocked_by;
  // With Verdict::Reachable: a state of least distance in which the
  // alternative applies (the alternative itself is not a step of its path).
  StateIndex state = kNoState;
  // Reachable states in which it applies; only when the search is complete.
  std::optional<std::uint64_t> states;
};

struct EventResult {
  // Reachable when an alternative is, never when all are (or it has none).
  Verdict verdict = Verdict::Unknown;
  // Fixpoint when every alternative was proved never by the fixpoint (or it
  // has none), Search when some only by the search.
  Proof proof = Proof::None;
  // The nearest of its alternatives' states (the first on a tie).
  StateIndex state = kNoState;
  std::vector<AlternativeResult> alternatives;
};

struct ConditionResult {
  Condition condition;
  Verdict verdict = Verdict::Unknown;
  Proof proof = Proof::None;
  StateIndex state = kNoState;  // of least distance where it holds; the start for a default
};

struct GoalResult {
  std::string text;  // as given
  Verdict verdict = Verdict::Unknown;
  Proof proof = Proof::None;
  StateIndex state = kNoState;  // of least distance that reaches it
};

// One reachable state and its non-default values in aspect id order.
struct StateExample {
  StateIndex state = kNoState;
  std::vector<Condition> values;
};

struct StateSummary {
  std::uint64_t count = 0;
  // The shallowest, in order of distance and then of discovery.
  std::vector<StateExample> examples;
};

// A step that loses the story: taken in a state from which a goal can still
// be reached, it enters a soft lock. `state` is one of least distance in
// which that happens.
struct NoReturn {
  Step step;
  StateIndex state = kNoState;
};

struct SearchStats {
  bool complete = false;         // every reachable state was stored
  std::uint64_t states = 0;      // states stored
  std::uint64_t transitions = 0;  // (state, applying alternative) pairs expanded
  std::uint64_t depth = 0;       // the greatest distance among stored states
  std::uint64_t max_states = 0;  // the limit the search ran with
};

struct Exploration {
  SearchStats search;
  PathTree paths;  // spells out the path to every state named below
  std::vector<EventResult> events;          // by event id
  std::vector<ConditionResult> conditions;  // every (aspect, value), ascending
  // Stuck states (no step leads to another state): all of them when the
  // search is complete, otherwise those among the states expanded.
  StateSummary stuck;
  // Only when goals were given: in the order given.
  std::vector<GoalResult> goals;
  // Only when goals were given and the search is complete.
  std::optional<StateSummary> soft_locks;
  // Only when goals were given and the search is complete: each distinct
  // step once, by path length, then event id, then alternative index.
  std::vector<NoReturn> no_return;
};

}  // namespace plotweave::explore
