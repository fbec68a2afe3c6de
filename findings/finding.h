// A finding as data, before it is text: what kind it is, where, what it says
// and why, and which part of the story it is about. The lint's diagnostics
// and an exploration's results are turned into findings (build.h); every
// output renders findings (render.h, and the server's diagnostics and the
// map's panel), so that a finding reads the same everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "explore/exploration.h"
#include "findings/catalogue.h"
#include "findings/place.h"
#include "support/big_count.h"

namespace plotweave::findings {

// The path that shows a finding: where it ends in the exploration's path
// tree, the title the text puts above its steps ("path", "where it does"),
// and whether it is known to be a shortest one.
struct FindingPath {
  explore::PathNode node = explore::kNoNode;
  std::string_view title;  // a literal
  bool shortest = true;
};

// One of several examples of a kind: the stuck state `index` of `count`.
struct Example {
  std::uint64_t index = 1;  // from 1
  support::BigCount count;
};

// What the finding is about, by the model's ids, so that the map's colours and
// the server's lenses find the findings of an event, a way, a condition or a
// goal. Empty for what is about the text alone (the lint's findings).
struct Subject {
  // The event; for a way, its event; for a state, the event of the last step
  // of its path (none for the start).
  std::optional<std::uint64_t> event;
  // The way of `event` by its index: a way that can never happen, the step of
  // a point of no return.
  std::optional<std::uint32_t> alternative;
  std::optional<explore::Condition> condition;
  // The goals it concerns by their index among those given (the goals a
  // point of no return loses).
  std::vector<std::uint32_t> goals;
  friend bool operator==(const Subject&, const Subject&) = default;
};

struct Finding {
  Kind kind = Kind::Unknown;
  Severity severity = Severity::Note;  // the kind's, unless the command's options change it
  Place place;
  // One sentence without its final stop, in display text: names and values
  // as the report prints them (names.h).
  std::string message;
  // Why it is so, a line each (display text): what blocks each way of an
  // event that can never happen, what brings a condition about.
  std::vector<std::string> why;
  std::string hint;  // what to do, display text; may be empty
  std::vector<RelatedPlace> related;
  std::optional<FindingPath> path;
  // The non-default values of the state it shows, in aspect id order.
  std::optional<std::vector<explore::Condition>> values;
  std::optional<Example> example;
  // For what can never be: what proved it.
  explore::Proof proof = explore::Proof::None;
  Subject subject;
};

}  // namespace plotweave::findings
