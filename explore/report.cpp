// The reports of an exploration: findings placed in compiler form for people,
// the JSON contract, and SARIF.
#include "explore/report.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/json_writer.h"
#include "diagnostics/sarif_writer.h"
#include "support/display_text.h"
#include "support/version.h"

namespace plotweave::explore {
namespace {

// The text first, as everything else in this file appends.
void append_display_text(std::string& out, std::string_view bytes) {
  support::append_display_text(bytes, out);
}

// The kinds of findings, in the order of the SARIF rules.
enum class Kind : std::uint8_t { NeverPossible, NeverHolds, StuckState, SoftLock, NoReturn };

constexpr std::array kRules = {
    diagnostics::SarifRule{"never-possible", "NeverPossible", "An event can never happen.",
                           "No path of play from the start leads to a state in which one of the "
                           "event's alternatives applies.",
                           diagnostics::SarifLevel::Warning},
    diagnostics::SarifRule{"never-holds", "NeverHolds", "A condition can never hold.",
                           "No reachable state gives the aspect this value.",
                           diagnostics::SarifLevel::Warning},
    diagnostics::SarifRule{"stuck-state", "StuckState", "Play can get stuck.",
                           "A reachable state from which no step leads to another state.",
                           diagnostics::SarifLevel::Note},
    diagnostics::SarifRule{"soft-lock", "SoftLock", "The story can be lost.",
                           "A reachable state from which no goal can be reached any more.",
                           diagnostics::SarifLevel::Note},
    diagnostics::SarifRule{"point-of-no-return", "PointOfNoReturn", "A step can lose the story.",
                           "Taken where a goal can still be reached, the step leads into a "
                           "state from which none can.",
                           diagnostics::SarifLevel::Warning},
};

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

// Names as the report shows them.
class Names {
 public:
  explicit Names(const loader::Story& story) : story_(story) {}

  void event(std::string& out, std::uint64_t event) const {
    bool first = true;
    for (const std::string_view segment : story_.event_name(event)) {
      if (!first) out += " \xE2\x96\xB6 ";
      first = false;
      append_display_text(out, segment);
    }
  }
  [[nodiscard]] std::string event(std::uint64_t event) const {
    std::string out;
    this->event(out, event);
    return out;
  }
  void condition(std::string& out, const Condition& c) const {
    append_display_text(out, story_.aspect_name(c.aspect));
    out += ": ";
    append_display_text(out, story_.value_name(c.aspect, c.value));
  }
  [[nodiscard]] std::string condition(const Condition& c) const {
    std::string out;
    condition(out, c);
    return out;
  }
  // A step in the author's words; the alternative is named when the event has several.
  void step(std::string& out, const Step& step, const CompactStory& compact) const {
    event(out, step.event);
    if (compact.event_starts[step.event + 1] - compact.event_starts[step.event] > 1) {
      out += fmt::format(" (alternative {})", step.alternative + 1);
    }
  }

 private:
  const loader::Story& story_;
};

// One finding of the text report: its place, then its lines.
struct Finding {
  std::string_view file;
  std::uint64_t line = 0;
  std::uint32_t kind = 0;
  std::uint64_t order = 0;
  std::string text;
};

std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}
std::string plural(const support::BigCount& n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n.to_string(), n == support::BigCount(1) ? one : many);
}

// Why a condition can never hold, one level deep: what brings it about.
class Bringers {
 public:
  // The events that have an alternative bringing about each condition of
  // `wanted` (conditions by index), gathered in one pass over the story.
  Bringers(const CompactStory& compact, const std::vector<std::uint64_t>& condition_starts,
           const std::vector<bool>& wanted)
      : starts_(condition_starts), events_(wanted.size()) {
    for (std::size_t e = 0; e < compact.event_count(); ++e) {
      for (std::uint32_t alt = compact.event_starts[e]; alt < compact.event_starts[e + 1]; ++alt) {
        for (const CompactEntry& entry : compact.entries_of(alt)) {
          if (entry.from == entry.to) continue;
          const std::uint64_t c = starts_[entry.aspect] + entry.to;
          if (!wanted[c]) continue;
          auto& list = events_[c];
          if (list.empty() || list.back() != e) list.push_back(e);
        }
      }
    }
  }
  [[nodiscard]] const std::vector<std::uint64_t>& of(const Condition& c) const {
    return events_[starts_[c.aspect] + c.value];
  }

 private:
  const std::vector<std::uint64_t>& starts_;
  std::vector<std::vector<std::uint64_t>> events_;
};

// `relative`: "which nothing brings about"; otherwise "nothing brings it about".
std::string why_never(const Names& names, const Bringers& bringers, const Condition& c,
                      bool relative) {
  const std::vector<std::uint64_t>& events = bringers.of(c);
  if (events.empty()) return relative ? "which nothing brings about" : "nothing brings it about";
  std::string out = relative ? "which only " : "only ";
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i > 0) out += i + 1 == events.size() ? " and " : ", ";
    out += '"';
    names.event(out, events[i]);
    out += '"';
  }
  const bool one = events.size() == 1;
  out += one ? " brings" : " bring";
  out += relative ? " about" : " it about";
  out += one ? ", and it can never happen itself" : ", and they can never happen themselves";
  return out;
}

// Everything the three reports share: the story's sizes, the conditions that
// need an explanation, the places.
class Report {
 public:
  explicit Report(const ReportInput& input)
      : in_(input),
        names_(input.story),
        condition_starts_(input.compact.condition_starts()),
        bringers_(input.compact, condition_starts_, blocked_conditions()) {}

  const ReportInput& in() const { return in_; }
  const Names& names() const { return names_; }
  const Bringers& bringers() const { return bringers_; }
  const std::vector<std::uint64_t>& condition_starts() const { return condition_starts_; }

  [[nodiscard]] loader::SourceLocation event_place(std::uint64_t event) const {
    return in_.story.event_location(event);
  }
  [[nodiscard]] loader::SourceLocation condition_place(const Condition& c) const {
    return in_.story.value_location(c.aspect, c.value);
  }
  // The place of a state: the header of the last event of its path.
  [[nodiscard]] std::optional<loader::SourceLocation> state_place(PathNode state) const {
    const Path path = in_.exploration.paths.path_to(state);
    if (path.empty()) return std::nullopt;
    return event_place(path.back().event);
  }

  void path_lines(std::string& out, PathNode state, std::string_view title) const {
    const Path path = in_.exploration.paths.path_to(state);
    if (path.empty()) {
      out += fmt::format("  {}: none, at the start\n", title);
      return;
    }
    out += fmt::format("  {}:\n", title);
    for (const Step& step : path) {
      out += "    ";
      names_.step(out, step, in_.compact);
      out += '\n';
    }
  }
  void values_line(std::string& out, const std::vector<Condition>& values) const {
    out += "  values:";
    if (values.empty()) out += " every aspect at its default";
    for (std::size_t i = 0; i < values.size(); ++i) {
      out += i == 0 ? " " : ", ";
      names_.condition(out, values[i]);
    }
    out += '\n';
  }

 private:
  // Every condition some alternative is blocked by, or that can never hold.
  std::vector<bool> blocked_conditions() const {
    std::vector<bool> wanted(condition_starts_.back(), false);
    for (const EventResult& event : in_.exploration.events) {
      for (const AlternativeResult& alt : event.alternatives) {
        for (const Condition& c : alt.blocked_by)
          wanted[condition_starts_[c.aspect] + c.value] = true;
      }
    }
    for (const ConditionResult& c : in_.exploration.conditions) {
      if (c.proof == Proof::Fixpoint) {
        wanted[condition_starts_[c.condition.aspect] + c.condition.value] = true;
      }
    }
    return wanted;
  }

  const ReportInput& in_;
  Names names_;
  std::vector<std::uint64_t> condition_starts_;
  Bringers bringers_;
};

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
  const Report report(input);
  const Names& names = report.names();
  const Exploration& ex = input.exploration;
  const PathTree& tree = ex.paths;
  out.append(summary_line(input));

  // Goals first: they have no place of their own.
  for (const GoalResult& goal : ex.goals) {
    std::string text = "goal \"";
    append_display_text(text, goal.text);
    text += "\": ";
    switch (goal.verdict) {
      case Verdict::Reachable:
        text +=
            fmt::format("reachable in {}\n", plural(tree.distance(goal.at.node), "step", "steps"));
        report.path_lines(text, goal.at.node, "path");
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

  std::vector<Finding> findings;
  const auto add = [&](const std::optional<loader::SourceLocation>& place, Kind kind,
                       std::uint64_t order, std::string text) {
    Finding& f = findings.emplace_back();
    if (place) {
      f.file = place->file;
      f.line = place->line;
    }
    f.kind = static_cast<std::uint32_t>(kind);
    f.order = order;
    f.text = std::move(text);
  };
  const auto head = [&](const std::optional<loader::SourceLocation>& place, std::string_view level,
                        std::string_view message, std::string_view code) {
    std::string text;
    if (place) {
      append_display_text(text, place->file);
      if (place->line > 0) text += fmt::format(":{}", place->line);
    } else {
      append_display_text(text, input.story_path);
    }
    text += fmt::format(": {}: {} [{}]\n", level, message, code);
    return text;
  };

  for (std::size_t e = 0; e < ex.events.size(); ++e) {
    const EventResult& event = ex.events[e];
    const loader::SourceLocation place = report.event_place(e);
    const std::string name = names.event(e);
    if (event.verdict == Verdict::Never) {
      std::string text =
          head(place, "warning", fmt::format("\"{}\" can never happen", name), "never-possible");
      if (event.alternatives.empty()) text += "  it has no alternatives\n";
      const bool several = event.alternatives.size() > 1;
      for (std::size_t i = 0; i < event.alternatives.size(); ++i) {
        const AlternativeResult& alt = event.alternatives[i];
        const std::string subject = several ? fmt::format("alternative {}", i + 1) : "it";
        if (alt.proof == Proof::Fixpoint) {
          for (const Condition& c : alt.blocked_by) {
            text += fmt::format("  {} needs {}, {}\n", subject, names.condition(c),
                                why_never(names, report.bringers(), c, true));
          }
        } else {
          text +=
              fmt::format("  {} applies in no reachable state (the search is complete)\n", subject);
        }
      }
      add(place, Kind::NeverPossible, e, std::move(text));
    } else if (event.verdict == Verdict::Unknown) {
      add(place, Kind::NeverPossible, e,
          head(place, "note",
               fmt::format("whether \"{}\" can happen is unknown: the search stopped first", name),
               "unknown"));
    } else if (input.paths) {
      std::string text = head(place, "note",
                              fmt::format("\"{}\" is reachable in {}", name,
                                          plural(tree.distance(event.at.node), "step", "steps")),
                              "path");
      report.path_lines(text, event.at.node, "path");
      add(place, Kind::NeverPossible, e, std::move(text));
    }
  }

  for (std::size_t i = 0; i < ex.conditions.size(); ++i) {
    const ConditionResult& c = ex.conditions[i];
    if (c.verdict == Verdict::Reachable) continue;
    const loader::SourceLocation place = report.condition_place(c.condition);
    const std::string name = names.condition(c.condition);
    if (c.verdict == Verdict::Never) {
      std::string text =
          head(place, "warning", fmt::format("{} can never hold", name), "never-holds");
      if (c.proof == Proof::Fixpoint) {
        text += fmt::format("  {}\n", why_never(names, report.bringers(), c.condition, false));
      } else {
        text += "  no reachable state has it (the search is complete)\n";
      }
      add(place, Kind::NeverHolds, i, std::move(text));
    } else {
      add(place, Kind::NeverHolds, i,
          head(place, "note",
               fmt::format("whether {} can hold is unknown: the search stopped first", name),
               "unknown"));
    }
  }

  const auto states = [&](const StateSummary& summary, Kind kind, std::string_view what,
                          std::string_view code) {
    for (std::size_t i = 0; i < summary.examples.size(); ++i) {
      const StateExample& example = summary.examples[i];
      const auto place = report.state_place(example.node);
      std::string text =
          head(place, "note",
               fmt::format("{} ({} of {}), after {}", what, i + 1, summary.count.to_string(),
                           plural(tree.distance(example.node), "step", "steps")),
               code);
      report.path_lines(text, example.node, "path");
      report.values_line(text, example.values);
      add(place, kind, i, std::move(text));
    }
  };
  states(ex.stuck, Kind::StuckState, "play gets stuck: no step leads on", "stuck-state");
  if (ex.soft_locks) {
    states(*ex.soft_locks, Kind::SoftLock, "the story is lost: no goal can be reached from here",
           "soft-lock");
  }
  for (std::size_t i = 0; i < ex.no_return.size(); ++i) {
    const NoReturn& point = ex.no_return[i];
    const loader::SourceLocation place = report.event_place(point.step.event);
    std::string step;
    names.step(step, point.step, input.compact);
    std::string text = head(place, "warning",
                            fmt::format("taking \"{}\" can lose the story: no goal can be "
                                        "reached after it",
                                        step),
                            "point-of-no-return");
    report.path_lines(text, point.node, "where it does");
    add(place, Kind::NoReturn, i, std::move(text));
  }

  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    if (a.file != b.file) return a.file < b.file;
    if (a.line != b.line) return a.line < b.line;
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.order < b.order;
  });
  for (const Finding& f : findings) out.append(f.text);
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
  const Report report(input);
  const Names& names = report.names();
  const Exploration& ex = input.exploration;
  diagnostics::SarifWriter sarif(out, {"plotweave", support::kVersion, ""}, kRules);
  const auto place = [&](const loader::SourceLocation& at) {
    return diagnostics::SarifLocation{path_below_root(input.story_path, at.file), at.line, 1};
  };
  const auto at = [](Kind kind) { return static_cast<std::size_t>(kind); };
  for (std::size_t e = 0; e < ex.events.size(); ++e) {
    if (ex.events[e].verdict != Verdict::Never) continue;
    sarif.result(at(Kind::NeverPossible), diagnostics::SarifLevel::Warning,
                 fmt::format("\"{}\" can never happen.", names.event(e)),
                 place(report.event_place(e)));
  }
  for (const ConditionResult& c : ex.conditions) {
    if (c.verdict != Verdict::Never) continue;
    std::string message = fmt::format("{} can never hold", names.condition(c.condition));
    if (c.proof == Proof::Fixpoint) {
      message += fmt::format(": {}", why_never(names, report.bringers(), c.condition, false));
    }
    message += '.';
    sarif.result(at(Kind::NeverHolds), diagnostics::SarifLevel::Warning, message,
                 place(report.condition_place(c.condition)));
  }
  const auto states = [&](const StateSummary& summary, Kind kind, std::string_view what) {
    for (std::size_t i = 0; i < summary.examples.size(); ++i) {
      const StateExample& example = summary.examples[i];
      std::string message =
          fmt::format("{} ({} of {}) after {}:", what, i + 1, summary.count.to_string(),
                      plural(ex.paths.distance(example.node), "step", "steps"));
      const Path path = ex.paths.path_to(example.node);
      for (std::size_t s = 0; s < path.size(); ++s) {
        message += s == 0 ? " " : " \xE2\x86\x92 ";
        names.step(message, path[s], input.compact);
      }
      if (path.empty()) message += " at the start";
      message += '.';
      std::optional<diagnostics::SarifLocation> location;
      if (const auto last = report.state_place(example.node)) location = place(*last);
      sarif.result(at(kind), diagnostics::SarifLevel::Note, message, location);
    }
  };
  states(ex.stuck, Kind::StuckState, "Play gets stuck");
  if (ex.soft_locks) states(*ex.soft_locks, Kind::SoftLock, "The story is lost");
  for (const NoReturn& point : ex.no_return) {
    std::string step;
    names.step(step, point.step, input.compact);
    sarif.result(
        at(Kind::NoReturn), diagnostics::SarifLevel::Warning,
        fmt::format("Taking \"{}\" can lose the story: no goal can be reached after it.", step),
        place(report.event_place(point.step.event)));
  }
  sarif.finish();
}

}  // namespace plotweave::explore
