// Findings as text in the form compilers use, and as SARIF 2.1.0 results: the
// renderers that the lint's and the exploration's reports share.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/sarif_writer.h"
#include "explore/exploration.h"
#include "findings/finding.h"
#include "findings/gates.h"
#include "findings/names.h"
#include "support/output_buffer.h"

namespace plotweave::findings {

// What the renderers need beyond the findings: the story path as given (the
// place of a finding without a file), and for the findings that show a path,
// the exploration's tree and the names of its steps.
struct RenderContext {
  std::string_view story_path;
  const explore::PathTree* paths = nullptr;
  const Names* names = nullptr;
};

// "FILE:LINE:COLUMN" (line and column left out where 0), in display text; the
// story path for a finding without a file.
[[nodiscard]] std::string place_text(const Place& place, std::string_view story_path);

// One finding as text:
//   FILE:LINE: SEVERITY: MESSAGE [CODE]
//     WHY (a line each)
//     hint: HINT
//   FILE:LINE:COLUMN: note: RELATED
//     TITLE:            (the path's steps, or "TITLE: none, at the start")
//       STEP
//     values: A: X, B: Y
void append_text(std::string& out, const Finding& finding, const RenderContext& context);

// The lines of a path as append_text writes them: "  TITLE:" and a step a
// line, or "  TITLE: none, at the start".
void append_path(std::string& out, const FindingPath& path, const RenderContext& context);

// Orders findings by file and then line, keeping the order they came in among
// those of one place (the builders give them in the order the reports want).
void order_by_place(std::vector<Finding>& findings);

// The steps of the path to `node`, each in the report's words, joined by
// kStepSeparator; empty for the start.
[[nodiscard]] std::string path_on_one_line(const explore::PathTree& tree, const Names& names,
                                           explore::PathNode node);

struct SarifOptions {
  diagnostics::SarifTool tool;
  // The kinds the log lists as rules, in this order; every finding written
  // must be of one of them.
  std::span<const Kind> rules;
  // A file's path as bytes relative to the story root (SARIF's base id).
  std::function<std::string(std::string_view file)> relative;
  // Whether a place without a column starts at column 1 (the whole line).
  bool whole_lines = false;
  // The absolute URI of the story root that the relative paths resolve
  // against (SARIF's originalUriBaseIds), when known.
  std::optional<std::string> root_uri = std::nullopt;
  // The kinds that fail the run: their rules' level is error.
  Gates gates = {};
};

// A finding's SARIF message: a sentence with its final stop, the hint in
// parentheses; a state's with its path on one line.
[[nodiscard]] std::string sarif_message(const Finding& finding, const RenderContext& context);

// One SARIF log written as a stream: its rules first, then each finding as a
// result in the order added. The options and the context must outlive it.
class SarifLog {
 public:
  SarifLog(const SarifOptions& options, const RenderContext& context, support::OutputBuffer& out);
  SarifLog(const SarifLog&) = delete;
  SarifLog& operator=(const SarifLog&) = delete;

  // Adds `finding`, which must be of one of the rules' kinds, with the
  // result's properties.
  void add(const Finding& finding, const diagnostics::SarifProperties& properties = {});
  // Closes the log, with the run's properties; nothing may be added after it.
  void finish(const diagnostics::SarifProperties& run_properties = {});

 private:
  const SarifOptions& options_;
  const RenderContext& context_;
  std::vector<std::string> names_;             // the rules' names, camel-cased
  std::vector<diagnostics::SarifRule> rules_;  // which the writer reads
  std::vector<std::size_t> rule_of_;           // by kind
  diagnostics::SarifWriter writer_;
};

// Every finding as a result of one SARIF log, in the order given.
void write_sarif(std::span<const Finding> findings, const SarifOptions& options,
                 const RenderContext& context, support::OutputBuffer& out);

}  // namespace plotweave::findings
