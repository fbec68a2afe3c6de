// Findings from a lint report and from an exploration.
#include "findings/build.h"

#include <fmt/format.h>

#include "findings/names.h"
#include "findings/why.h"
#include "support/display_text.h"

namespace plotweave::findings {
namespace {

std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

Place place_of(const loader::SourceLocation& location) {
  return Place{std::string(location.file), location.line, 0};
}

Finding with_kind(Kind kind) {
  Finding finding;
  finding.kind = kind;
  finding.severity = info(kind).severity;
  return finding;
}

}  // namespace

Finding lint_finding(const lint::Diagnostic& diagnostic) {
  Finding finding = with_kind(diagnostic.code);
  finding.place = Place{diagnostic.place.file, diagnostic.place.line, diagnostic.place.column};
  finding.message = support::display_text(diagnostic.message);
  finding.hint = support::display_text(diagnostic.hint);
  for (const lint::RelatedPlace& related : diagnostic.related) {
    finding.related.push_back(
        RelatedPlace{Place{related.place.file, related.place.line, related.place.column},
                     support::display_text(related.message)});
  }
  return finding;
}

std::vector<Finding> lint_findings(const lint::LintReport& report) {
  std::vector<Finding> findings;
  findings.reserve(report.diagnostics.size());
  for (const lint::Diagnostic& diagnostic : report.diagnostics) {
    findings.push_back(lint_finding(diagnostic));
  }
  return findings;
}

Place state_place(const loader::Story& story, const explore::PathTree& tree,
                  explore::PathNode node) {
  if (node == 0 || node == explore::kNoNode) return {};
  return place_of(story.event_location(tree.step_into(node).event));
}

std::vector<Finding> exploration_findings(const ExplorationInput& input,
                                          const ExplorationFindingOptions& options) {
  const explore::Exploration& ex = input.exploration;
  const explore::PathTree& tree = ex.paths;
  const Names names(input.story, options.segments);
  const WhyNever why(names, input.compact, ex);
  std::vector<Finding> findings;

  for (std::size_t e = 0; e < ex.events.size(); ++e) {
    const explore::EventResult& event = ex.events[e];
    if (event.verdict == explore::Verdict::Reachable && !options.paths) continue;
    const std::string name = names.event(e);
    Finding& finding = findings.emplace_back();
    switch (event.verdict) {
      case explore::Verdict::Never:
        finding = with_kind(Kind::NeverPossible);
        finding.message = fmt::format("\"{}\" can never happen", name);
        finding.why = why.event(e);
        finding.proof = event.proof;
        break;
      case explore::Verdict::Unknown:
        finding = with_kind(Kind::Unknown);
        finding.message =
            fmt::format("whether \"{}\" can happen is unknown: the search stopped first", name);
        break;
      case explore::Verdict::Reachable:
        finding = with_kind(Kind::Path);
        finding.message = fmt::format("\"{}\" is reachable in {}", name,
                                      plural(tree.distance(event.at.node), "step", "steps"));
        finding.path = FindingPath{event.at.node, "path", event.at.shortest};
        break;
    }
    finding.place = place_of(input.story.event_location(e));
    finding.subject.event = e;
  }

  for (const explore::ConditionResult& c : ex.conditions) {
    if (c.verdict == explore::Verdict::Reachable) continue;
    const std::string name = names.condition(c.condition);
    Finding& finding = findings.emplace_back();
    if (c.verdict == explore::Verdict::Never) {
      finding = with_kind(Kind::NeverHolds);
      finding.message = fmt::format("{} can never hold", name);
      finding.why.push_back(
          c.proof == explore::Proof::Fixpoint
              ? why.condition(c.condition)
              : std::string("no reachable state has it (the search is complete)"));
      finding.proof = c.proof;
    } else {
      finding = with_kind(Kind::Unknown);
      finding.message =
          fmt::format("whether {} can hold is unknown: the search stopped first", name);
    }
    finding.place = place_of(input.story.value_location(c.condition.aspect, c.condition.value));
    finding.subject.condition = c.condition;
  }

  const auto states = [&](const explore::StateSummary& summary, Kind kind, std::string_view what) {
    for (std::size_t i = 0; i < summary.examples.size(); ++i) {
      const explore::StateExample& example = summary.examples[i];
      Finding& finding = findings.emplace_back(with_kind(kind));
      finding.place = state_place(input.story, tree, example.node);
      finding.message =
          fmt::format("{} ({} of {}), after {}", what, i + 1, summary.count.to_string(),
                      plural(tree.distance(example.node), "step", "steps"));
      finding.path = FindingPath{example.node, "path", true};
      finding.values = example.values;
      finding.example = Example{i + 1, summary.count};
      if (example.node != 0 && example.node != explore::kNoNode) {
        finding.subject.event = tree.step_into(example.node).event;
      }
    }
  };
  states(ex.stuck, Kind::StuckState, "play gets stuck: no step leads on");
  if (ex.soft_locks) {
    states(*ex.soft_locks, Kind::SoftLock, "the story is lost: no goal can be reached from here");
  }

  for (const explore::NoReturn& point : ex.no_return) {
    Finding& finding = findings.emplace_back(with_kind(Kind::PointOfNoReturn));
    finding.place = place_of(input.story.event_location(point.step.event));
    finding.message =
        fmt::format("taking \"{}\" can lose the story: no goal can be reached after it",
                    names.step(point.step));
    finding.path = FindingPath{point.node, "where it does", true};
    finding.subject.event = point.step.event;
    finding.subject.alternative = point.step.alternative;
    finding.subject.goals = point.loses;
  }
  return findings;
}

}  // namespace plotweave::findings
