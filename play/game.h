// A story made ready for play: its flat form, the fixpoint, states packed as
// the explicit search packs them, and the ways compiled with the index of
// candidates (sampler.h) that finds what applies in a state. Built once, then
// read only: the threads of random play share it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "explore/compact_story.h"
#include "explore/exploration.h"
#include "explore/explore.h"
#include "explore/fixpoint.h"
#include "explore/successors.h"
#include "loader/story.h"
#include "play/sampler.h"

namespace plotweave::play {

// A packed state (StateLayout's words).
using State = std::vector<std::uint64_t>;

// A goal or an ending as play tests it: every part must hold. A condition
// part is an aspect's field and code (a value that can never hold has none,
// and its part never holds); an event part holds where one of its live
// alternatives applies.
struct Target {
  std::string text;
  struct Part {
    std::optional<explore::Condition> condition;
    std::uint32_t word = 0;
    std::uint64_t mask = 0;  // shifted; 0 with `never`
    std::uint64_t bits = 0;
    bool never = false;
    std::vector<std::uint32_t> alternatives;  // for an event part
  };
  std::vector<Part> parts;
};

// A required condition that does not hold: what the alternative needs, and
// the value the aspect has instead.
struct Unmet {
  explore::Condition needed;
  std::uint64_t holds = 0;  // the value id the aspect has
};

class Game {
 public:
  // `story` must outlive the game.
  explicit Game(const loader::Story& story);
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  [[nodiscard]] const loader::Story& story() const { return story_; }
  [[nodiscard]] const explore::CompactStory& compact() const { return compact_; }
  [[nodiscard]] const explore::StateLayout& layout() const { return layout_; }
  [[nodiscard]] const Sampler& sampler() const { return sampler_; }

  [[nodiscard]] State start() const { return State(layout_.words(), 0); }
  // The value id `aspect` has in `state`.
  [[nodiscard]] std::uint64_t value(const std::uint64_t* state, std::size_t aspect) const {
    return layout_.value(state, aspect);
  }
  // Every value other than its aspect's default, in aspect order.
  [[nodiscard]] std::vector<explore::Condition> values(const std::uint64_t* state) const;

  // Alternatives are numbered among all of the story's, event after event.
  [[nodiscard]] std::uint32_t alternative(const explore::Step& step) const {
    return compact_.event_starts[step.event] + step.alternative;
  }
  [[nodiscard]] explore::Step step(std::uint32_t alternative) const;
  [[nodiscard]] std::size_t ways(std::uint64_t event) const {
    return compact_.event_starts[event + 1] - compact_.event_starts[event];
  }

  // Whether the fixpoint leaves a way possible at all.
  [[nodiscard]] bool live(std::uint32_t alternative) const { return sampler_.live(alternative); }
  [[nodiscard]] bool applies(std::uint32_t alternative, const std::uint64_t* state) const {
    return sampler_.applies(alternative, state);
  }
  [[nodiscard]] bool changes(std::uint32_t alternative) const {
    return sampler_.changes(alternative);
  }
  // What `alternative` requires that does not hold in `state`, in the
  // order of its entries; empty when it applies.
  [[nodiscard]] std::vector<Unmet> unmet(std::uint32_t alternative,
                                         const std::uint64_t* state) const;
  // Takes `alternative` in `state`, which it must apply in.
  void take(std::uint32_t alternative, State& state) const;

  // Every alternative that applies in the walker's state, ascending.
  void applicable(const Sampler::Walker& walker, std::vector<std::uint32_t>& out) const;
  // Whether some alternative that changes the state applies there.
  [[nodiscard]] bool moves(const Sampler::Walker& walker) const;

  // Goals and endings as play tests them.
  [[nodiscard]] Target target(const explore::GoalTarget& goal) const;
  // Whether every part holds in `state`; in a state where play has ended
  // (`ended`), nothing can be taken, so no event part holds.
  [[nodiscard]] bool holds(const Target& target, const std::uint64_t* state,
                           bool ended = false) const;
  // The first of `endings` that holds in `state`, or none.
  [[nodiscard]] std::optional<std::size_t> ending(std::span<const Target> endings,
                                                  const std::uint64_t* state) const;

 private:
  const loader::Story& story_;
  explore::CompactStory compact_;
  explore::Fixpoint fixpoint_;
  explore::StateLayout layout_;
  Sampler sampler_;
};

}  // namespace plotweave::play
