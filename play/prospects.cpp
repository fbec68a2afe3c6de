// The relaxed fixpoint and the bounded search from a state.
#include "play/prospects.h"

#include <algorithm>

namespace plotweave::play {
namespace {

// Which conditions (by the layout's numbering of codes) could hold from
// `state` if every value, once possible, stayed possible, and which live
// alternatives could then apply; linear in the story, through a work list of
// conditions that became possible.
struct Relaxed {
  std::vector<std::uint8_t> possible;  // by condition start + code
  // Set only for alternatives that `game.live` accepts, so an event whose alternatives are all
  // dead counts as out of reach.
  std::vector<std::uint8_t> alive;     // by alternative
};

// Builds an index from conditions to the alternatives requiring them, then lets each alternative
// count down as its conditions become possible. The result includes more than play can reach: with
// `a: off > on & b: off` and its mirror image, both lights become possible though they are never
// on together. So only absence proves anything.
Relaxed relax(const Game& game, const std::uint64_t* state) {
  const explore::CompactStory& story = game.compact();
  const explore::StateLayout& layout = game.layout();
  const std::size_t aspects = story.aspect_count();
  Relaxed r;
  r.possible.assign(layout.condition_start(aspects), 0);
  r.alive.assign(story.alternative_count(), 0);
  // By condition: the live alternatives requiring it, and how many required
  // conditions each alternative still waits for.
  std::vector<std::uint32_t> starts(r.possible.size() + 1, 0);
  std::vector<std::uint32_t> waiting(story.alternative_count(), 0);
  const auto condition = [&](std::uint32_t aspect, std::uint32_t value) {
    return layout.condition_start(aspect) + layout.code(aspect, value);
  };
  for (std::size_t alt = 0; alt < story.alternative_count(); ++alt) {
    if (!game.live(static_cast<std::uint32_t>(alt))) continue;
    for (const explore::CompactEntry& e : story.entries_of(alt)) {
      // Counted one slot up, so that after the running sum `starts[c]` is where the list of `c`
      // begins and `starts[c + 1]` where it ends: counts 2, 0, 1 give 0, 2, 2, 3.
      ++starts[condition(e.aspect, e.from) + 1];
      ++waiting[alt];
    }
  }
  for (std::size_t c = 1; c < starts.size(); ++c) starts[c] += starts[c - 1];
  std::vector<std::uint32_t> requirers(starts.back());
  {
    // Moving write positions, copied because `starts` is still needed below. This pass must skip
    // the same alternatives as the counting pass, or a list would run into the next one.
    std::vector<std::uint32_t> fill(starts.begin(), starts.end() - 1);
    for (std::size_t alt = 0; alt < story.alternative_count(); ++alt) {
      if (!game.live(static_cast<std::uint32_t>(alt))) continue;
      for (const explore::CompactEntry& e : story.entries_of(alt)) {
        requirers[fill[condition(e.aspect, e.from)]++] = static_cast<std::uint32_t>(alt);
      }
    }
  }
  std::vector<std::uint64_t> work;
  const auto make_possible = [&](std::uint64_t c) {
    // A condition enters the work list once. A second entry would lower `waiting` again for the
    // same requirement and let an alternative apply too early.
    if (r.possible[c] != 0) return;
    r.possible[c] = 1;
    work.push_back(c);
  };
  for (std::size_t a = 0; a < aspects; ++a) {
    make_possible(layout.condition_start(a) + layout.code_in(state, a));
  }
  // An alternative that requires nothing is in no list, so the loop below would not reach it.
  for (std::size_t alt = 0; alt < story.alternative_count(); ++alt) {
    if (game.live(static_cast<std::uint32_t>(alt)) && waiting[alt] == 0) r.alive[alt] = 1;
  }
  while (!work.empty()) {
    const std::uint64_t c = work.back();
    work.pop_back();
    for (std::uint32_t i = starts[c]; i < starts[c + 1]; ++i) {
      const std::uint32_t alt = requirers[i];
      // With two requirements, the first to become possible leaves 1 and the second leaves 0; only
      // then do the alternative's results become possible.
      if (--waiting[alt] != 0) continue;
      r.alive[alt] = 1;
      for (const explore::CompactEntry& e : story.entries_of(alt)) {
        make_possible(condition(e.aspect, e.to));
      }
    }
  }
  return r;
}

// Judges the parts separately, not whether they can hold at once; true therefore means only that
// the target is not ruled out.
bool relaxed_holds(const Game& game, const Relaxed& r, const Target& target) {
  for (const Target::Part& part : target.parts) {
    if (part.never) return false;
    if (part.condition) {
      const std::uint32_t code = game.layout().code(part.condition->aspect, part.condition->value);
      if (r.possible[game.layout().condition_start(part.condition->aspect) + code] == 0) {
        return false;
      }
      continue;
    }
    // A part without alternatives fails here, since none_of is true for an empty range.
    if (std::none_of(part.alternatives.begin(), part.alternatives.end(),
                     [&](std::uint32_t alt) { return r.alive[alt] != 0; })) {
      return false;
    }
  }
  return true;
}

// The states of the search, each stored once in one list, found by an open
// table of their positions.
class StateStore {
 public:
  // The number of slots must stay a power of two, because positions are masked with the size minus
  // one; grow keeps this by doubling.
  explicit StateStore(std::size_t words) : words_(words), slots_(1024, 0) {}

  // Stores `state` unless it is there; returns whether it was new.
  bool insert(const std::uint64_t* state) {
    // At most half the slots are filled, so probing always meets an empty one and ends. The first
    // 1024 slots take 512 states; the next call doubles them.
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const std::uint64_t hash = explore::state_hash(state, words_);
    for (std::size_t s = hash & (slots_.size() - 1);; s = (s + 1) & (slots_.size() - 1)) {
      if (slots_[s] == 0) {
        // `state` must not point into `states_`, which may move while it is being extended.
        states_.insert(states_.end(), state, state + words_);
        slots_[s] = static_cast<std::uint32_t>(++count_);
        return true;
      }
      // The words themselves are compared: two states of equal hash must both be kept, or the
      // search could call a target lost without having seen its state.
      if (std::equal(state, state + words_, at(slots_[s] - 1))) return false;
    }
  }
  // The pointer holds only until the next insert of a new state.
  [[nodiscard]] const std::uint64_t* at(std::size_t i) const { return states_.data() + i * words_; }
  [[nodiscard]] std::size_t size() const { return count_; }

 private:
  void grow() {
    std::vector<std::uint32_t> slots(slots_.size() * 2, 0);
    // The stored states are distinct, so finding an empty slot is enough and nothing is compared.
    for (std::size_t i = 0; i < count_; ++i) {
      const std::uint64_t hash = explore::state_hash(at(i), words_);
      std::size_t s = hash & (slots.size() - 1);
      while (slots[s] != 0) s = (s + 1) & (slots.size() - 1);
      slots[s] = static_cast<std::uint32_t>(i + 1);
    }
    slots_.swap(slots);
  }

  std::size_t words_;
  std::vector<std::uint64_t> states_;
  std::vector<std::uint32_t> slots_;  // position + 1, 0 for empty
  std::size_t count_ = 0;
};

}  // namespace

// Just after doubling there are almost four slots of 4 bytes to a state (513 states in 2048
// slots), which the 16 bytes cover.
std::uint64_t prospect_state_bytes(const Game& game) { return game.layout().words() * 8 + 16; }

std::uint64_t default_prospect_states(const Game& game) {
  constexpr std::uint64_t kMemory = std::uint64_t{256} << 20U;
  // The memory bound takes over from 32 words a state: 272 bytes each allow 986,895 states.
  return std::min<std::uint64_t>(1'000'000,
                                 std::max<std::uint64_t>(1, kMemory / prospect_state_bytes(game)));
}

Prospects prospects(const Game& game, const std::uint64_t* state, std::span<const Target> goals,
                    std::span<const Target> endings, const ProspectBudget& budget) {
  // Goals first, then endings, as one list of targets.
  const std::size_t count = goals.size() + endings.size();
  const auto target = [&](std::size_t t) -> const Target& {
    return t < goals.size() ? goals[t] : endings[t - goals.size()];
  };
  // A goal is also told whether an ending holds in the state, since that decides its event parts;
  // endings are judged without it.
  const auto holds = [&](std::size_t t, const std::uint64_t* s) {
    if (t >= goals.size()) return game.holds(target(t), s);
    return game.holds(target(t), s, game.ending(endings, s).has_value());
  };
  std::vector<Prospect> found(count);
  std::vector<std::uint8_t> decided(count, 0);
  std::size_t open = count;
  const auto decide = [&](std::size_t t, Prospect p) {
    found[t] = p;
    decided[t] = 1;
    --open;
  };
  // The search judges only successors, so the state itself has to be judged here, at 0 steps.
  for (std::size_t t = 0; t < count; ++t) {
    if (holds(t, state)) decide(t, {Outlook::Reachable, 0});
  }
  if (open > 0) {
    const Relaxed relaxed = relax(game, state);
    for (std::size_t t = 0; t < count; ++t) {
      if (decided[t] == 0 && !relaxed_holds(game, relaxed, target(t))) {
        decide(t, {Outlook::NeverFromHere, 0});
      }
    }
  }

  Prospects result;
  if (open > 0) {
    // Breadth first, layer by layer; nothing is expanded where an ending holds.
    result.searched = true;
    const std::size_t words = game.layout().words();
    StateStore store(words);
    store.insert(state);
    std::size_t layer_begin = 0;
    std::size_t layer_end = 1;
    std::uint64_t depth = 0;
    std::uint64_t transitions = 0;
    bool stopped = false;
    Sampler::Walker walker;
    std::vector<std::uint32_t> applying;
    State current(words);
    State next(words);
    while (open > 0 && layer_begin < layer_end && !stopped) {
      for (std::size_t i = layer_begin; i < layer_end && open > 0 && !stopped; ++i) {
        // Copied: the store grows while this state's successors go in.
        std::copy(store.at(i), store.at(i) + words, current.begin());
        if (game.ending(endings, current.data())) continue;
        game.sampler().place(walker, current.data());
        applying.clear();
        game.applicable(walker, applying);
        for (const std::uint32_t alt : applying) {
          // Such a way leads back to the same state; skipping it also spares the transition
          // budget.
          if (!game.changes(alt)) continue;
          if (++transitions > budget.max_transitions) {
            stopped = true;
            break;
          }
          next = current;
          game.take(alt, next);
          // A state already stored was judged when first met, in this layer or an earlier one, so
          // the first meeting gives the shortest distance.
          if (!store.insert(next.data())) continue;
          for (std::size_t t = 0; t < count; ++t) {
            if (decided[t] == 0 && holds(t, next.data()))
              decide(t, {Outlook::Reachable, depth + 1});
          }
          // Checked after the new state is judged, so the last state the budget admits still
          // counts.
          if (store.size() >= budget.max_states) {
            stopped = true;
            break;
          }
        }
      }
      // What was stored during this layer is the next one; if that is nothing, the range is empty
      // and the search ends.
      layer_begin = layer_end;
      layer_end = store.size();
      ++depth;
    }
    result.states = store.size();
    // When the last open target is met, its state has just been stored for the next layer, so
    // `complete` stays false although nothing is left unknown.
    result.complete = !stopped && layer_begin == layer_end;
    for (std::size_t t = 0; t < count; ++t) {
      if (decided[t] == 0) found[t].outlook = result.complete ? Outlook::Lost : Outlook::Unknown;
    }
  }
  result.goals.assign(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(goals.size()));
  result.endings.assign(found.begin() + static_cast<std::ptrdiff_t>(goals.size()), found.end());
  return result;
}

}  // namespace plotweave::play
