// What the map shows of an exploration, as the findings layer words it: the
// colour of every event, from the kinds and proofs of the findings about it,
// and those findings themselves for the page's panel.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "explore/exploration.h"
#include "findings/finding.h"
#include "findings/names.h"
#include "map/graph.h"
#include "map/legend.h"

namespace plotweave::map {

class MapFindings {
 public:
  // Takes the exploration over and builds its findings (a shortest path for
  // every reachable event among them), each name's segments isolated for
  // the page. `story` must outlive this.
  MapFindings(const MapStory& story, explore::Exploration exploration);

  [[nodiscard]] Category category(std::uint64_t event) const { return categories_[event]; }
  // The findings about an event (a way of it, a state it leads into, a step
  // of it), in the order the findings layer gives them.
  [[nodiscard]] std::span<const findings::Finding> of_event(std::uint64_t event) const {
    return std::span<const findings::Finding>(findings_).subspan(
        event_starts_[event], event_starts_[event + 1] - event_starts_[event]);
  }
  // The conditions that can never hold.
  [[nodiscard]] std::span<const findings::Finding> never_holding() const {
    return std::span<const findings::Finding>(findings_).subspan(
        event_starts_.back(), never_holding_end_ - event_starts_.back());
  }
  [[nodiscard]] const explore::Exploration& exploration() const { return exploration_; }
  // The printer the findings were worded with.
  [[nodiscard]] const findings::Names& names() const { return names_; }
  [[nodiscard]] bool with_goals() const { return !exploration_.goals.empty(); }

 private:
  explore::Exploration exploration_;
  findings::Names names_;
  // By event, then the conditions that never hold, then the rest (a state
  // at the start, a condition unknown).
  std::vector<findings::Finding> findings_;
  std::vector<std::uint64_t> event_starts_;
  std::uint64_t never_holding_end_ = 0;
  std::vector<Category> categories_;
};

}  // namespace plotweave::map
