// The three forms of a comparison's report: text in the form compilers use
// (a line per change at the new version's place, then a summary line), JSON
// (a small versioned contract) and SARIF 2.1.0 (the new version's places).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diff/compare.h"
#include "explore/explore.h"
#include "findings/finding.h"
#include "support/output_buffer.h"

namespace plotweave::diff {

struct ReportInput {
  const Version& old_version;
  const Version& new_version;
  std::string_view old_path;  // the story paths as given
  std::string_view new_path;
  std::span<const std::string> goals;  // as given
  // By version, the goals explored with, in the order of Version::goals'
  // indexes: where each is placed.
  std::span<const explore::GoalTarget> old_goals;
  std::span<const explore::GoalTarget> new_goals;
  const Comparison& comparison;
  // The kinds that fail the run (--fail-on): the changes that bring one in
  // are reported as errors.
  findings::Gates gates;
  // The absolute URI of the new version's root (SARIF's originalUriBaseIds),
  // when known.
  std::optional<std::string> root_uri;
};

// The version of the JSON contract that write_json writes.
inline constexpr std::uint64_t kJsonVersion = 1;

// Every change as a finding, worded, in the report's order: goals first,
// then what has no file, then by the new version's files and lines, then
// what only the old version has, by its files and lines. For SARIF, the
// places of what only the old version has are left out (they are not below
// the new version's root).
[[nodiscard]] std::vector<findings::Finding> change_findings(const ReportInput& input,
                                                             bool sarif = false);

void write_text(const ReportInput& input, support::OutputBuffer& out);
void write_json(const ReportInput& input, support::OutputBuffer& out);
void write_sarif(const ReportInput& input, support::OutputBuffer& out);

}  // namespace plotweave::diff
