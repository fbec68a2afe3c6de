// Gates for continuous integration: the kinds of finding whose presence
// fails a run (`--fail-on goal-unreachable,dead-end`), with status 3. One
// parser and one rule for every command that takes them (explore, lint, and
// what compares two versions of a story), so that a kind means the same
// wherever it is listed; a finding that fails the run is reported as an error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "findings/catalogue.h"

namespace plotweave::findings {

// The exit status of a run that found what its gates list.
inline constexpr int kGateFailed = 3;

// What `--fail-on` can list: kinds of finding by their code, and every
// finding of a severity.
enum class Gate : std::uint8_t {
  GoalUnreachable,  // a goal can never be reached
  GoalUnknown,      // whether a goal can be reached stayed unknown
  NeverPossible,    // an event can never happen
  DeadEnd,          // play can end where no ending holds
  SoftLock,         // a state from which no goal can be reached
  PointOfNoReturn,  // a step that can lose a goal
  Error,            // any finding reported as an error
  Warning,          // any finding reported as a warning
};

// Every gate, in the order of Gate.
[[nodiscard]] std::span<const Gate> all_gates();
// "goal-unreachable", ..., "error", "warning": as typed.
[[nodiscard]] std::string_view to_string(Gate gate);
[[nodiscard]] std::optional<Gate> find_gate(std::string_view name);
// Why `name` is not a gate, naming them all: `"soft-lok" is not a kind of
// finding (goal-unreachable, goal-unknown, ...)`.
[[nodiscard]] std::string unknown_gate(std::string_view name);

class Gates {
 public:
  void add(Gate gate) { bits_ |= bit(gate); }
  [[nodiscard]] bool empty() const { return bits_ == 0; }
  [[nodiscard]] bool contains(Gate gate) const { return (bits_ & bit(gate)) != 0; }

  // The gates that a finding of `kind`, reported with `severity` (before the
  // gates change it), fails: its kind's and its severity's, when listed.
  [[nodiscard]] std::vector<Gate> failed_by(Kind kind, Severity severity) const;
  [[nodiscard]] bool fails(Kind kind, Severity severity) const {
    return !failed_by(kind, severity).empty();
  }
  // The severity to report such a finding with: an error when it fails the
  // run, its own otherwise.
  [[nodiscard]] Severity severity(Kind kind, Severity severity) const {
    return fails(kind, severity) ? Severity::Error : severity;
  }

 private:
  static std::uint16_t bit(Gate gate) {
    return static_cast<std::uint16_t>(1U << static_cast<unsigned>(gate));
  }
  std::uint16_t bits_ = 0;
};

// Lists as typed, each one or more names separated by commas (white space
// around a name is dropped). Fails with the first name that is not a gate,
// as unknown_gate words it; an empty name is not one.
[[nodiscard]] tl::expected<Gates, std::string> parse_gates(std::span<const std::string> lists);

// A kind found by a run, with the severity it is reported with before the
// gates change it.
struct Found {
  Kind kind;
  Severity severity;
};

// The gates that what was found fails, in the order of Gate, each once.
[[nodiscard]] std::vector<Gate> failed_gates(const Gates& gates, std::span<const Found> found);

// 0 when nothing found fails a gate, kGateFailed otherwise.
[[nodiscard]] int gate_status(const Gates& gates, std::span<const Found> found);

// The line a run that fails its gates writes on standard error (without its
// line feed): "plotweave explore: found what --fail-on lists: soft-lock, warning".
[[nodiscard]] std::string gate_message(std::string_view command, std::span<const Gate> failed);

}  // namespace plotweave::findings
