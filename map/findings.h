// What exploring the story found, in the form the map draws it: a verdict and
// the tier that proved it for every event, the shortest paths, the stuck
// states, soft locks and points of no return, and the conditions that never hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// What colours an event, a few bytes of it: its verdict and the tier that
// proved it, and the marks beyond the verdict (the last step of a path into
// a stuck state or a soft lock, and a step that loses the story).
struct EventFinding {
  Verdict verdict = Verdict::Unknown;
  Tier tier = Tier::None;
  bool leads_to_stuck = false;
  bool leads_to_soft_lock = false;
  bool no_return = false;
};

// A way of an event that loses the story, and a shortest path to a state
// where taking it does.
struct LosingWay {
  std::size_t alternative = 0;
  std::vector<Step> path;
};

// What a click on an event shows beyond its colour, asked for only for the
// events the page describes.
struct EventDetail {
  std::vector<Step> path;  // a shortest path to a state where it applies; only when reachable
  std::vector<AlternativeFinding> alternatives;  // by way; missing ways are unknown
  std::vector<LosingWay> losing;  // its points of no return, by way
  // When it is the last step into a soft lock, a shortest path into one
  // (the event itself its last step).
  std::vector<Step> soft_lock_path;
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
  bool with_goals = false;  // whether goals were given, so that soft locks could be found
  std::vector<EventFinding> events;  // by event id
  std::vector<ConditionFinding> never_holding;
  std::size_t stuck_count = 0;
  std::size_t soft_lock_count = 0;
  std::size_t no_return_count = 0;
  // The details of one event; when not set, nothing beyond the colour is known.
  std::function<EventDetail(EventId)> detail;

  [[nodiscard]] EventDetail detail_of(EventId event) const {
    return detail ? detail(event) : EventDetail{};
  }
};

// Findings that know nothing: every event unknown.
[[nodiscard]] Findings unknown_findings(const StorySource& source);

}  // namespace plotweave::map
