// Why something can never happen, in the one text every output gives: for a
// condition, what brings it about (nothing, or only events that can never
// happen themselves); for an event, what blocks each of its ways; for a goal,
// what it needs. One level deep, so that the author follows the chain one
// finding at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "explore/compact_story.h"
#include "explore/exploration.h"
#include "explore/explore.h"
#include "findings/names.h"

namespace plotweave::findings {

class WhyNever {
 public:
  // Gathers, in one pass over the story, the events that bring about each
  // condition that a way is blocked by or that can never hold. Reads all
  // three, which must outlive it.
  WhyNever(const Names& names, const explore::CompactStory& compact,
           const explore::Exploration& exploration);

  // "nothing brings it about", "only "a ▶ b" brings it about, and it can
  // never happen itself".
  [[nodiscard]] std::string condition(const explore::Condition& condition) const;
  // The same as a relative clause after the condition's name: "which nothing
  // brings about", "which only "a ▶ b" brings about, and it can never happen
  // itself".
  [[nodiscard]] std::string which(const explore::Condition& condition) const;
  // A line per blocked condition of each way of an event that can never
  // happen ("it needs weather: storm, which nothing brings about",
  // "alternative 2 needs ..."), "it has no alternatives", or what the pairs or
  // the search proved. An exploration without results per way gets its
  // blocked conditions from the conditions the fixpoint proved never.
  [[nodiscard]] std::vector<std::string> event(std::uint64_t event) const;
  // Why a goal can never be reached, as `target` resolved it (or from its
  // blocked conditions alone, without): for a goal of one condition, that
  // condition's why ("nothing brings it about"); of one event, the event's;
  // otherwise a line per part that can never hold ("it needs a: x, which
  // nothing brings about", "it needs "e", which can never happen"); or what
  // the pairs or the search proved.
  [[nodiscard]] std::vector<std::string> goal(const explore::GoalResult& goal,
                                              const explore::GoalTarget* target) const;
  // The same for one way of an event (subject "it").
  [[nodiscard]] std::vector<std::string> alternative(std::uint64_t event,
                                                     std::uint32_t alternative) const;

 private:
  void way_lines(std::vector<std::string>& out, std::string_view subject,
                 const explore::AlternativeResult& way) const;
  [[nodiscard]] explore::AlternativeResult derived_way(std::uint32_t alternative) const;
  [[nodiscard]] std::string bringers(const explore::Condition& condition, bool relative) const;

  const Names& names_;
  const explore::CompactStory& compact_;
  const explore::Exploration& exploration_;
  std::vector<std::uint64_t> condition_starts_;
  // By condition index, for the conditions that need an explanation: the
  // events with a way that brings it about, named once as the why names them
  // ("a ▶ b", "c" and "d"; empty when nothing does), and whether they are
  // several.
  std::vector<std::string> bringers_;
  std::vector<bool> several_;
};

}  // namespace plotweave::findings
