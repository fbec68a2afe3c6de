// The one way to print what a report names: an event (its segments joined by
// " ▶ ", each in display text, an empty one kept as empty), a condition
// ("aspect: value") and a step of play (its event, and its way when the event
// has several). Goals are resolved through the same printer, so that a goal
// typed as a report prints an event names that event.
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

// Reads names from `story`, which must outlive it.
class Names {
 public:
  explicit Names(const loader::Story& story, Segments segments = Segments::Plain)
      : story_(story), segments_(segments) {}

  void append_event(std::string& out, std::uint64_t event) const;
  [[nodiscard]] std::string event(std::uint64_t event) const;
  void append_condition(std::string& out, const explore::Condition& condition) const;
  [[nodiscard]] std::string condition(const explore::Condition& condition) const;
  // "quay ▶ boats ▶ row out", or "town ▶ tavern ▶ hear a rumour (alternative 2)".
  void append_step(std::string& out, const explore::Step& step) const;
  [[nodiscard]] std::string step(const explore::Step& step) const;

  [[nodiscard]] const loader::Story& story() const { return story_; }

 private:
  const loader::Story& story_;
  Segments segments_;
};

}  // namespace plotweave::findings
