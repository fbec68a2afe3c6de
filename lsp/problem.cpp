// Findings as the server's problems.
#include "lsp/problem.h"

#include "findings/catalogue.h"

namespace plotweave::lsp {

Problem problem_of(const findings::Finding& finding) {
  const findings::KindInfo& kind = findings::info(finding.kind);
  Problem problem;
  problem.path = finding.place.file;
  problem.line = finding.place.line;
  problem.column = finding.place.column;
  problem.message = finding.message;
  problem.code = std::string(kind.code);
  for (const std::string& line : finding.why) {
    // Line breaks go only between parts, so neither an empty `why` nor an empty hint leaves a
    // blank line. With why "a", "b" and hint "c" the result is three lines; with the hint alone it
    // is just "c".
    if (!problem.hint.empty()) problem.hint += '\n';
    problem.hint += line;
  }
  if (!finding.hint.empty()) {
    if (!problem.hint.empty()) problem.hint += '\n';
    problem.hint += finding.hint;
  }
  // The two enumerations are matched by name and not cast, since the server's values are the
  // numbers sent to the client. A note becomes Information.
  switch (finding.severity) {
    case findings::Severity::Error:
      problem.severity = Severity::Error;
      break;
    case findings::Severity::Warning:
      problem.severity = Severity::Warning;
      break;
    case findings::Severity::Note:
      problem.severity = Severity::Information;
      break;
  }
  problem.unnecessary = finding.kind == findings::Kind::UnusedAspect;
  // What is about an event or a state stands at the header of its event.
  problem.whole_header = finding.subject.event.has_value() && !finding.subject.condition;
  for (const findings::RelatedPlace& related : finding.related) {
    problem.related.push_back(RelatedProblem{related.place.file, related.place.line,
                                             related.place.column, related.message});
  }
  return problem;
}

}  // namespace plotweave::lsp
