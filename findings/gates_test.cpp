// The gates of --fail-on: what each name lists, which findings fail it, and
// what a failing run says.
#include "findings/gates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plotweave::findings {
namespace {

// Checks the gates from the typed list to the line a failing run prints. The first test parses
// lists and compares the resulting set with each gate there is, then checks the exact wording of
// refusals: a misspelt name, the empty name after a trailing comma, and never-holds, which is
// refused although findings have a kind NeverHolds. The second builds sets by hand and follows
// findings through fails, severity, gate_status and failed_gates, which must agree with each
// other.
TEST(Gates, ListsAreParsedByNameAndAWrongNameIsNamedWithEveryKind) {
  const std::vector<std::string> lists = {"soft-lock, dead-end", "warning"};
  const auto gates = parse_gates(lists);
  ASSERT_TRUE(gates.has_value());
  for (const Gate gate : all_gates()) {
    const bool listed = gate == Gate::SoftLock || gate == Gate::DeadEnd || gate == Gate::Warning;
    EXPECT_EQ(gates->contains(gate), listed) << to_string(gate);
    EXPECT_EQ(find_gate(to_string(gate)), gate);
  }
  const std::string kinds =
      "goal-unreachable, goal-unknown, never-possible, dead-end, soft-lock, point-of-no-return, "
      "error, warning";
  for (const auto& [typed, message] : std::vector<std::pair<std::string, std::string>>{
           {"soft-lok", "\"soft-lok\" is not a kind of finding (" + kinds + ")"},
           {"soft-lock,", "an empty kind of finding (the kinds: " + kinds + ")"},
           {"never-holds", "\"never-holds\" is not a kind of finding (" + kinds + ")"},
       }) {
    const std::vector<std::string> one = {typed};
    const auto refused = parse_gates(one);
    ASSERT_FALSE(refused.has_value()) << typed;
    EXPECT_EQ(refused.error(), message);
  }
}

TEST(Gates, AFindingFailsTheGateOfItsKindOrOfItsSeverity) {
  Gates kinds;
  kinds.add(Gate::GoalUnreachable);
  kinds.add(Gate::PointOfNoReturn);
  Gates warnings;
  warnings.add(Gate::Warning);
  Gates errors;
  errors.add(Gate::Error);
  // Holds the set by reference. The temporary Gates{} in the last row is bound inside the braces,
  // so it lives as long as the array.
  struct Case {
    const Gates& gates;
    Kind kind;
    Severity severity;
    bool fails;
  };
  // The rows that do not fail matter as much: the warning gate ignores errors, the error gate
  // ignores warnings, and an empty set fails nothing.
  const Case cases[] = {
      {kinds, Kind::GoalUnreachable, Severity::Warning, true},
      {kinds, Kind::PointOfNoReturn, Severity::Warning, true},
      {kinds, Kind::GoalUnknown, Severity::Note, false},
      {kinds, Kind::NeverPossible, Severity::Warning, false},
      {warnings, Kind::NeverHolds, Severity::Warning, true},
      {warnings, Kind::SimilarName, Severity::Warning, true},
      {warnings, Kind::ExpressionFailed, Severity::Error, false},
      {warnings, Kind::SoftLock, Severity::Note, false},
      {errors, Kind::ExpressionFailed, Severity::Error, true},
      {errors, Kind::SimilarName, Severity::Warning, false},
      {Gates{}, Kind::ExpressionFailed, Severity::Error, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.gates.fails(c.kind, c.severity), c.fails) << info(c.kind).code;
    EXPECT_EQ(c.gates.severity(c.kind, c.severity), c.fails ? Severity::Error : c.severity);
    // The harmless path note comes first, so the status must look beyond the first finding.
    const std::vector<Found> found = {{Kind::Path, Severity::Note}, {c.kind, c.severity}};
    EXPECT_EQ(gate_status(c.gates, found), c.fails ? kGateFailed : 0);
  }
  Gates both = kinds;
  both.add(Gate::Warning);
  const std::vector<Found> found = {{Kind::PointOfNoReturn, Severity::Warning},
                                    {Kind::NeverPossible, Severity::Warning},
                                    {Kind::GoalReachable, Severity::Note}};
  const std::vector<Gate> failed = failed_gates(both, found);
  // The first finding fails both gates and the second fails Warning again, yet Warning appears
  // once; the note fails neither.
  EXPECT_EQ(failed, (std::vector<Gate>{Gate::PointOfNoReturn, Gate::Warning}));
  EXPECT_EQ(gate_message("explore", failed),
            "plotweave explore: found what --fail-on lists: point-of-no-return, warning");
}

}  // namespace
}  // namespace plotweave::findings
