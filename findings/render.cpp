// The text and SARIF renderers of findings.
#include "findings/render.h"

#include <fmt/format.h>

#include <algorithm>

#include "support/display_text.h"

namespace plotweave::findings {

// Needs both the path tree and the names: with either missing in the context it writes nothing,
// not even the title. An empty path means the node is the starting state, so it is told on the
// title's own line; otherwise each step gets a line of its own, indented by four spaces under the
// title.
void append_path(std::string& out, const FindingPath& path, const RenderContext& context) {
  if (context.paths == nullptr || context.names == nullptr) return;
  const explore::Path steps = context.paths->path_to(path.node);
  if (steps.empty()) {
    out += fmt::format("  {}: none, at the start\n", path.title);
    return;
  }
  out += fmt::format("  {}:\n", path.title);
  for (const explore::Step& step : steps) {
    out += "    ";
    context.names->append_step(out, step);
    out += '\n';
  }
}

namespace {

// An empty list is a real answer, every aspect at its default, and is printed as such. A finding
// with no values at all never gets here, since append_text tests the optional first.
void append_values_line(std::string& out, const std::vector<explore::Condition>& values,
                        const RenderContext& context) {
  if (context.names == nullptr) return;
  out += "  values:";
  if (values.empty()) out += " every aspect at its default";
  for (std::size_t i = 0; i < values.size(); ++i) {
    out += i == 0 ? " " : ", ";
    context.names->append_condition(out, values[i]);
  }
  out += '\n';
}

}  // namespace

std::string place_text(const Place& place, std::string_view story_path) {
  std::string text = support::display_text(place.file.empty() ? story_path : place.file);
  if (!place.file.empty() && place.line != 0) {
    text += fmt::format(":{}", place.line);
    if (place.column != 0) text += fmt::format(":{}", place.column);
  }
  return text;
}

// The headline comes first, then the reasons, the hint, the related places, the path and the
// values. Related places start at the margin in the same place form as the headline, while what
// belongs to the finding itself is indented.
void append_text(std::string& out, const Finding& finding, const RenderContext& context) {
  out += place_text(finding.place, context.story_path);
  out += fmt::format(": {}: {} [{}]\n", to_string(finding.severity), finding.message,
                     info(finding.kind).code);
  for (const std::string& line : finding.why) {
    out += "  ";
    out += line;
    out += '\n';
  }
  if (!finding.hint.empty()) out += fmt::format("  hint: {}\n", finding.hint);
  for (const RelatedPlace& related : finding.related) {
    out += fmt::format("{}: note: {}\n", place_text(related.place, context.story_path),
                       related.message);
  }
  if (finding.path) append_path(out, *finding.path, context);
  if (finding.values) append_values_line(out, *finding.values, context);
}

void order_by_place(std::vector<Finding>& findings) {
  // The order worked out on their places alone, then each finding moved once:
  // a finding is large, its place small.
  std::vector<std::uint32_t> order(findings.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  // Columns are not compared, so findings on the same line keep the order they came in, as the
  // stable sort guarantees. Files compare by their bytes, which puts the empty file, the story as
  // a whole, before all others.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const Place& x = findings[a].place;
    const Place& y = findings[b].place;
    if (x.file != y.file) return x.file < y.file;
    return x.line < y.line;
  });
  std::vector<Finding> ordered;
  ordered.reserve(findings.size());
  // The places are read only while sorting, so moving out of the old vector is harmless here:
  // `order` holds each index exactly once.
  for (const std::uint32_t i : order) ordered.push_back(std::move(findings[i]));
  findings = std::move(ordered);
}

// Returns an empty string when the node is the start; sarif_message tests for that to write "at
// the start" instead.
std::string path_on_one_line(const explore::PathTree& tree, const Names& names,
                             explore::PathNode node) {
  std::string out;
  const explore::Path steps = tree.path_to(node);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) out += kStepSeparator;
    names.append_step(out, steps[i]);
  }
  return out;
}

// Builds one line of prose per finding: the switch words it by kind, and the closing step after it
// adds the full stop or the hint, so no case should end its own sentence.
std::string sarif_message(const Finding& finding, const RenderContext& context) {
  std::string message;
  // Raises an ASCII letter only; a message that starts with any other byte, such as part of a
  // multi-byte character, is left as it is.
  const auto capitalised = [](std::string text) {
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') {
      text.front() = static_cast<char>(text.front() - 'a' + 'A');
    }
    return text;
  };
  // A state is said with its place in play: how many there are, and the path.
  const auto state = [&](std::string_view what) {
    // With example 2 of 7 and a path of one step this gives "Play gets stuck (2 of 7) after 1
    // step: town ▶ tavern"; a path of no steps ends in "after 0 steps: at the start". Either part
    // is left out when the finding or the context lacks it.
    std::string text = std::string(what);
    if (finding.example) {
      text +=
          fmt::format(" ({} of {})", finding.example->index, finding.example->count.to_string());
    }
    if (finding.path && context.paths != nullptr && context.names != nullptr) {
      const std::uint64_t steps = context.paths->distance(finding.path->node);
      text += fmt::format(" after {} {}:", steps, steps == 1 ? "step" : "steps");
      const std::string path = path_on_one_line(*context.paths, *context.names, finding.path->node);
      text += path.empty() ? std::string(" at the start") : " " + path;
    }
    return text;
  };
  switch (finding.kind) {
    case Kind::StuckState:
      message = state("Play gets stuck");
      break;
    case Kind::DeadEnd:
      message = state("Play gets stuck where no ending holds");
      break;
    case Kind::GoalReachable:
      message = capitalised(finding.message);
      if (finding.path && context.paths != nullptr && context.names != nullptr) {
        const std::string path =
            path_on_one_line(*context.paths, *context.names, finding.path->node);
        message += path.empty() ? std::string(" at the start") : ": " + path;
      }
      // The bracket is opened by the first reason and closed by the last, so two reasons give "
      // (a; b)", one gives " (a)" and none leaves no empty brackets.
      for (std::size_t i = 0; i < finding.why.size(); ++i) {
        message += i == 0 ? " (" : "; ";
        message += finding.why[i];
        if (i + 1 == finding.why.size()) message += ')';
      }
      break;
    case Kind::GoalUnreachable:
      message = capitalised(finding.message);
      for (std::size_t i = 0; i < finding.why.size(); ++i) {
        message += i == 0 ? ": " : "; ";
        message += finding.why[i];
      }
      break;
    case Kind::GoalUnknown:
      message = capitalised(finding.message);
      break;
    case Kind::SoftLock:
      message = state("The story is lost");
      break;
    case Kind::NeverHolds:
      message = finding.message;
      // Only a fixpoint proof has its first reason added; with any other proof the message stands
      // alone.
      if (finding.proof == explore::Proof::Fixpoint && !finding.why.empty()) {
        message += ": " + finding.why.front();
      }
      break;
    case Kind::PointOfNoReturn:
      message = capitalised(finding.message);
      if (!finding.why.empty()) message += " (" + finding.why.front() + ")";
      break;
    default:
      message = finding.message;
      break;
  }
  // Lint messages get no full stop, only their hint if there is one. For the other tools the hint
  // is dropped here, though append_text still prints it.
  if (info(finding.kind).tool != Tool::Lint) {
    message += '.';
  } else if (!finding.hint.empty()) {
    message += " (hint: " + finding.hint + ")";
  }
  return message;
}

namespace {

// "expression-failed" as SARIF likes rule names: "ExpressionFailed".
std::string camel_case(std::string_view name) {
  std::string out;
  bool upper = true;
  for (const char c : name) {
    if (c == '-') {
      upper = true;
      continue;
    }
    // Any character but a dash clears `upper`, so a digit after a dash uses up the capital: "a-2b"
    // becomes "A2b".
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    upper = false;
  }
  return out;
}

diagnostics::SarifLevel level_of(Severity severity) {
  switch (severity) {
    case Severity::Error:
      return diagnostics::SarifLevel::Error;
    case Severity::Warning:
      return diagnostics::SarifLevel::Warning;
    case Severity::Note:
      return diagnostics::SarifLevel::Note;
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return diagnostics::SarifLevel::Note;
}

}  // namespace

namespace {

// Keeps the order and length of options.rules, because sarif_rules pairs the two by index.
std::vector<std::string> rule_names(const SarifOptions& options) {
  std::vector<std::string> names;
  names.reserve(options.rules.size());
  for (const Kind kind : options.rules) names.push_back(camel_case(info(kind).name));
  return names;
}

std::vector<diagnostics::SarifRule> sarif_rules(const SarifOptions& options,
                                                const std::vector<std::string>& names) {
  std::vector<diagnostics::SarifRule> rules;
  rules.reserve(options.rules.size());
  for (std::size_t i = 0; i < options.rules.size(); ++i) {
    const KindInfo& kind = info(options.rules[i]);
    // The level here is the kind's own severity after the gates have had their say; a single
    // result carries its finding's severity instead, set in add.
    rules.push_back(
        diagnostics::SarifRule{kind.code, names[i], kind.summary, kind.description,
                               level_of(options.gates.severity(kind.kind, kind.severity))});
  }
  return rules;
}

}  // namespace

// Members are initialised in the order the class declares them, so names_ must be declared before
// rules_, and rules_ before writer_, each being built from the one before.
SarifLog::SarifLog(const SarifOptions& options, const RenderContext& context,
                   support::OutputBuffer& out)
    : options_(options),
      context_(context),
      names_(rule_names(options)),
      rules_(sarif_rules(options, names_)),
      rule_of_(all_kinds().size(), options.rules.size()),
      writer_(
          out, options.tool, rules_,
          options.root_uri ? std::optional<std::string_view>(*options.root_uri) : std::nullopt) {
  // Turns the list of rules into a lookup from kind to rule index. With two rules, of kinds
  // numbered 7 and 2, entry 7 holds 0, entry 2 holds 1 and every other entry keeps the initial 2,
  // one past the last rule.
  for (std::size_t i = 0; i < options.rules.size(); ++i) {
    rule_of_[static_cast<std::size_t>(options.rules[i])] = i;
  }
}

void SarifLog::add(const Finding& finding, const diagnostics::SarifProperties& properties) {
  const auto location = [&](const Place& place, const std::string& path) {
    // With whole_lines set, a place without a column is given column 1; a column that is known is
    // never changed.
    const std::uint32_t column = place.column == 0 && options_.whole_lines ? 1 : place.column;
    return diagnostics::SarifLocation{path, place.line, column};
  };
  std::optional<diagnostics::SarifLocation> where;
  const std::string path =
      finding.place.file.empty() ? std::string() : options_.relative(finding.place.file);
  // A finding about the story as a whole has no file, so its result is written without a location.
  if (!path.empty()) where = location(finding.place, path);
  std::vector<std::string> related_paths;
  related_paths.reserve(finding.related.size());
  for (const RelatedPlace& related : finding.related) {
    related_paths.push_back(options_.relative(related.place.file));
  }
  std::vector<diagnostics::SarifRelated> related;
  related.reserve(finding.related.size());
  for (std::size_t i = 0; i < finding.related.size(); ++i) {
    related.push_back(diagnostics::SarifRelated{
        location(finding.related[i].place, related_paths[i]), finding.related[i].message});
  }
  writer_.result(rule_of_[static_cast<std::size_t>(finding.kind)], level_of(finding.severity),
                 sarif_message(finding, context_), where, related, properties);
}

void SarifLog::finish(const diagnostics::SarifProperties& run_properties) {
  writer_.finish(run_properties);
}

// Writes the findings in the order given, without sorting them. The log is finished once, after
// the last result, and also when there are no findings.
void write_sarif(std::span<const Finding> findings, const SarifOptions& options,
                 const RenderContext& context, support::OutputBuffer& out) {
  SarifLog log(options, context, out);
  for (const Finding& finding : findings) log.add(finding);
  log.finish();
}

}  // namespace plotweave::findings
