// What the map shows of an exploration, as the findings layer words it: the
// colour of every event, from the kinds and proofs of the findings about it,
// and those findings themselves for the page's panel.
#pragma once

#include <cstdint>
#include <vector>

#include "explore/exploration.h"
#include "findings/build.h"
#include "findings/finding.h"
#include "findings/names.h"
#include "map/graph.h"
#include "map/legend.h"

namespace plotweave::map {

class MapFindings {
 public:
  // Takes the exploration over and reads the colour of every event off the
  // findings about it (a shortest path for every reachable event among
  // them), which it words only when asked. `story` must outlive this.
  MapFindings(const MapStory& story, explore::Exploration exploration);
  MapFindings(const MapFindings&) = delete;
  MapFindings& operator=(const MapFindings&) = delete;

  [[nodiscard]] Category category(std::uint64_t event) const { return categories_[event]; }
  // The findings about an event (its verdict, a state it leads into, a step
  // of it that loses the story), in the order the findings layer gives
  // them, worded for the page: each name's segments isolated.
  [[nodiscard]] std::vector<findings::Finding> of_event(std::uint64_t event) const {
    return worded_.about_event(event);
  }
  // The conditions that can never hold, worded so.
  [[nodiscard]] std::vector<findings::Finding> never_holding() const;
  [[nodiscard]] const explore::Exploration& exploration() const { return exploration_; }
  // The printer the findings are worded with.
  [[nodiscard]] const findings::Names& names() const { return names_; }
  [[nodiscard]] bool with_goals() const { return !exploration_.goals.empty(); }

 private:
  explore::Exploration exploration_;
  findings::Names names_;
  findings::ExplorationFindings worded_;
  std::vector<Category> categories_;
};

}  // namespace plotweave::map
