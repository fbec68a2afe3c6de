// The one way to print what a report names: an event (its segments joined by
// " ▶ ", each in display text, an empty one kept as empty), a condition
// ("aspect: value") and a step of play (its event, and its way when the event
// has several, by what decides it). Goals are resolved through the same
// printer, so that a goal typed as a report prints an event names that event.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "explore/exploration.h"
#include "loader/story.h"

namespace plotweave::findings {

// Between the segments of an event's name: " ▶ " (U+25B6). No segment can
// hold it, so a printed name is never ambiguous.
inline constexpr std::string_view kSegmentSeparator = " \xE2\x96\xB6 ";
// Between the steps of a path written on one line (SARIF's messages): " → ".
inline constexpr std::string_view kStepSeparator = " \xE2\x86\x92 ";

// How the segments of an event's name are written: as they are, or each
// between U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL ISOLATE, for
// an output that lays text out in both directions (the map's page), where a
// right-to-left override in a folder's name must not turn the others around.
enum class Segments : std::uint8_t { Plain, Isolated };

// The words of a verdict ("reachable", "never", "unknown"), of what proved a
// never ("fixpoint", "pairs", "search"; empty for none) and of the engine that
// decided ("none", "explicit", "symbolic", "directed"), as every output
// writes them.
[[nodiscard]] std::string_view to_string(explore::Verdict verdict);
[[nodiscard]] std::string_view to_string(explore::Proof proof);
[[nodiscard]] std::string_view to_string(explore::Engine engine);

// Reads names from `story`, which must outlive it.
class Names {
 public:
  explicit Names(const loader::Story& story, Segments segments = Segments::Plain)
      : story_(story), segments_(segments) {}

  void append_event(std::string& out, std::uint64_t event) const;
  [[nodiscard]] std::string event(std::uint64_t event) const;
  void append_condition(std::string& out, const explore::Condition& condition) const;
  [[nodiscard]] std::string condition(const explore::Condition& condition) const;
  // A step as every report writes it: "quay ▶ boats ▶ row out", or for an
  // event of several ways with the way by what decides it, as
  // append_decided_step writes it: "town ▶ tavern ▶ hear a rumour
  // (harbourmaster: awake)".
  void append_step(std::string& out, const explore::Step& step) const;
  [[nodiscard]] std::string step(const explore::Step& step) const;
  // What decides way `alternative` of `event` among the event's ways: the
  // fewest of the conditions it requires that together rule out each other
  // way (each other way requires another value of one of their aspects), in
  // the way's order and joined by " & ": "day: second", "tide: high & boat:
  // moored". Conditions of a value with a name are preferred to a default
  // without one. Where more than three would be needed, the stable
  // "alternative N". Empty for an event of one way.
  void append_way(std::string& out, std::uint64_t event, std::uint32_t alternative) const;
  [[nodiscard]] std::string way(std::uint64_t event, std::uint32_t alternative) const;
  // "find the longboat (day: second)": the event, and for an event of several
  // ways the way by what decides it.
  void append_decided_step(std::string& out, const explore::Step& step) const;
  [[nodiscard]] std::string decided_step(const explore::Step& step) const;

  [[nodiscard]] const loader::Story& story() const { return story_; }

 private:
  const loader::Story& story_;
  Segments segments_;
};

}  // namespace plotweave::findings
