// What exploring a story finds: for every event, alternative, condition and
// goal whether a player can reach it (with a path), can never reach it (and
// what proves that), or whether that stayed unknown; the states in which play
// is stuck or the story is lost; and how much the search did. Every engine
// (the explicit search, the symbolic one, the directed one, the proofs
// without search) reports through this one type, so that the reports render
// any of them alike and the tests compare them field by field.
// Ids are the model's: event ids, alternative indexes within their event,
// aspect and value ids.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/big_count.h"

namespace plotweave::explore {

enum class Verdict : std::uint8_t {
  Reachable,  // a path leads there; the result's node names it
  Never,      // proved impossible; `proof` says how
  Unknown,    // no engine could tell within its budget
};

enum class Proof : std::uint8_t {
  None,      // not proved never (reachable or unknown)
  Fixpoint,  // the relaxed fixpoint: a required condition can never hold
  Pairs,     // two required conditions that no reachable state holds together
  Search,    // only a complete search (explicit or symbolic): no reachable state has it
};

// The engine that decided a run's answers.
enum class Engine : std::uint8_t {
  None,      // no search: the fixpoint and the pairs alone
  Explicit,  // breadth first over stored states
  Symbolic,  // breadth first over sets of states as decision diagrams
  Directed,  // best first toward each target still unknown
};

// One step of play: an event and the index of the alternative taken.
struct Step {
  std::uint64_t event = 0;
  std::uint32_t alternative = 0;
  friend bool operator==(const Step&, const Step&) = default;
};

// A sequence of steps from the start state, each applying where it is taken.
using Path = std::vector<Step>;

// A node of the path tree: the start is node 0, every other node is one step
// below its parent. Results name the node their path ends at, so that a
// million paths a million steps long cost one number each. The explicit
// search makes one node per stored state, in the order it found them (the
// order of distance from the start); the other engines add their paths.
using PathNode = std::uint32_t;
inline constexpr PathNode kNoNode = 0xFFFFFFFFU;

// Every node's parent and the step that leads to it: at 8 bytes a node, with
// the distances of the explicit search's nodes kept as the ends of its layers.
class PathTree {
 public:
  PathTree() = default;
  // `event_starts[e]` is the index of event e's first alternative in the
  // story's list of all alternatives, event after event.
  explicit PathTree(std::vector<std::uint32_t> event_starts)
      : event_starts_(std::move(event_starts)) {}

  // The steps from the start to `node` (empty for the start).
  [[nodiscard]] Path path_to(PathNode node) const;
  // The number of steps of that path.
  [[nodiscard]] std::uint64_t distance(PathNode node) const;
  [[nodiscard]] std::size_t size() const { return parents_.size(); }
  // The parent of a node other than the start, and the step into it.
  [[nodiscard]] PathNode parent(PathNode node) const { return parents_[node]; }
  [[nodiscard]] Step step_into(PathNode node) const { return step(steps_[node]); }
  // The step of the alternative numbered `alternative` among all of the story's.
  [[nodiscard]] Step step(std::uint32_t alternative) const;

  // Building by layers, as the explicit search does: nodes in order of
  // discovery, the start first; a layer's end says that every node so far is
  // at most that far from the start.
  void add_start() {
    parents_.push_back(kNoNode);
    steps_.push_back(0);
    layer_ends_.push_back(1);
  }
  void add(PathNode parent, std::uint32_t alternative) {
    parents_.push_back(parent);
    steps_.push_back(alternative);
  }
  void reserve(std::size_t nodes) {
    parents_.reserve(nodes);
    steps_.reserve(nodes);
  }
  void end_layer() { layer_ends_.push_back(static_cast<PathNode>(parents_.size())); }
  void set_parents(std::vector<PathNode> parents) { parents_ = std::move(parents); }
  void set_steps(std::vector<std::uint32_t> steps) { steps_ = std::move(steps); }
  void set_layer_ends(std::vector<PathNode> layer_ends) { layer_ends_ = std::move(layer_ends); }

  // Building by whole paths, as the other engines do, after any layers: the
  // node at the end of `path` (alternatives numbered among all of the
  // story's), sharing the nodes of paths added this way before it. Adds the
  // start when the tree has none.
  PathNode add_path(std::span<const std::uint32_t> alternatives);
  // The node one step below `parent` (the start, or a node added by whole
  // paths or by steps), shared in the same way: for an engine that builds
  // many paths from a tree of its own, one step per node of it.
  PathNode add_step(PathNode parent, std::uint32_t alternative);

 private:
  std::vector<std::uint32_t> event_starts_;
  std::vector<PathNode> parents_;
  std::vector<std::uint32_t> steps_;  // the alternative, by its index among all
  // layer_ends_[d]: the number of layered nodes at distance at most d.
  std::vector<PathNode> layer_ends_;
  // The nodes added by whole paths: their distances, and each one by its
  // parent and step, so that paths share their beginnings.
  std::vector<std::uint32_t> path_depths_;  // by node - the number of layered nodes
  std::unordered_map<std::uint64_t, PathNode> children_;

  PathNode child(PathNode parent, std::uint32_t alternative, std::uint64_t depth);
};

// An aspect having a value.
struct Condition {
  std::uint64_t aspect = 0;
  std::uint64_t value = 0;
  friend bool operator==(const Condition&, const Condition&) = default;
};

// Two conditions that no reachable state holds at once (aspect order).
using ConditionPair = std::pair<Condition, Condition>;

// Where a result's path ends, and whether it is known to be a shortest one:
// the breadth-first engines prove it, the directed search does not.
struct Witness {
  PathNode node = kNoNode;
  bool shortest = true;
};

struct AlternativeResult {
  Verdict verdict = Verdict::Unknown;
  Proof proof = Proof::None;
  // With Proof::Fixpoint: the required conditions that can never hold, in
  // entry order.
  std::vector<Condition> blocked_by;
  // With Proof::Pairs: the two required conditions that never hold together.
  std::optional<ConditionPair> pair;
  // With Verdict::Reachable: a state in which the alternative applies (the
  // alternative itself is not a step of its path), of least distance when
  // `shortest`.
  Witness at;
  // Reachable states in which it applies; only when the search is complete.
  std::optional<support::BigCount> states;
};

struct EventResult {
  // Reachable when an alternative is, never when all are (or it has none).
  Verdict verdict = Verdict::Unknown;
  // Fixpoint when every alternative was proved never by the fixpoint (or it
  // has none); otherwise the strongest proof that some alternative needed
  // (Search over Pairs over Fixpoint).
  Proof proof = Proof::None;
  // The nearest of its alternatives' witnesses (the first on a tie).
  Witness at;
  std::vector<AlternativeResult> alternatives;
};

struct ConditionResult {
  Condition condition;
  Verdict verdict = Verdict::Unknown;
  Proof proof = Proof::None;
  Witness at;  // of least distance where it holds; the start for a default
};

// One reachable state and its non-default values in aspect id order.
struct StateExample {
  PathNode node = kNoNode;
  std::vector<Condition> values;
};

struct StateSummary {
  support::BigCount count;
  // The shallowest, in order of distance and then of the engine's order.
  std::vector<StateExample> examples;
};

// A step that loses the story: taken in a state from which a goal can still
// be reached and where it does not hold yet, it enters a state from which
// that goal cannot (a step taken where the goal holds has reached it, and
// loses nothing). `node` is a state of least distance in which that happens;
// `loses` the goals (by their index among the goals given) that do not hold
// there and are reachable before the step and not after it.
struct NoReturn {
  Step step;
  PathNode node = kNoNode;
  std::vector<std::uint32_t> loses;
};

struct GoalResult {
  std::string text;  // as given
  Verdict verdict = Verdict::Unknown;
  Proof proof = Proof::None;
  Witness at;  // of least distance that reaches it
  // With Proof::Fixpoint: the conditions of the goal that can never hold.
  std::vector<Condition> blocked_by;
  // With Proof::Pairs: two of its conditions that never hold together.
  std::optional<ConditionPair> pair;
  // Only when the search is complete: the states from which this goal can no
  // longer be reached, and the steps that lose it.
  std::optional<StateSummary> soft_locks;
  std::vector<NoReturn> no_return;
};

// How much an aspect multiplies the reachable states: their count against the
// count with the aspect's value forgotten.
struct AspectFactor {
  std::uint64_t aspect = 0;
  double factor = 1;
};

struct SearchStats {
  Engine engine = Engine::None;  // the engine whose search decided the verdicts
  bool complete = false;         // every reachable state was found
  // The reachable states: exact when complete; otherwise those found, a
  // lower bound.
  support::BigCount states;
  // When not complete: no more states than this can be reachable (the
  // product of the value counts the fixpoint leaves possible).
  std::optional<support::BigCount> bound;
  std::uint64_t stored = 0;  // states the explicit search stored
  std::uint64_t transitions =
      0;                         // (state, applying alternative) pairs the explicit search expanded
  std::uint64_t depth = 0;       // the greatest distance from the start among states found
  std::uint64_t max_states = 0;  // the explicit search's limit
  std::uint64_t max_nodes = 0;   // the symbolic engine's limit, 0 when it did not run
  bool timed_out = false;        // the time limit ended the run before every engine was done
  bool cancelled = false;        // the caller asked the run to stop
  // When complete and asked for: each aspect's factor, largest first, then by id.
  std::vector<AspectFactor> factors;
};

struct Exploration {
  SearchStats search;
  PathTree paths;                           // spells out the path to every node named below
  std::vector<EventResult> events;          // by event id
  std::vector<ConditionResult> conditions;  // every (aspect, value), ascending
  // Stuck states (no step leads to another state), without those where an
  // intended ending holds: all of them when the search is complete,
  // otherwise those among the states expanded.
  StateSummary stuck;
  // Only when endings were given: the reachable states where one holds.
  std::optional<StateSummary> endings;
  // Only when goals were given: in the order given.
  std::vector<GoalResult> goals;
  // Only when goals were given and the search is complete: states from
  // which no goal at all can be reached (any goal).
  std::optional<StateSummary> soft_locks;
  // Only when goals were given and the search is complete: the steps taken
  // where no goal holds and one can be reached, into a state from which none
  // can; each distinct step once, by path length, then event id, then
  // alternative index; its `loses` the goals it loses there.
  std::vector<NoReturn> no_return;
};

}  // namespace plotweave::explore
