// The symbolic engine. Each aspect's value is written in the fewest
// decision-diagram variables that number the values the fixpoint leaves
// possible; every alternative is compiled once into its guard (a cube of the
// values it requires) and its update (the bits it changes and their new
// values), so that its image of a set of states is one existential step over
// the bits it changes and a conjunction with their new values. The updates
// set constants, so no copy of the variables for the next state is needed:
// the step quantifies the old bits away and pins the new ones in place.
//
// Breadth-first layers from the start, each kept as a diagram, give every
// distance; what follows reads the layers: first distances of alternatives
// during the search, of conditions from those, of goals by intersecting the
// layers; witnesses by walking back from a state through the layers, taking
// the lowest alternative whose unique predecessor lies in the layer before.
// Soft locks come from backward closures (chained: each alternative's
// preimage added as soon as it is found, which needs no layers).
#include "explore/symbolic.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "explore/symbolic_bdd.h"
#include "explore/symbolic_outlook.h"

namespace plotweave::explore {
namespace {

using symbolic::Bdd;
using symbolic::Interruption;
using symbolic::Session;
using Values = std::vector<std::uint32_t>;  // a state: a value per aspect

constexpr std::uint64_t kNoLayer = UINT64_MAX;

// How each aspect's value is written in the diagrams' variables.
struct Encoding {
  std::vector<std::vector<std::int32_t>> code;    // by aspect, by value; -1: never possible
  std::vector<std::vector<std::uint32_t>> value;  // by aspect, by code
  std::vector<std::uint32_t> first;               // by aspect: its first variable
  std::vector<std::uint32_t> width;               // by aspect: its variables, 0 for a constant
  std::uint32_t variables = 0;
  std::vector<std::uint32_t> order;  // the aspects that have variables, in order

  Encoding(const CompactStory& story, const Fixpoint& fixpoint, symbolic::AspectOrder choice) {
    const std::size_t aspects = story.aspect_count();
    code.resize(aspects);
    value.resize(aspects);
    first.assign(aspects, 0);
    width.assign(aspects, 0);
    std::vector<bool> counted(aspects, false);
    for (std::size_t a = 0; a < aspects; ++a) {
      for (std::uint32_t v = 0; v < story.value_counts[a]; ++v) {
        const bool possible = fixpoint.holds_possibly(static_cast<std::uint32_t>(a), v);
        code[a].push_back(possible ? static_cast<std::int32_t>(value[a].size()) : -1);
        if (possible) value[a].push_back(v);
      }
      if (value[a].empty()) value[a].push_back(0);
      const auto n = static_cast<std::uint32_t>(value[a].size());
      width[a] = n <= 1 ? 0 : static_cast<std::uint32_t>(std::bit_width(n - 1));
      counted[a] = width[a] > 0;
    }
    order = symbolic::aspect_order(story, fixpoint, counted, choice);
    for (const std::uint32_t a : order) {
      first[a] = variables;
      variables += width[a];
    }
  }

  // The variables of aspect `a` and the bits of its value `v` on them.
  void bits(std::uint32_t a, std::uint32_t v, std::vector<int>& vars,
            std::vector<bool>& values) const {
    const auto c = static_cast<std::uint32_t>(code[a][v]);
    for (std::uint32_t i = 0; i < width[a]; ++i) {
      vars.push_back(static_cast<int>(first[a] + i));
      values.push_back(((c >> (width[a] - 1 - i)) & 1U) != 0);
    }
  }
  [[nodiscard]] std::vector<bool> assignment(const Values& state) const {
    std::vector<bool> out(variables, false);
    for (const std::uint32_t a : order) {
      const auto c = static_cast<std::uint32_t>(code[a][state[a]]);
      for (std::uint32_t i = 0; i < width[a]; ++i) {
        out[first[a] + i] = ((c >> (width[a] - 1 - i)) & 1U) != 0;
      }
    }
    return out;
  }
  [[nodiscard]] Values state(const std::vector<bool>& assignment) const {
    Values out(code.size(), 0);
    for (const std::uint32_t a : order) {
      std::uint32_t c = 0;
      for (std::uint32_t i = 0; i < width[a]; ++i)
        c = (c << 1U) | (assignment[first[a] + i] ? 1U : 0U);
      out[a] = value[a][c];
    }
    return out;
  }
};

support::BigCount big(const mpz_class& count) {
  return support::BigCount::from_decimal(count.get_str()).value_or(support::BigCount{});
}

// GaveUp: the layers showed that the search would not finish within its
// budget (only when asked to give up early).
enum class Outcome : std::uint8_t { Complete, Probed, Stopped, GaveUp };

// Where a trial of an order ends its layers: once they hold more than
// `nodes` nodes in all, or at layer `depth`.
struct Probe {
  std::uint64_t nodes = 0;
  std::uint64_t depth = UINT64_MAX;
};

// The cumulative size of the layers at which the first order tried stops
// and the others are compared with it, at the same depth: enough layers to
// tell the orders apart, a small part of the whole search.
constexpr std::uint64_t kProbeNodes = 16384;

// The most work the factors may take: aspects with variables times the
// nodes of the reached set (a few seconds at most).
constexpr std::uint64_t kFactorWork = 20'000'000;

// An alternative as the search tests it.
struct Compiled {
  bool alive = false;
  bool changes = false;
  Bdd guard;               // the states where it applies (play aside)
  std::uint32_t move = 0;  // when it changes something
};

// The alternatives that set the same bits to the same values, applied at
// once: an existential step over those bits from where one of them applies.
struct Move {
  Bdd guard;    // where one of them applies
  Bdd changed;  // the variables whose bits they change
  Bdd to;       // those bits after them
  std::vector<std::uint32_t> members;
  std::size_t unfound = 0;  // members whose first layer is not known yet
};

class SymbolicSearch {
 public:
  SymbolicSearch(const CompactStory& story, const Fixpoint& fixpoint, const ExploreOptions& options,
                 const Encoding& encoding, Session& session, const Interruption& stop, bool give_up)
      : story_(story),
        fixpoint_(fixpoint),
        options_(options),
        encoding_(encoding),
        session_(session),
        stop_(stop),
        give_up_(give_up),
        first_(story.alternative_count(), kNoLayer) {}

  // Fills `out` completely: Complete. Stopped when halted or the library
  // failed; Probed when `probe` ended the layers first; GaveUp when, asked
  // to give up early, the layers showed they would outgrow the budget.
  Outcome run(Exploration& out, const Probe* probe) {
    compile();
    const auto begin = std::chrono::steady_clock::now();
    const Outcome searched = search(probe);
    if (searched != Outcome::Complete || halted()) return halted() ? Outcome::Stopped : searched;
    search_seconds_ =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::vector<std::uint32_t> event_starts(story_.event_starts.begin(),
                                            story_.event_starts.end() - 1);
    out.paths = PathTree(std::move(event_starts));
    static_cast<void>(out.paths.add_path({}));
    nodes_.emplace(Values(story_.aspect_count(), 0), 0);
    paths_ = &out.paths;
    in_play_ = ending_.is_false() ? reached_ : session_.without(reached_, ending_);
    const bool filled = fill_verdicts(out) && fill_states(out) &&
                        (options_.goals.empty() || fill_soft_locks(out)) &&
                        (!options_.factors || fill_factors(out));
    return filled && !halted() ? Outcome::Complete : Outcome::Stopped;
  }

  [[nodiscard]] std::uint64_t layers() const { return layers_.size(); }
  [[nodiscard]] double search_seconds() const { return search_seconds_; }
  [[nodiscard]] std::uint64_t layer_nodes() const { return layer_nodes_; }

 private:
  [[nodiscard]] bool halted() const { return session_.failed() || stop_.now(); }

  [[nodiscard]] Bdd condition(std::uint32_t aspect, std::uint32_t value) const {
    if (encoding_.code[aspect][value] < 0) return Bdd();
    std::vector<int> vars;
    std::vector<bool> bits;
    encoding_.bits(aspect, value, vars, bits);
    return session_.cube(vars, bits);
  }

  // Where a goal or an ending holds: every part at once. An event's part
  // holds where one of its alive alternatives applies, which with
  // `in_play` excludes the states where play has ended.
  [[nodiscard]] Bdd target(const GoalTarget& goal, bool in_play) const {
    Bdd out = session_.full();
    for (const GoalPart& part : goal.parts) {
      Bdd here;
      if (part.condition) {
        here = condition(static_cast<std::uint32_t>(part.condition->aspect),
                         static_cast<std::uint32_t>(part.condition->value));
      }
      for (const std::uint64_t event : part.events) {
        for (std::uint32_t alt = story_.event_starts[event]; alt < story_.event_starts[event + 1];
             ++alt) {
          if (compiled_[alt].alive) here = session_.either(here, compiled_[alt].guard);
        }
      }
      if (in_play && !part.events.empty() && !ending_.is_false()) {
        here = session_.without(here, ending_);
      }
      out = session_.both(out, here);
    }
    return out;
  }

  void compile() {
    compiled_.resize(story_.alternative_count());
    std::vector<int> vars;
    std::vector<bool> bits;
    std::vector<std::pair<int, bool>> update;  // the variables changed and their new bits
    std::map<std::vector<std::pair<int, bool>>, std::size_t> move_of;
    for (std::size_t alt = 0; alt < story_.alternative_count(); ++alt) {
      Compiled& c = compiled_[alt];
      if (!fixpoint_.alive[alt]) continue;
      c.alive = true;
      vars.clear();
      bits.clear();
      update.clear();
      for (const CompactEntry& entry : story_.entries_of(alt)) {
        encoding_.bits(entry.aspect, entry.from, vars, bits);
        if (entry.from == entry.to) continue;
        c.changes = true;
        const std::size_t begin = vars.size() - encoding_.width[entry.aspect];
        std::vector<int> to_vars;
        std::vector<bool> to_bits;
        encoding_.bits(entry.aspect, entry.to, to_vars, to_bits);
        for (std::size_t i = 0; i < to_vars.size(); ++i) {
          if (to_bits[i] != bits[begin + i]) update.emplace_back(to_vars[i], to_bits[i]);
        }
      }
      c.guard = session_.cube(vars, bits);
      if (!c.changes) {
        unmoving_.push_back(static_cast<std::uint32_t>(alt));
        continue;
      }
      // Alternatives that set the same bits to the same values are one move:
      // its guard the union of theirs.
      std::sort(update.begin(), update.end());
      const auto [it, added] = move_of.try_emplace(update, moves_.size());
      if (added) {
        Move& move = moves_.emplace_back();
        std::vector<int> changed;
        std::vector<bool> to;
        for (const auto& [var, bit] : update) {
          changed.push_back(var);
          to.push_back(bit);
        }
        move.changed = session_.variable_set(changed);
        move.to = session_.cube(changed, to);
      }
      Move& move = moves_[it->second];
      move.guard = session_.either(move.guard, c.guard);
      move.members.push_back(static_cast<std::uint32_t>(alt));
      c.move = static_cast<std::uint32_t>(it->second);
    }
    for (Move& move : moves_) move.unfound = move.members.size();
    for (const GoalTarget& ending : options_.endings) {
      ending_ = session_.either(ending_, target(ending, false));
    }
  }

  // Records layer `k` as the first where `alt` applies, if it does there.
  void note_first(std::uint32_t alt, const Bdd& frontier, std::uint64_t k) {
    if (first_[alt] == kNoLayer && !session_.both(frontier, compiled_[alt].guard).is_false()) {
      first_[alt] = k;
    }
  }

  // Breadth first from the start, a layer a diagram. Each move's image
  // loses the states already reached before it joins the next layer: most
  // of an image lies behind the frontier, and the union of what is left
  // stays small.
  Outcome search(const Probe* probe) {
    {
      std::vector<int> vars(encoding_.variables);
      for (std::uint32_t v = 0; v < encoding_.variables; ++v) vars[v] = static_cast<int>(v);
      const std::vector<bool> zeros(encoding_.variables, false);
      layers_.push_back(session_.cube(vars, zeros));
    }
    reached_ = layers_.back();
    auto layer_began = std::chrono::steady_clock::now();
    for (std::uint64_t k = 0;; ++k) {
      if (options_.progress) {
        const double estimate = session_.estimate(reached_);
        options_.progress({Engine::Symbolic,
                           estimate >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(estimate),
                           k, 0});
      }
      const std::uint64_t nodes = session_.size(layers_[k]);
      layer_nodes_ += nodes;
      if (probe != nullptr && (layer_nodes_ > probe->nodes || k >= probe->depth)) {
        return Outcome::Probed;
      }
      if (give_up_ && probe == nullptr && out_of_reach(nodes, layer_began)) {
        return Outcome::GaveUp;
      }
      const Bdd frontier = ending_.is_false() ? layers_[k] : session_.without(layers_[k], ending_);
      Bdd next;
      for (Move& move : moves_) {
        if (halted()) return Outcome::Stopped;
        const Bdd moved = session_.exists_both(frontier, move.guard, move.changed);
        if (moved.is_false()) continue;
        next = session_.either(next, session_.without(session_.both(moved, move.to), reached_));
        if (move.unfound == 0) continue;
        for (const std::uint32_t alt : move.members) {
          if (first_[alt] != kNoLayer) continue;
          note_first(alt, frontier, k);
          if (first_[alt] != kNoLayer) --move.unfound;
        }
      }
      for (const std::uint32_t alt : unmoving_) note_first(alt, frontier, k);
      if (halted()) return Outcome::Stopped;
      if (next.is_false()) return Outcome::Complete;
      reached_ = session_.either(reached_, next);
      layers_.push_back(std::move(next));
    }
  }

  // Notes what the newest layer, of `nodes` nodes, cost since
  // `layer_began`, and whether the layers so far show that the search will
  // not finish within the budget; the next layer begins now.
  bool out_of_reach(std::uint64_t nodes, std::chrono::steady_clock::time_point& layer_began) {
    const auto now = std::chrono::steady_clock::now();
    costs_.push_back(
        {nodes, costs_.empty() ? 0.0 : std::chrono::duration<double>(now - layer_began).count()});
    layer_began = now;
    std::optional<double> left;
    if (stop_.deadline) left = std::chrono::duration<double>(*stop_.deadline - now).count();
    return symbolic::beyond_reach(costs_, options_.max_nodes, left);
  }

  // The states in play where alternative `alt` applies.
  [[nodiscard]] Bdd applying(std::size_t alt) const {
    return session_.both(in_play_, compiled_[alt].guard);
  }

  // The lowest state of the first layer where `alt` applies (found once:
  // the alternative's witness, and the one its conditions' witnesses step
  // from).
  const Values& witness(std::uint32_t alt) {
    auto [it, added] = witnesses_.try_emplace(alt);
    if (added) it->second = lowest(applying(alt), first_[alt]);
    return it->second;
  }

  // The first layer that meets `set`, or kNoLayer.
  [[nodiscard]] std::uint64_t first_layer(const Bdd& set) const {
    for (std::uint64_t k = 0; k < layers_.size(); ++k) {
      if (!session_.both(set, layers_[k]).is_false()) return k;
    }
    return kNoLayer;
  }

  // The lowest state of `set` in layer `k`.
  [[nodiscard]] Values lowest(const Bdd& set, std::uint64_t k) const {
    return encoding_.state(session_.lowest(session_.both(set, layers_[k])));
  }

  // The path node of `state`, which lies in layer `k`: walked back through
  // the layers, each step the lowest alternative whose predecessor lies in
  // the layer before (an alternative sets constants, so the predecessor
  // through it is the state with its entries' from values). kNoNode when
  // no predecessor is found, which only a failed library can cause.
  PathNode node_at(const Values& state, std::uint64_t k) {
    if (const auto it = nodes_.find(state); it != nodes_.end()) return it->second;
    std::vector<Values> states{state};
    std::vector<std::uint32_t> steps;  // backwards
    while (nodes_.count(states.back()) == 0) {
      if (k == 0) return kNoNode;
      const Values& here = states.back();
      bool found = false;
      for (std::size_t alt = 0; alt < compiled_.size() && !found; ++alt) {
        if (!compiled_[alt].changes) continue;
        bool lands = true;
        for (const CompactEntry& entry : story_.entries_of(alt)) {
          lands = lands && here[entry.aspect] == entry.to;
        }
        if (!lands) continue;
        Values before = here;
        for (const CompactEntry& entry : story_.entries_of(alt)) before[entry.aspect] = entry.from;
        const std::vector<bool> bits = encoding_.assignment(before);
        if (!session_.contains(layers_[k - 1], bits)) continue;
        if (!ending_.is_false() && session_.contains(ending_, bits)) continue;
        steps.push_back(static_cast<std::uint32_t>(alt));
        states.push_back(std::move(before));
        found = true;
      }
      if (!found) return kNoNode;
      --k;
    }
    std::vector<std::uint32_t> path;
    for (const Step& step : paths_->path_to(nodes_.at(states.back()))) {
      path.push_back(story_.event_starts[step.event] + step.alternative);
    }
    path.insert(path.end(), steps.rbegin(), steps.rend());
    PathNode node = paths_->add_path(path);
    const PathNode out = node;
    for (std::size_t i = 0; i + 1 < states.size(); ++i) {
      nodes_.emplace(states[i], node);
      node = paths_->parent(node);
    }
    return out;
  }

  // A state as an example: its path and its values other than defaults.
  bool example(const Values& state, std::uint64_t k, StateSummary& summary) {
    StateExample& out = summary.examples.emplace_back();
    out.node = node_at(state, k);
    for (std::size_t a = 0; a < state.size(); ++a) {
      if (state[a] != 0) out.values.push_back({a, state[a]});
    }
    return out.node != kNoNode;
  }

  // The count of `set` and its shallowest members, lowest first in a layer.
  std::optional<StateSummary> summary(const Bdd& set) {
    StateSummary out;
    const mpz_class count = session_.count(set);
    out.count = big(count);
    const std::size_t wanted =
        count < options_.examples ? static_cast<std::size_t>(count.get_ui()) : options_.examples;
    std::vector<int> all(encoding_.variables);
    for (std::uint32_t v = 0; v < encoding_.variables; ++v) all[v] = static_cast<int>(v);
    for (std::uint64_t k = 0; k < layers_.size() && out.examples.size() < wanted; ++k) {
      Bdd left = session_.both(set, layers_[k]);
      while (!left.is_false() && out.examples.size() < wanted) {
        if (halted()) return std::nullopt;
        const std::vector<bool> bits = session_.lowest(left);
        if (!example(encoding_.state(bits), k, out)) return std::nullopt;
        left = session_.without(left, session_.cube(all, bits));
      }
    }
    if (halted() || out.examples.size() != wanted) return std::nullopt;
    return out;
  }

  bool fill_verdicts(Exploration& result) {
    result.events.resize(story_.event_count());
    const bool keep = options_.alternative_results;
    for (std::size_t e = 0; e < story_.event_count(); ++e) {
      EventResult& event = result.events[e];
      bool all_fixpoint = true;
      std::uint64_t nearest = kNoLayer;
      std::uint32_t nearest_alt = 0;
      for (std::uint32_t alt = story_.event_starts[e]; alt < story_.event_starts[e + 1]; ++alt) {
        if (fixpoint_.alive[alt]) all_fixpoint = false;
        if (first_[alt] < nearest) {
          nearest = first_[alt];
          nearest_alt = alt;
        }
      }
      if (keep) {
        event.alternatives.resize(story_.event_starts[e + 1] - story_.event_starts[e]);
        for (std::uint32_t alt = story_.event_starts[e]; alt < story_.event_starts[e + 1]; ++alt) {
          if (halted()) return false;
          AlternativeResult& out = event.alternatives[alt - story_.event_starts[e]];
          const Compiled& c = compiled_[alt];
          if (!c.alive) {
            out.verdict = Verdict::Never;
            out.proof = Proof::Fixpoint;
            out.states = 0;
            for (const CompactEntry& entry : story_.entries_of(alt)) {
              if (!fixpoint_.holds_possibly(entry.aspect, entry.from)) {
                out.blocked_by.push_back({entry.aspect, entry.from});
              }
            }
            continue;
          }
          const mpz_class states = session_.count(session_.both(in_play_, c.guard));
          out.states = big(states);
          transitions_ += states;
          if (first_[alt] == kNoLayer) {
            out.verdict = Verdict::Never;
            out.proof = Proof::Search;
            continue;
          }
          out.verdict = Verdict::Reachable;
          out.at.node = node_at(witness(alt), first_[alt]);
          if (out.at.node == kNoNode) return false;
        }
      }
      if (nearest != kNoLayer) {
        event.verdict = Verdict::Reachable;
        event.at.node = keep ? event.alternatives[nearest_alt - story_.event_starts[e]].at.node
                             : node_at(witness(nearest_alt), nearest);
        if (event.at.node == kNoNode) return false;
      } else {
        event.verdict = Verdict::Never;
        event.proof = all_fixpoint ? Proof::Fixpoint : Proof::Search;
      }
    }
    return fill_conditions(result) && fill_goals(result);
  }

  bool fill_conditions(Exploration& result) {
    // A value other than a default first holds one step after the first
    // layer where an alternative that brings it about applies (the first
    // such alternative on a tie): the state that step enters.
    const std::vector<std::uint64_t>& starts = fixpoint_.condition_starts;
    std::vector<std::uint64_t> nearest(starts.back(), kNoLayer);
    std::vector<std::uint32_t> by(starts.back(), 0);
    for (std::uint32_t alt = 0; alt < story_.alternative_count(); ++alt) {
      if (first_[alt] == kNoLayer) continue;
      for (const CompactEntry& entry : story_.entries_of(alt)) {
        const std::uint64_t c = starts[entry.aspect] + entry.to;
        if (entry.from != entry.to && first_[alt] < nearest[c]) {
          nearest[c] = first_[alt];
          by[c] = alt;
        }
      }
    }
    for (std::size_t a = 0; a < story_.aspect_count(); ++a) {
      for (std::uint32_t v = 0; v < story_.value_counts[a]; ++v) {
        const std::uint64_t c = starts[a] + v;
        ConditionResult& out = result.conditions.emplace_back();
        out.condition = {a, v};
        if (!fixpoint_.possible[c]) {
          out.verdict = Verdict::Never;
          out.proof = Proof::Fixpoint;
        } else if (v == 0) {
          out.verdict = Verdict::Reachable;
          out.at.node = 0;
        } else if (nearest[c] != kNoLayer) {
          const std::uint32_t alt = by[c];
          Values state = witness(alt);
          for (const CompactEntry& entry : story_.entries_of(alt)) state[entry.aspect] = entry.to;
          out.verdict = Verdict::Reachable;
          out.at.node = node_at(state, nearest[c] + 1);
          if (out.at.node == kNoNode) return false;
        } else {
          out.verdict = Verdict::Never;
          out.proof = Proof::Search;
        }
      }
    }
    return true;
  }

  bool fill_goals(Exploration& result) {
    for (const GoalTarget& goal : options_.goals) {
      GoalResult& out = result.goals.emplace_back();
      out.text = goal.text;
      const bool fixpoint_never = goal_never_by_fixpoint(story_, fixpoint_, goal, &out.blocked_by);
      if (fixpoint_never) {
        out.verdict = Verdict::Never;
        out.proof = Proof::Fixpoint;
        goal_sets_.emplace_back();
        continue;
      }
      const Bdd holds = session_.both(target(goal, true), reached_);
      goal_sets_.push_back(holds);
      const std::uint64_t k = first_layer(holds);
      if (halted()) return false;
      if (k == kNoLayer) {
        out.verdict = Verdict::Never;
        out.proof = Proof::Search;
        continue;
      }
      out.verdict = Verdict::Reachable;
      out.at.node = node_at(lowest(holds, k), k);
      if (out.at.node == kNoNode) return false;
    }
    return true;
  }

  bool fill_states(Exploration& result) {
    SearchStats& stats = result.search;
    stats.engine = Engine::Symbolic;
    stats.complete = true;
    stats.states = big(session_.count(reached_));
    stats.depth = layers_.size() - 1;
    stats.transitions = transitions_.fits_ulong_p() ? transitions_.get_ui() : UINT64_MAX;
    stats.max_states = options_.max_states;
    stats.max_nodes = options_.max_nodes;
    // Stuck: in play, and no alternative that changes something applies.
    Bdd stuck = in_play_;
    for (const Compiled& c : compiled_) {
      if (halted()) return false;
      if (c.changes) stuck = session_.without(stuck, c.guard);
    }
    std::optional<StateSummary> summary_of_stuck = summary(stuck);
    if (!summary_of_stuck) return false;
    result.stuck = std::move(*summary_of_stuck);
    if (!options_.endings.empty()) {
      result.endings = summary(session_.both(reached_, ending_));
      if (!result.endings) return false;
    }
    return true;
  }

  // The reachable states from which some state of `set` can be reached:
  // `set` and, until nothing is added, every state in play with an
  // alternative into what is found so far.
  std::optional<Bdd> closure(const Bdd& set) {
    Bdd found = session_.both(set, reached_);
    for (bool grew = true; grew;) {
      grew = false;
      for (const Move& move : moves_) {
        if (halted()) return std::nullopt;
        Bdd before = session_.both(session_.fix(found, move.to), move.guard);
        before = session_.without(session_.both(before, in_play_), found);
        if (before.is_false()) continue;
        found = session_.either(found, before);
        grew = true;
      }
    }
    return found;
  }

  // The steps from a state of `open` (where a goal can be reached and does
  // not hold yet) out of `can` (the states from which it can be reached),
  // each once at a state of least distance, by distance, then event, then
  // alternative; `loses` the goals `g` with the state in open_per_goal[g]
  // and the step's target not in can_reach[g].
  bool points_of_no_return(const Bdd& open, const Bdd& can, const std::vector<Bdd>& open_per_goal,
                           const std::vector<Bdd>& can_reach, std::vector<NoReturn>& out) {
    std::vector<std::pair<std::uint64_t, NoReturn>> found;
    for (std::size_t alt = 0; alt < compiled_.size(); ++alt) {
      const Compiled& c = compiled_[alt];
      if (!c.changes) continue;
      if (halted()) return false;
      const Bdd losing = session_.without(session_.both(session_.both(open, in_play_), c.guard),
                                          session_.fix(can, moves_[c.move].to));
      if (losing.is_false()) continue;
      const std::uint64_t k = first_layer(losing);
      if (k == kNoLayer) return false;
      const Values state = lowest(losing, k);
      Values after = state;
      for (const CompactEntry& entry : story_.entries_of(alt)) after[entry.aspect] = entry.to;
      const std::vector<bool> before_bits = encoding_.assignment(state);
      const std::vector<bool> after_bits = encoding_.assignment(after);
      NoReturn point{paths_->step(static_cast<std::uint32_t>(alt)), node_at(state, k), {}};
      if (point.node == kNoNode) return false;
      for (std::size_t g = 0; g < can_reach.size(); ++g) {
        if (session_.contains(open_per_goal[g], before_bits) &&
            !session_.contains(can_reach[g], after_bits)) {
          point.loses.push_back(static_cast<std::uint32_t>(g));
        }
      }
      found.emplace_back(k, std::move(point));
    }
    // Found in the order of events and alternatives; by distance first.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [k, point] : found) out.push_back(std::move(point));
    return true;
  }

  bool fill_soft_locks(Exploration& result) {
    std::vector<Bdd> can_reach;
    std::vector<Bdd> open;  // can be reached, does not hold yet
    Bdd can_any;
    Bdd holds_any;
    for (const Bdd& goal : goal_sets_) {
      std::optional<Bdd> can = closure(goal);
      if (!can) return false;
      can_any = session_.either(can_any, *can);
      holds_any = session_.either(holds_any, goal);
      open.push_back(session_.without(*can, goal));
      can_reach.push_back(std::move(*can));
    }
    result.soft_locks = summary(session_.without(reached_, can_any));
    if (!result.soft_locks) return false;
    if (!points_of_no_return(session_.without(can_any, holds_any), can_any, open, can_reach,
                             result.no_return)) {
      return false;
    }
    for (std::size_t g = 0; g < can_reach.size(); ++g) {
      GoalResult& goal = result.goals[g];
      goal.soft_locks = summary(session_.without(reached_, can_reach[g]));
      if (!goal.soft_locks) return false;
      if (!points_of_no_return(open[g], can_reach[g], open, can_reach, goal.no_return)) {
        return false;
      }
    }
    return true;
  }

  bool fill_factors(Exploration& result) {
    // Each factor is a pass over the reached set; on a story of thousands of
    // aspects that would cost more than the search, and the factors are left
    // out.
    if (encoding_.order.size() * session_.size(reached_) > kFactorWork) return true;
    const mpz_class all = session_.count(reached_);
    std::vector<AspectFactor>& factors = result.search.factors;
    for (std::size_t a = 0; a < story_.aspect_count(); ++a) {
      AspectFactor& out = factors.emplace_back();
      out.aspect = a;
      const std::uint32_t width = encoding_.width[a];
      if (width == 0) continue;
      if (halted()) return false;
      std::vector<int> vars(width);
      for (std::uint32_t i = 0; i < width; ++i) vars[i] = static_cast<int>(encoding_.first[a] + i);
      // With the aspect forgotten its variables are free: the count is
      // that of the other aspects' assignments times 2^width.
      mpz_class forgotten = session_.count(session_.exists(reached_, session_.variable_set(vars)));
      forgotten >>= width;
      out.factor = mpq_class(all, forgotten).get_d();
    }
    std::stable_sort(
        factors.begin(), factors.end(),
        [](const AspectFactor& a, const AspectFactor& b) { return a.factor > b.factor; });
    return !halted();
  }

  const CompactStory& story_;
  const Fixpoint& fixpoint_;
  const ExploreOptions& options_;
  const Encoding& encoding_;
  Session& session_;
  const Interruption& stop_;
  bool give_up_;
  std::vector<symbolic::LayerCost> costs_;  // by layer, when giving up early
  std::vector<Compiled> compiled_;
  std::vector<Move> moves_;
  std::vector<std::uint32_t> unmoving_;  // alive alternatives that change nothing
  Bdd ending_;                           // where an intended ending holds
  Bdd reached_;                          // every state found
  Bdd in_play_;                          // reached, no ending holds
  std::vector<Bdd> layers_;
  std::vector<std::uint64_t> first_;  // by alternative: the first layer where it applies
  std::vector<Bdd> goal_sets_;        // by goal: the reachable states where it holds
  mpz_class transitions_ = 0;
  double search_seconds_ = 0;
  std::uint64_t layer_nodes_ = 0;
  PathTree* paths_ = nullptr;
  std::map<Values, PathNode> nodes_;
  std::map<std::uint32_t, Values> witnesses_;
};

}  // namespace

bool symbolic_search(const CompactStory& story, const Fixpoint& fixpoint,
                     const ExploreOptions& options, Exploration& result) {
  return symbolic_search(story, fixpoint, options, result, SymbolicTuning{}, nullptr);
}

namespace {

// One search in the order `order`, within `probe` when given, reordering
// dynamically when asked.
struct Attempt {
  Outcome outcome = Outcome::Stopped;
  std::uint64_t depth = 0;        // the last layer built
  std::uint64_t layer_nodes = 0;  // in all the layers built
};

Attempt attempt(const CompactStory& story, const Fixpoint& fixpoint, const ExploreOptions& options,
                const Interruption& stop, symbolic::AspectOrder order, bool reorder, bool give_up,
                const Probe* probe, Exploration& found, SymbolicFigures* figures) {
  const Encoding encoding(story, fixpoint, order);
  if (figures != nullptr) {
    figures->variables = encoding.variables;
    figures->order = order;
  }
  if (encoding.variables > kMaxSymbolicVariables) return {};
  const std::unique_ptr<Session> session =
      Session::open(static_cast<int>(encoding.variables), options.max_nodes, stop);
  if (!session) return {};
  if (reorder) {
    std::vector<std::pair<int, int>> groups;
    for (const std::uint32_t a : encoding.order) {
      groups.emplace_back(encoding.first[a], encoding.first[a] + encoding.width[a] - 1);
    }
    session->reorder_automatically(groups);
  }
  SymbolicSearch engine(story, fixpoint, options, encoding, *session, stop, give_up);
  Attempt out;
  out.outcome = engine.run(found, probe);
  out.depth = engine.layers() - 1;
  out.layer_nodes = engine.layer_nodes();
  if (figures != nullptr) {
    figures->layers = engine.layers();
    figures->search_seconds = engine.search_seconds();
    figures->layer_nodes = engine.layer_nodes();
    figures->peak_nodes = session->nodes();
    figures->gave_up = out.outcome == Outcome::GaveUp;
  }
  return out;
}

}  // namespace

bool symbolic_search(const CompactStory& story, const Fixpoint& fixpoint,
                     const ExploreOptions& options, Exploration& result,
                     const SymbolicTuning& tuning, SymbolicFigures* figures) {
  if (options.max_nodes == 0) return false;
  Interruption stop;
  if (options.time_limit.count() > 0) {
    stop.deadline = std::chrono::steady_clock::now() + options.time_limit;
  }
  if (options.cancelled) stop.cancelled = &options.cancelled;
  Exploration found;
  found.search.stored = result.search.stored;
  std::optional<symbolic::AspectOrder> order = tuning.order;
  if (!order) {
    // Each order for the first layers, at the same depth; the smallest goes
    // on. A story that the first trial finishes is answered by it.
    static constexpr symbolic::AspectOrder kOrders[] = {symbolic::AspectOrder::Ways,
                                                        symbolic::AspectOrder::Declaration,
                                                        symbolic::AspectOrder::Linked};
    Probe probe{kProbeNodes, UINT64_MAX};
    const Attempt first =
        attempt(story, fixpoint, options, stop, kOrders[0], false, false, &probe, found, figures);
    if (first.outcome == Outcome::Stopped) return false;
    order = kOrders[0];
    if (first.outcome == Outcome::Probed) {
      probe = {first.layer_nodes, first.depth};
      for (std::size_t i = 1; i < std::size(kOrders); ++i) {
        Exploration ignored;
        const Attempt trial = attempt(story, fixpoint, options, stop, kOrders[i], false, false,
                                      &probe, ignored, nullptr);
        if (trial.outcome == Outcome::Stopped) return false;
        if (trial.depth == probe.depth && trial.layer_nodes < probe.nodes) {
          probe.nodes = trial.layer_nodes;
          order = kOrders[i];
        }
      }
      found = Exploration{};
      found.search.stored = result.search.stored;
    } else {
      result = std::move(found);
      return true;
    }
  }
  if (attempt(story, fixpoint, options, stop, *order, tuning.reorder, tuning.give_up, nullptr,
              found, figures)
          .outcome != Outcome::Complete) {
    return false;
  }
  result = std::move(found);
  return true;
}

}  // namespace plotweave::explore
