// The gates of --fail-on: their names, their parser and their rule.
#include "findings/gates.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "support/display_text.h"
#include "syntax/white_space.h"

namespace plotweave::findings {
namespace {

// Turns the names listed after --fail-on into a set of gates and measures findings against it.
// parse_gates splits the lists and looks each name up with find_gate; Gates::failed_by then holds
// the one rule, which failed_gates, gate_status and Gates::fails go through. This array drives the
// lookup, the list of names in error messages and the rule itself, so a gate left out of it could
// neither be typed nor fail a run.
constexpr std::array kGates{Gate::GoalUnreachable, Gate::GoalUnknown, Gate::NeverPossible,
                            Gate::DeadEnd,         Gate::SoftLock,    Gate::PointOfNoReturn,
                            Gate::Error,           Gate::Warning};

// The kind a gate lists, for the gates that list one.
std::optional<Kind> kind_of(Gate gate) {
  switch (gate) {
    case Gate::GoalUnreachable:
      return Kind::GoalUnreachable;
    case Gate::GoalUnknown:
      return Kind::GoalUnknown;
    case Gate::NeverPossible:
      return Kind::NeverPossible;
    case Gate::DeadEnd:
      return Kind::DeadEnd;
    case Gate::SoftLock:
      return Kind::SoftLock;
    case Gate::PointOfNoReturn:
      return Kind::PointOfNoReturn;
    // These two go by severity. The empty result tells failed_by to compare severities and
    // to_string to use a fixed word.
    case Gate::Error:
    case Gate::Warning:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::span<const Gate> all_gates() { return kGates; }

std::string_view to_string(Gate gate) {
  // The name comes from the catalogue, so what is typed for a gate is the code its findings are
  // printed with.
  if (const auto kind = kind_of(gate)) return info(*kind).code;
  return gate == Gate::Error ? "error" : "warning";
}

std::optional<Gate> find_gate(std::string_view name) {
  for (const Gate gate : kGates) {
    // An exact match, case included; parse_gates trims the name first.
    if (to_string(gate) == name) return gate;
  }
  return std::nullopt;
}

std::string unknown_gate(std::string_view name) {
  std::string known;
  for (const Gate gate : kGates) {
    if (!known.empty()) known += ", ";
    known += to_string(gate);
  }
  if (name.empty()) return fmt::format("an empty kind of finding (the kinds: {})", known);
  return fmt::format("\"{}\" is not a kind of finding ({})", support::display_text(name), known);
}

// A finding can fail two gates: a never-possible warning fails both NeverPossible and Warning when
// both are listed.
std::vector<Gate> Gates::failed_by(Kind kind, Severity severity) const {
  std::vector<Gate> failed;
  for (const Gate gate : kGates) {
    if (!contains(gate)) continue;
    const auto listed = kind_of(gate);
    const bool fails = listed ? *listed == kind
                              : (gate == Gate::Error && severity == Severity::Error) ||
                                    (gate == Gate::Warning && severity == Severity::Warning);
    if (fails) failed.push_back(gate);
  }
  return failed;
}

tl::expected<Gates, std::string> parse_gates(std::span<const std::string> lists) {
  Gates gates;
  for (const std::string& list : lists) {
    std::string_view rest = list;
    // Runs at least once and again after each comma, so an empty list, or the end of "soft-lock,",
    // yields an empty name and is refused.
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view name = syntax::trim(rest.substr(0, comma));
      const auto gate = find_gate(name);
      if (!gate) return tl::unexpected(unknown_gate(name));
      gates.add(*gate);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return gates;
}

std::vector<Gate> failed_gates(const Gates& gates, std::span<const Found> found) {
  std::vector<Gate> failed;
  for (const Found& each : found) {
    for (const Gate gate : gates.failed_by(each.kind, each.severity)) {
      // Several findings may fail the same gate, which is kept once.
      if (std::find(failed.begin(), failed.end(), gate) == failed.end()) failed.push_back(gate);
    }
  }
  // Until here the order is that of the findings; sorting by enum value makes it that of Gate.
  std::sort(failed.begin(), failed.end());
  return failed;
}

int gate_status(const Gates& gates, std::span<const Found> found) {
  for (const Found& each : found) {
    // The first finding that fails settles the status.
    if (gates.fails(each.kind, each.severity)) return kGateFailed;
  }
  return 0;
}

std::string gate_message(std::string_view command, std::span<const Gate> failed) {
  std::string out = fmt::format("plotweave {}: found what --fail-on lists:", command);
  for (std::size_t i = 0; i < failed.size(); ++i) {
    out += i == 0 ? " " : ", ";
    out += to_string(failed[i]);
  }
  return out;
}

}  // namespace plotweave::findings
