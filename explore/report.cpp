// The reports of an exploration: its findings in compiler form for people
// and as SARIF results (both rendered from the findings layer), and the JSON
// contract.
#include "explore/report.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "diagnostics/json_writer.h"
#include "findings/build.h"
#include "findings/names.h"
#include "findings/render.h"
#include "support/display_text.h"
#include "support/version.h"

namespace plotweave::explore {
namespace {

// The kinds of the SARIF log's rules, in their order.
constexpr std::array kSarifRules = {findings::Kind::NeverPossible, findings::Kind::NeverHolds,
                                    findings::Kind::StuckState, findings::Kind::SoftLock,
                                    findings::Kind::PointOfNoReturn};

std::string_view to_string(Verdict verdict) {
  switch (verdict) {
    case Verdict::Reachable:
      return "reachable";
    case Verdict::Never:
      return "never";
    case Verdict::Unknown:
      return "unknown";
  }
  return {};
}

std::string_view to_string(Proof proof) {
  switch (proof) {
    case Proof::None:
      return "";
    case Proof::Fixpoint:
      return "fixpoint";
    case Proof::Pairs:
      return "pairs";
    case Proof::Search:
      return "search";
  }
  return {};
}

std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}
std::string plural(const support::BigCount& n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n.to_string(), n == support::BigCount(1) ? one : many);
}

std::string summary_line(const ReportInput& in) {
  const SearchStats& search = in.exploration.search;
  std::string out =
      fmt::format("explored {}: {}, {}, {}, {}; ", support::display_text(in.story_path),
                  plural(in.compact.event_count(), "event", "events"),
                  plural(in.compact.alternative_count(), "alternative", "alternatives"),
                  plural(in.compact.aspect_count(), "aspect", "aspects"),
                  plural(in.story.file_count(), "file", "files"));
  if (search.max_states == 0) {
    out += "no states stored (--max-states 0), the fixpoint alone\n";
  } else if (search.complete) {
    out += fmt::format("{} stored, search complete (depth {}, {})\n",
                       plural(search.stored, "state", "states"), search.depth,
                       plural(search.transitions, "transition", "transitions"));
  } else {
    out += fmt::format("{} stored, search stopped at the limit (depth {}, {})\n",
                       plural(search.stored, "state", "states"), search.depth,
                       plural(search.transitions, "transition", "transitions"));
  }
  return out;
}

}  // namespace

std::string_view path_below_root(std::string_view story_path, std::string_view file) {
  if (file == story_path) {
    const std::size_t slash = file.rfind('/');
    return slash == std::string_view::npos ? file : file.substr(slash + 1);
  }
  std::string_view root = story_path;
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (file.size() > root.size() && file.substr(0, root.size()) == root) {
    std::string_view rest = file.substr(root.size());
    if (rest.front() == '/' || root.back() == '/') {
      while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
      return rest;
    }
  }
  return file;
}

void write_text(const ReportInput& input, support::OutputBuffer& out) {
  const Exploration& ex = input.exploration;
  const PathTree& tree = ex.paths;
  const findings::Names names(input.story);
  const findings::RenderContext context{input.story_path, &tree, &names};
  out.append(summary_line(input));

  // Goals first: they have no place of their own.
  std::string text;
  for (const GoalResult& goal : ex.goals) {
    text = "goal \"";
    support::append_display_text(goal.text, text);
    text += "\": ";
    switch (goal.verdict) {
      case Verdict::Reachable:
        text +=
            fmt::format("reachable in {}\n", plural(tree.distance(goal.at.node), "step", "steps"));
        findings::append_path(text, {goal.at.node, "path", goal.at.shortest}, context);
        break;
      case Verdict::Never:
        text += goal.proof == Proof::Fixpoint ? "never reachable: nothing can bring it about\n"
                                              : "never reachable (the search is complete)\n";
        break;
      case Verdict::Unknown:
        text += "unknown: the search stopped at the limit first\n";
        break;
    }
    out.append(text);
  }

  std::vector<findings::Finding> found =
      findings::exploration_findings({input.story, input.compact, ex}, {.paths = input.paths});
  findings::order_by_place(found);
  for (const findings::Finding& finding : found) {
    text.clear();
    findings::append_text(text, finding, context);
    out.append(text);
  }
  // What the findings count, when there are more than the examples show.
  const auto more = [&](const StateSummary& summary, std::string_view what) {
    if (summary.count > support::BigCount(summary.examples.size())) {
      out.append(fmt::format("{} in all ({} shown, the shallowest)\n",
                             plural(summary.count, what, fmt::format("{}s", what)),
                             summary.examples.size()));
    }
  };
  more(ex.stuck, "stuck state");
  if (ex.soft_locks) more(*ex.soft_locks, "soft lock");
}

namespace {

void json_path(diagnostics::JsonWriter& json, const PathTree& tree, PathNode state) {
  json.key("path");
  json.begin_array();
  for (const Step& step : tree.path_to(state)) {
    json.begin_array();
    json.number(step.event);
    json.number(step.alternative);
    json.end_array();
  }
  json.end_array();
}

void json_verdict(diagnostics::JsonWriter& json, const PathTree& tree, Verdict verdict, Proof proof,
                  PathNode state) {
  json.member("verdict", to_string(verdict));
  if (verdict == Verdict::Never) json.member("proof", to_string(proof));
  if (verdict == Verdict::Reachable) json_path(json, tree, state);
}

void json_place(diagnostics::JsonWriter& json, const loader::SourceLocation& place) {
  json.key("file");
  json.display_string(place.file);
  json.member("line", std::uint64_t{place.line});
}

void json_states(diagnostics::JsonWriter& json, std::string_view key, const StateSummary& summary,
                 const PathTree& tree) {
  json.key(key);
  json.begin_object();
  json.member("count", summary.count);
  json.key("examples");
  json.begin_array();
  for (const StateExample& example : summary.examples) {
    json.begin_object();
    json_path(json, tree, example.node);
    json.key("values");
    json.begin_array();
    for (const Condition& c : example.values) {
      json.begin_array();
      json.number(c.aspect);
      json.number(c.value);
      json.end_array();
    }
    json.end_array();
    json.end_object();
  }
  json.end_array();
  json.end_object();
}

}  // namespace

void write_json(const ReportInput& input, support::OutputBuffer& out) {
  const Exploration& ex = input.exploration;
  const PathTree& tree = ex.paths;
  const loader::Story& story = input.story;
  diagnostics::JsonWriter json(out);
  json.begin_object();
  json.member("format", std::string_view("plotweave-explore"));
  json.member("version", kJsonVersion);
  json.key("search");
  json.begin_object();
  json.member("complete", ex.search.complete);
  json.member("states", ex.search.stored);
  json.member("transitions", ex.search.transitions);
  json.member("depth", ex.search.depth);
  json.member("max_states", ex.search.max_states);
  json.end_object();

  json.key("aspects");
  json.begin_array();
  for (std::size_t a = 0; a < story.aspect_count(); ++a) {
    json.begin_object();
    json.key("name");
    json.display_string(story.aspect_name(a));
    json.key("values");
    json.begin_array();
    for (std::size_t v = 0; v < story.value_count(a); ++v) {
      json.display_string(story.value_name(a, v));
    }
    json.end_array();
    json_place(json, story.aspect_location(a));
    json.end_object();
  }
  json.end_array();

  json.key("events");
  json.begin_array();
  for (std::size_t e = 0; e < ex.events.size(); ++e) {
    const EventResult& event = ex.events[e];
    json.begin_object();
    json.key("name");
    json.begin_array();
    for (const std::string_view segment : story.event_name(e)) json.display_string(segment);
    json.end_array();
    json_place(json, story.event_location(e));
    json_verdict(json, tree, event.verdict, event.proof, event.at.node);
    json.key("alternatives");
    json.begin_array();
    for (const AlternativeResult& alt : event.alternatives) {
      json.begin_object();
      json_verdict(json, tree, alt.verdict, alt.proof, alt.at.node);
      if (alt.proof == Proof::Fixpoint) {
        json.key("blocked_by");
        json.begin_array();
        for (const Condition& c : alt.blocked_by) {
          json.begin_array();
          json.number(c.aspect);
          json.number(c.value);
          json.end_array();
        }
        json.end_array();
      }
      if (alt.states) json.member("states", *alt.states);
      json.end_object();
    }
    json.end_array();
    json.end_object();
  }
  json.end_array();

  json.key("conditions");
  json.begin_array();
  for (const ConditionResult& c : ex.conditions) {
    json.begin_object();
    json.member("aspect", c.condition.aspect);
    json.member("value", c.condition.value);
    json_place(json, story.value_location(c.condition.aspect, c.condition.value));
    json_verdict(json, tree, c.verdict, c.proof, c.at.node);
    json.end_object();
  }
  json.end_array();

  json_states(json, "stuck", ex.stuck, tree);
  if (!ex.goals.empty()) {
    json.key("goals");
    json.begin_array();
    for (const GoalResult& goal : ex.goals) {
      json.begin_object();
      json.member("text", goal.text);
      json_verdict(json, tree, goal.verdict, goal.proof, goal.at.node);
      json.end_object();
    }
    json.end_array();
    if (ex.soft_locks) {
      json_states(json, "soft_locks", *ex.soft_locks, tree);
      json.key("no_return");
      json.begin_array();
      for (const NoReturn& point : ex.no_return) {
        json.begin_object();
        json.key("step");
        json.begin_array();
        json.number(point.step.event);
        json.number(point.step.alternative);
        json.end_array();
        json_path(json, tree, point.node);
        json.end_object();
      }
      json.end_array();
    }
  }
  json.end_object();
  json.newline();
}

void write_sarif(const ReportInput& input, support::OutputBuffer& out) {
  const findings::Names names(input.story);
  const findings::RenderContext context{input.story_path, &input.exploration.paths, &names};
  std::vector<findings::Finding> found =
      findings::exploration_findings({input.story, input.compact, input.exploration});
  std::erase_if(found, [](const findings::Finding& finding) {
    return std::find(kSarifRules.begin(), kSarifRules.end(), finding.kind) == kSarifRules.end();
  });
  const std::string_view story_path = input.story_path;
  const findings::SarifOptions options{{"plotweave", support::kVersion, ""},
                                       kSarifRules,
                                       [story_path](std::string_view file) {
                                         return std::string(path_below_root(story_path, file));
                                       },
                                       true};
  findings::write_sarif(found, options, context, out);
}

}  // namespace plotweave::explore
