// The story made ready for play.
#include "play/game.h"

#include <algorithm>

namespace plotweave::play {

// Turns a loaded story into compact form and answers what a packed state allows, changes or
// fulfils. Each member is built from those before it, so their declaration order in the class is
// the order the constructor needs. Questions about alternatives go to the sampler, value reads and
// codes to the layout, and event numbering to the offsets in event_starts. Goals are first
// compiled by target into masks and lists of alternatives, which holds and ending then test
// directly against a state.
Game::Game(const loader::Story& story)
    : story_(story),
      compact_(explore::compact_story(story)),
      fixpoint_(explore::compute_fixpoint(compact_)),
      layout_(compact_, &fixpoint_),
      sampler_(compact_, layout_, fixpoint_.alive) {}

std::vector<explore::Condition> Game::values(const std::uint64_t* state) const {
  std::vector<explore::Condition> out;
  for (std::size_t a = 0; a < layout_.aspect_count(); ++a) {
    // A field with an empty mask takes up no bits in the state words, so no state can vary it.
    if (layout_.field(a).mask == 0) continue;
    if (const std::uint64_t v = layout_.value(state, a); v != 0) out.push_back({a, v});
  }
  return out;
}

explore::Step Game::step(std::uint32_t alternative) const {
  // The first start beyond the alternative belongs to the following event, so the one before it is
  // the owner. With starts 0, 2, 5, alternative 3 gives event 1 and way 3 - 2 = 1; alternative 2
  // gives event 1, way 0.
  const auto after =
      std::upper_bound(compact_.event_starts.begin(), compact_.event_starts.end(), alternative);
  const auto event = static_cast<std::uint64_t>(after - compact_.event_starts.begin() - 1);
  return {event, alternative - compact_.event_starts[event]};
}

std::vector<Unmet> Game::unmet(std::uint32_t alternative, const std::uint64_t* state) const {
  std::vector<Unmet> out;
  for (const explore::CompactEntry& entry : compact_.entries_of(alternative)) {
    const std::uint64_t holds = layout_.value(state, entry.aspect);
    if (holds != entry.from) out.push_back({{entry.aspect, entry.from}, holds});
  }
  return out;
}

void Game::take(std::uint32_t alternative, State& state) const {
  sampler_.take(alternative, state.data());
}

void Game::applicable(const Sampler::Walker& walker, std::vector<std::uint32_t>& out) const {
  const std::size_t first = out.size();
  sampler_.each_candidate(walker, [&](std::uint32_t candidate) {
    if (sampler_.applies_at(candidate, walker.state())) {
      out.push_back(sampler_.alternative_at(candidate));
    }
  });
  // Only the part appended here is sorted; what the caller already had in `out` keeps its place.
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

bool Game::moves(const Sampler::Walker& walker) const {
  bool found = false;
  // Once one is found, the remaining candidates cost only a look at the flag.
  sampler_.each_candidate(walker, [&](std::uint32_t candidate) {
    found =
        found || (sampler_.changes_at(candidate) && sampler_.applies_at(candidate, walker.state()));
  });
  return found;
}

Target Game::target(const explore::GoalTarget& goal) const {
  Target target;
  target.text = goal.text;
  for (const explore::GoalPart& part : goal.parts) {
    Target::Part& out = target.parts.emplace_back();
    if (part.condition) {
      out.condition = part.condition;
      const std::uint32_t code = layout_.code(part.condition->aspect, part.condition->value);
      const explore::StateLayout::Field& field = layout_.field(part.condition->aspect);
      if (code == explore::kNoCode) {
        out.never = true;
      } else {
        out.word = field.word;
        // The field's mask is stored unshifted. With mask 3, shift 4 and code 2, the part gets
        // mask 48 and bits 32, so holds needs one AND and one comparison.
        out.mask = field.mask << field.shift;
        out.bits = std::uint64_t{code} << field.shift;
      }
    }
    for (const std::uint64_t event : part.events) {
      for (std::uint32_t alt = compact_.event_starts[event]; alt < compact_.event_starts[event + 1];
           ++alt) {
        if (sampler_.live(alt)) out.alternatives.push_back(alt);
      }
    }
    // An event part with no way that can apply never holds.
    if (!part.condition && out.alternatives.empty()) out.never = true;
  }
  return target;
}

bool Game::holds(const Target& target, const std::uint64_t* state, bool ended) const {
  for (const Target::Part& part : target.parts) {
    if (part.never || (ended && !part.condition)) return false;
    if (part.condition) {
      if ((state[part.word] & part.mask) != part.bits) return false;
      continue;
    }
    if (std::none_of(part.alternatives.begin(), part.alternatives.end(),
                     [&](std::uint32_t alt) { return sampler_.applies(alt, state); })) {
      return false;
    }
  }
  return true;
}

std::optional<std::size_t> Game::ending(std::span<const Target> endings,
                                        const std::uint64_t* state) const {
  for (std::size_t i = 0; i < endings.size(); ++i) {
    if (holds(endings[i], state)) return i;
  }
  return std::nullopt;
}

}  // namespace plotweave::play
