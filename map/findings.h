// What exploring the story found, in the form the map draws it: a verdict and
// the tier that proved it for every event, the shortest paths, the stuck
// states, soft locks and points of no return, and the conditions that never hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "map/story_source.h"

namespace plotweave::map {

enum class Verdict : std::uint8_t { Reachable, Never, Unknown };

// What proved a verdict: the fixpoint over conditions that can ever hold, or
// the exhaustive search of the reachable states (reachable ones always come
// from the search); None for unknown.
enum class Tier : std::uint8_t { None, Fixpoint, Search };

// One step of a path: the event taken and the index of its way.
struct Step {
  EventId event = 0;
  std::size_t alternative = 0;
};

// A condition: the aspect has the value.
struct Condition {
  AspectId aspect = 0;
  ValueId value = 0;
  friend bool operator==(const Condition&, const Condition&) = default;
};

struct AlternativeFinding {
  Verdict verdict = Verdict::Unknown;
  Tier tier = Tier::None;
  // The required conditions that can never hold, when the fixpoint proved it.
  std::vector<Condition> blocked_by;
};

struct EventFinding {
  Verdict verdict = Verdict::Unknown;
  Tier tier = Tier::None;
  std::vector<Step> path;  // a shortest path to a state where it applies; only when reachable
  std::vector<AlternativeFinding> alternatives;  // by way; missing ways are unknown
  // Marks beyond the verdict: the last step of a path into a stuck state or a
  // soft lock, and a step that loses the story (a point of no return).
  bool leads_to_stuck = false;
  bool leads_to_soft_lock = false;
  bool no_return = false;
};

struct ConditionFinding {
  Condition condition;
  Tier tier = Tier::None;
};

struct Findings {
  // Whether an exploration ran at all: without one every verdict is unknown.
  bool explored = false;
  bool searched = false;  // whether the search ran (not the fixpoint alone)
  bool search_complete = false;
  std::vector<EventFinding> events;  // by event id
  std::vector<ConditionFinding> never_holding;
  std::size_t stuck_count = 0;
  std::size_t soft_lock_count = 0;
};

// Findings that know nothing: every event unknown.
[[nodiscard]] Findings unknown_findings(const StorySource& source);

}  // namespace plotweave::map
