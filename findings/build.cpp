// Findings from a lint report and from an exploration.
#include "findings/build.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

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

namespace {

// What the message of a state example begins with.
std::string_view state_words(Kind kind) {
  return kind == Kind::SoftLock ? "the story is lost: no goal can be reached from here"
                                : "play gets stuck: no step leads on";
}

}  // namespace

ExplorationFindings::ExplorationFindings(const ExplorationInput& input,
                                         const ExplorationFindingOptions& options)
    : input_(input), options_(options), names_(input.story, options.segments) {
  if (options.worded) why_.emplace(names_, input.compact, input.exploration);
  const explore::Exploration& ex = input.exploration;
  const explore::PathTree& tree = ex.paths;
  std::size_t what = 0;
  const auto add_states = [&](const explore::StateSummary& summary) {
    for (const explore::StateExample& example : summary.examples) {
      if (example.node != 0 && example.node != explore::kNoNode) {
        by_event_.emplace_back(tree.step_into(example.node).event, what);
      }
      ++what;
    }
  };
  add_states(ex.stuck);
  if (ex.soft_locks) add_states(*ex.soft_locks);
  for (const explore::NoReturn& point : ex.no_return) {
    by_event_.emplace_back(point.step.event, what++);
  }
  std::stable_sort(by_event_.begin(), by_event_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::optional<Finding> ExplorationFindings::event_finding(std::uint64_t e) const {
  const explore::Exploration& ex = input_.exploration;
  const explore::EventResult& event = ex.events[e];
  if (event.verdict == explore::Verdict::Reachable && !options_.paths) return std::nullopt;
  const bool worded = options_.worded;
  const std::string name = worded ? names_.event(e) : std::string();
  Finding finding;
  switch (event.verdict) {
    case explore::Verdict::Never:
      finding = with_kind(Kind::NeverPossible);
      if (worded) {
        finding.message = fmt::format("\"{}\" can never happen", name);
        finding.why = why_->event(e);
      }
      finding.proof = event.proof;
      break;
    case explore::Verdict::Unknown:
      finding = with_kind(Kind::Unknown);
      if (worded) {
        finding.message =
            fmt::format("whether \"{}\" can happen is unknown: the search stopped first", name);
      }
      break;
    case explore::Verdict::Reachable:
      finding = with_kind(Kind::Path);
      if (worded) {
        finding.message = fmt::format("\"{}\" is reachable in {}", name,
                                      plural(ex.paths.distance(event.at.node), "step", "steps"));
      }
      finding.path = FindingPath{event.at.node, "path", event.at.shortest};
      break;
  }
  finding.place = place_of(input_.story.event_location(e));
  finding.subject.event = e;
  return finding;
}

std::optional<Finding> ExplorationFindings::condition_finding(
    const explore::ConditionResult& c) const {
  if (c.verdict == explore::Verdict::Reachable) return std::nullopt;
  const bool worded = options_.worded;
  const std::string name = worded ? names_.condition(c.condition) : std::string();
  Finding finding;
  if (c.verdict == explore::Verdict::Never) {
    finding = with_kind(Kind::NeverHolds);
    if (worded) {
      finding.message = fmt::format("{} can never hold", name);
      finding.why.push_back(
          c.proof == explore::Proof::Fixpoint
              ? why_->condition(c.condition)
              : std::string("no reachable state has it (the search is complete)"));
    }
    finding.proof = c.proof;
  } else {
    finding = with_kind(Kind::Unknown);
    if (worded) {
      finding.message =
          fmt::format("whether {} can hold is unknown: the search stopped first", name);
    }
  }
  finding.place = place_of(input_.story.value_location(c.condition.aspect, c.condition.value));
  finding.subject.condition = c.condition;
  return finding;
}

Finding ExplorationFindings::state_finding(const explore::StateSummary& summary, std::size_t i,
                                           Kind kind) const {
  const explore::PathTree& tree = input_.exploration.paths;
  const explore::StateExample& example = summary.examples[i];
  Finding finding = with_kind(kind);
  finding.place = state_place(input_.story, tree, example.node);
  if (options_.worded) {
    finding.message =
        fmt::format("{} ({} of {}), after {}", state_words(kind), i + 1, summary.count.to_string(),
                    plural(tree.distance(example.node), "step", "steps"));
  }
  finding.path = FindingPath{example.node, "path", true};
  finding.values = example.values;
  finding.example = Example{i + 1, summary.count};
  if (example.node != 0 && example.node != explore::kNoNode) {
    finding.subject.event = tree.step_into(example.node).event;
  }
  return finding;
}

Finding ExplorationFindings::no_return_finding(const explore::NoReturn& point) const {
  Finding finding = with_kind(Kind::PointOfNoReturn);
  finding.place = place_of(input_.story.event_location(point.step.event));
  if (options_.worded) {
    finding.message =
        fmt::format("taking \"{}\" can lose the story: no goal can be reached after it",
                    names_.step(point.step));
  }
  finding.path = FindingPath{point.node, "where it does", true};
  finding.subject.event = point.step.event;
  finding.subject.alternative = point.step.alternative;
  finding.subject.goals = point.loses;
  return finding;
}

std::vector<Finding> ExplorationFindings::all() const {
  const explore::Exploration& ex = input_.exploration;
  std::vector<Finding> findings;
  for (std::size_t e = 0; e < ex.events.size(); ++e) {
    if (auto finding = event_finding(e)) findings.push_back(std::move(*finding));
  }
  std::vector<Finding> conditions = about_conditions();
  std::move(conditions.begin(), conditions.end(), std::back_inserter(findings));
  for (std::size_t i = 0; i < ex.stuck.examples.size(); ++i) {
    findings.push_back(state_finding(ex.stuck, i, Kind::StuckState));
  }
  if (ex.soft_locks) {
    for (std::size_t i = 0; i < ex.soft_locks->examples.size(); ++i) {
      findings.push_back(state_finding(*ex.soft_locks, i, Kind::SoftLock));
    }
  }
  for (const explore::NoReturn& point : ex.no_return) findings.push_back(no_return_finding(point));
  return findings;
}

std::vector<Finding> ExplorationFindings::about_event(std::uint64_t event) const {
  const explore::Exploration& ex = input_.exploration;
  std::vector<Finding> findings;
  if (auto finding = event_finding(event)) findings.push_back(std::move(*finding));
  const std::size_t stuck = ex.stuck.examples.size();
  const std::size_t soft = ex.soft_locks ? ex.soft_locks->examples.size() : 0;
  auto at = std::lower_bound(by_event_.begin(), by_event_.end(), event,
                             [](const auto& entry, std::uint64_t e) { return entry.first < e; });
  for (; at != by_event_.end() && at->first == event; ++at) {
    const std::size_t what = at->second;
    if (what < stuck) {
      findings.push_back(state_finding(ex.stuck, what, Kind::StuckState));
    } else if (what < stuck + soft) {
      findings.push_back(state_finding(*ex.soft_locks, what - stuck, Kind::SoftLock));
    } else {
      findings.push_back(no_return_finding(ex.no_return[what - stuck - soft]));
    }
  }
  return findings;
}

std::vector<Finding> ExplorationFindings::about_conditions() const {
  std::vector<Finding> findings;
  for (const explore::ConditionResult& c : input_.exploration.conditions) {
    if (auto finding = condition_finding(c)) findings.push_back(std::move(*finding));
  }
  return findings;
}

std::vector<Finding> exploration_findings(const ExplorationInput& input,
                                          const ExplorationFindingOptions& options) {
  return ExplorationFindings(input, options).all();
}

}  // namespace plotweave::findings
