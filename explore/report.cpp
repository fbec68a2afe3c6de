// The reports of an exploration: its findings in compiler form for people
// and as SARIF results (both rendered from the findings layer), and the JSON
// contract.
#include "explore/report.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "diagnostics/json_writer.h"
#include "findings/build.h"
#include "findings/names.h"
#include "findings/render.h"
#include "findings/why.h"
#include "support/display_text.h"
#include "support/version.h"

namespace plotweave::explore {
namespace {

// The kinds of the SARIF log's rules, in their order.
constexpr std::array kSarifRules = {findings::Kind::GoalReachable,  findings::Kind::GoalUnreachable,
                                    findings::Kind::GoalUnknown,    findings::Kind::NeverPossible,
                                    findings::Kind::NeverHolds,     findings::Kind::StuckState,
                                    findings::Kind::DeadEnd,        findings::Kind::SoftLock,
                                    findings::Kind::PointOfNoReturn};

using findings::to_string;

// The caller passes both forms, and the singular is used for exactly 1, so zero takes the plural:
// "0 states", "1 state", "2 states".
std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}
std::string plural(const support::BigCount& n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n.to_string(), n == support::BigCount(1) ? one : many);
}

std::string_view engine_name(Engine engine) { return findings::to_string(engine); }

// What the search did: when complete, the engine that decided and the exact
// number of reachable states; otherwise what the explicit search stored and
// why it stopped, the bound on the reachable states, and whether the directed
// search found paths beyond. Nothing stored means --max-states 0, or an
// engine asked for alone that stores nothing.
std::string search_text(const SearchStats& search, EngineChoice engine) {
  // A transition count of 0 is shown for the explicit engine alone, where it is a real count. A
  // symbolic search that counted none prints just "(depth 12)", while an explicit one over a
  // single state prints "(depth 0, 0 transitions)".
  if (search.complete) {
    return fmt::format(
        "{} search complete: {} (depth {}{})", engine_name(search.engine),
        plural(search.states, "reachable state", "reachable states"), search.depth,
        search.transitions > 0 || search.engine == Engine::Explicit
            ? fmt::format(", {}", plural(search.transitions, "transition", "transitions"))
            : std::string());
  }
  std::string out;
  // Both numbers must be zero before the text says that nothing was stored. The option it names
  // follows the engine asked for, so that the reader learns which choice caused it; --max-states 0
  // is what remains when neither engine was asked for by name.
  if (search.max_states == 0 && search.stored == 0) {
    out = engine == EngineChoice::Symbolic   ? "no states stored (--engine symbolic)"
          : engine == EngineChoice::Directed ? "no states stored (--engine directed)"
                                             : "no states stored (--max-states 0)";
  } else {
    // The order matters when several flags are set: being asked to stop outranks the time limit.
    // With neither flag, the state limit is taken as the reason.
    const std::string_view why = search.cancelled   ? "when asked to"
                                 : search.timed_out ? "at the time limit"
                                                    : "at the limit";
    out = fmt::format("{} stored, search stopped {} (depth {}, {})",
                      plural(search.stored, "state", "states"), why, search.depth,
                      plural(search.transitions, "transition", "transitions"));
  }
  if (search.bound) {
    out +=
        fmt::format("; at most {}", plural(*search.bound, "reachable state", "reachable states"));
  }
  // Reached only for an incomplete search, since a complete one returned above. There the engine
  // field tells that the directed search went further than the stored states.
  if (search.engine == Engine::Directed) out += ", the directed search found paths beyond";
  return out;
}

// The aspects that make the story large, largest first: "thirst ×3.0, fire
// ×2.0, …"; those that multiply nothing are left out.
constexpr std::size_t kShownFactors = 8;
std::string factors_text(const ReportInput& in) {
  std::string out;
  std::size_t shown = 0;
  for (const AspectFactor& factor : in.exploration.search.factors) {
    // Written as a negation so that a NaN is dropped too, as every comparison with NaN is false.
    // Entries are skipped one by one instead of ending the loop, so the filter does not depend on
    // the order of the factors.
    if (!(factor.factor > 1.0)) continue;
    // Tested after the filter, so the ellipsis appears only when a ninth aspect really multiplies
    // something; exactly eight are listed without it.
    if (shown == kShownFactors) {
      out += ", \xE2\x80\xA6";
      break;
    }
    if (shown > 0) out += ", ";
    support::append_display_text(in.story.aspect_name(factor.aspect), out);
    // The bytes are the UTF-8 multiplication sign. With one decimal, a factor of 1.04 passes the
    // filter above and still prints as ×1.0.
    out += fmt::format(" \xC3\x97{:.1f}", factor.factor);
    ++shown;
  }
  return out;
}

// Always gives the "explored" line, and a second line only when at least one aspect has a factor
// above 1. The file count leaves out the aspect file when the input names one, which relies on
// file_count() having counted it.
std::string summary_line(const ReportInput& in) {
  std::string out =
      fmt::format("explored {}: {}, {}, {}, {}; {}\n", support::display_text(in.story_path),
                  plural(in.compact.event_count(), "event", "events"),
                  plural(in.compact.alternative_count(), "alternative", "alternatives"),
                  plural(in.compact.aspect_count(), "aspect", "aspects"),
                  plural(in.story.file_count() - (in.aspect_file ? 1 : 0), "file", "files"),
                  search_text(in.exploration.search, in.engine));
  const std::string factors = factors_text(in);
  if (!factors.empty()) out += fmt::format("what multiplies the states: {}\n", factors);
  return out;
}

}  // namespace

// Gives `file` relative to the story: "story/ch1/a.txt" under "story/" becomes "ch1/a.txt". When
// the story is itself that one file, only its last component is left, and a file outside the story
// comes back unchanged. The result is a view into `file`, so it lives no longer than the
// characters behind that argument.
std::string_view path_below_root(std::string_view story_path, std::string_view file) {
  if (file == story_path) {
    const std::size_t slash = file.rfind('/');
    return slash == std::string_view::npos ? file : file.substr(slash + 1);
  }
  // Trailing slashes go so that "story" and "story/" give the same answer, but one character
  // always stays: the root directory "/" must not become an empty string.
  std::string_view root = story_path;
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  // The size must be strictly greater, not equal, so that `rest` has at least one character when
  // its front is read.
  if (file.size() > root.size() && file.substr(0, root.size()) == root) {
    std::string_view rest = file.substr(root.size());
    // A common prefix alone does not put a file below the root: "story2/a.txt" starts with "story"
    // but goes on with "2", and is refused. The second test is for the root "/", whose slash is
    // already part of the prefix: "/a.txt" leaves "a.txt".
    if (rest.front() == '/' || root.back() == '/') {
      while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
      return rest;
    }
  }
  return file;
}

namespace {

// A goal's verdict and path, and with several goals what loses it: how many
// states it cannot be reached from, and the steps that can lose it.
void append_goal(std::string& text, const ReportInput& in, const findings::Finding& finding,
                 const GoalResult& goal, const findings::RenderContext& context) {
  const PathTree& tree = in.exploration.paths;
  text += "goal \"";
  support::append_display_text(goal.text, text);
  text += "\": ";
  switch (goal.verdict) {
    case Verdict::Reachable:
      text +=
          fmt::format("reachable in {}\n", plural(tree.distance(goal.at.node), "step", "steps"));
      findings::append_path(text, {goal.at.node, "path", goal.at.shortest}, context);
      break;
    case Verdict::Never:
      // A proof by search has no blocking condition to explain, so it is handled before `why` is
      // looked at. Otherwise a single reason goes on the verdict's own line and several go below
      // it, one each; with no reasons the bare verdict stands.
      if (goal.proof == Proof::Search) {
        text += "never reachable (the search is complete)\n";
      } else if (finding.why.size() == 1) {
        text += fmt::format("never reachable: {}\n", finding.why.front());
      } else {
        text += "never reachable\n";
        for (const std::string& line : finding.why) text += fmt::format("  {}\n", line);
      }
      break;
    case Verdict::Unknown:
      text += "unknown: the search stopped at the limit first\n";
      break;
  }
  // This also guards the dereferences of `goal.soft_locks` below. A goal that is never reached, or
  // not known to be, gets no soft lock lines, since a state that loses it would say nothing new.
  if (in.exploration.goals.size() < 2 || !goal.soft_locks || goal.verdict != Verdict::Reachable) {
    return;
  }
  if (goal.soft_locks->count == support::BigCount(0)) {
    text += "  soft locks: none, it can be reached from every reachable state\n";
    return;
  }
  text += fmt::format("  soft locks: {} from which it cannot be reached\n",
                      plural(goal.soft_locks->count, "state", "states"));
  // The count above is of states, the one below of steps, so the two need not agree. Without any
  // such step the heading is left out too.
  if (goal.no_return.empty()) return;
  text += fmt::format("  points of no return: {} that can lose it:\n",
                      plural(goal.no_return.size(), "step", "steps"));
  for (const NoReturn& point : goal.no_return) {
    text += "    ";
    context.names->append_step(text, point.step);
    text += '\n';
  }
}

// The states where an ending holds, where play ends as intended.
std::string endings_line(const Exploration& ex) {
  // Dereferences `endings` unchecked: the caller must have seen that it is set, as write_text
  // does.
  const support::BigCount& count = ex.endings->count;
  const bool one = count == support::BigCount(1);
  // The wording follows what the search can back up. After a complete one, zero means that no
  // reachable state holds an ending; after a stopped one it speaks only of the states found. For a
  // count of 1 this gives "1 reachable state holds an ending, where play ends" or "1 state found
  // holds an ending, where play ends".
  if (ex.search.complete) {
    if (count == support::BigCount(0)) return "no reachable state holds an ending\n";
    return fmt::format("{} reachable {} an ending, where play ends\n", count.to_string(),
                       one ? "state holds" : "states hold");
  }
  if (count == support::BigCount(0)) return "no state found holds an ending\n";
  return fmt::format("{} {} found {} an ending, where play ends\n", count.to_string(),
                     one ? "state" : "states", one ? "holds" : "hold");
}

// The ways that can never happen inside events that can, with their places:
// what of the story no play covers though its event is played.
void append_coverage(const ReportInput& in, const findings::Names& names,
                     support::OutputBuffer& out) {
  const Exploration& ex = in.exploration;
  std::vector<Step> dead;
  for (std::size_t e = 0; e < ex.events.size(); ++e) {
    // Events that are never reachable or still unknown are passed over: the list is about ways
    // missing from events that do happen.
    if (ex.events[e].verdict != Verdict::Reachable) continue;
    const std::vector<AlternativeResult>& ways = ex.events[e].alternatives;
    for (std::size_t i = 0; i < ways.size(); ++i) {
      // Only a proven Never counts. A way still Unknown is left out, because a longer search might
      // yet take it.
      if (ways[i].verdict == Verdict::Never) dead.push_back({e, static_cast<std::uint32_t>(i)});
    }
  }
  if (dead.empty()) return;
  const findings::WhyNever why(names, in.compact, ex);
  std::string text = fmt::format("coverage: {} can never happen in events that can:\n",
                                 plural(dead.size(), "way", "ways"));
  for (const Step& step : dead) {
    // The place is that of the event, so two dead ways of one event show the same line and are
    // told apart by the step printed after it.
    const loader::SourceLocation place = in.story.event_location(step.event);
    text += fmt::format(
        "  {}: ", findings::place_text({std::string(place.file), place.line, 0}, in.story_path));
    names.append_step(text, step);
    text += '\n';
    for (const std::string& line : why.alternative(step.event, step.alternative)) {
      text += fmt::format("    {}\n", line);
    }
  }
  out.append(text);
}

}  // namespace

void write_text(const ReportInput& input, support::OutputBuffer& out) {
  const Exploration& ex = input.exploration;
  const findings::Names names(input.story);
  const findings::RenderContext context{input.story_path, &ex.paths, &names};
  out.append(summary_line(input));

  const findings::ExplorationFindings built({input.story, input.compact, ex, input.goals},
                                            {.paths = input.paths, .gates = input.gates});
  // Goals first: they have no place of their own.
  std::string text;
  // The loop below uses one index for these findings and for `ex.goals`, so it relies on one
  // finding per goal result, in the same order.
  const std::vector<findings::Finding> goals = built.about_goals();
  for (std::size_t g = 0; g < ex.goals.size(); ++g) {
    text.clear();
    append_goal(text, input, goals[g], ex.goals[g], context);
    out.append(text);
  }
  if (ex.endings) out.append(endings_line(ex));

  // One string serves all the findings, and must be cleared before each, or every finding would be
  // printed again with the next. The clearing keeps its memory for reuse.
  built.each_by_place([&](const findings::Finding& finding) {
    text.clear();
    findings::append_text(text, finding, context);
    out.append(text);
  });
  // What the findings count, when there are more than the examples show.
  const auto more = [&](const StateSummary& summary, std::string_view what) {
    // Strictly more: 12 states with 5 examples print "12 stuck states in all (5 shown, the
    // shallowest)", while 5 with 5 print nothing, as the findings have shown them all. The plural
    // is made by adding an "s", so `what` must be a noun that allows it.
    if (summary.count > support::BigCount(summary.examples.size())) {
      out.append(fmt::format("{} in all ({} shown, the shallowest)\n",
                             plural(summary.count, what, fmt::format("{}s", what)),
                             summary.examples.size()));
    }
  };
  // Once endings are declared, a state where play stops as intended is no longer lumped in with
  // the others, so the remaining stuck states are called dead ends.
  more(ex.stuck, ex.endings ? "dead end" : "stuck state");
  if (ex.soft_locks) more(*ex.soft_locks, "soft lock");
  append_coverage(input, names, out);
}

namespace {

// The paths of a report in JSON: as one tree of the nodes that the report's
// paths pass through, renumbered from 1 in the order of the exploration's
// tree (a parent before its children), so that every path costs one number
// where it is named and the document stays linear in the story; or, inline,
// each path as its list of steps.
class JsonPaths {
 public:
  // Marks every node that the document will name, before anything is written. A new member that
  // calls write() needs its nodes added here as well, or number() throws for them. Inline paths
  // need no numbers, so nothing is collected for them.
  JsonPaths(const Exploration& ex, bool inline_paths) : tree_(ex.paths), inline_(inline_paths) {
    if (inline_) return;
    // Only reachable results are marked, matching json_verdict, which writes a path for no other
    // verdict.
    const auto mark = [&](const Witness& at, Verdict verdict) {
      if (verdict == Verdict::Reachable) add(at.node);
    };
    for (const EventResult& event : ex.events) {
      mark(event.at, event.verdict);
      for (const AlternativeResult& alt : event.alternatives) mark(alt.at, alt.verdict);
    }
    for (const ConditionResult& c : ex.conditions) mark(c.at, c.verdict);
    for (const GoalResult& goal : ex.goals) mark(goal.at, goal.verdict);
    const auto states = [&](const StateSummary& summary) {
      for (const StateExample& example : summary.examples) add(example.node);
    };
    states(ex.stuck);
    if (ex.endings) states(*ex.endings);
    if (ex.soft_locks) states(*ex.soft_locks);
    for (const NoReturn& point : ex.no_return) add(point.node);
    for (const GoalResult& goal : ex.goals) {
      if (goal.soft_locks) states(*goal.soft_locks);
      for (const NoReturn& point : goal.no_return) add(point.node);
    }
    // Nodes were collected from the leaves upwards; sorting puts them in the tree's order, parents
    // first. Marked nodes 9, 2 and 7 become 2, 7, 9 and are numbered 1, 2, 3, which replaces the
    // zeros that add() left in the map.
    std::sort(nodes_.begin(), nodes_.end());
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      numbers_[nodes_[i]] = static_cast<std::uint64_t>(i + 1);
    }
  }

  // "nodes": [[parent, event, way], ...], node n at position n - 1.
  void write_nodes(diagnostics::JsonWriter& json) const {
    if (inline_) return;
    json.key("nodes");
    json.begin_array();
    for (const PathNode node : nodes_) {
      const Step step = tree_.step_into(node);
      json.begin_array();
      // The parent has a number because add() marked every node up to the start, and the start
      // itself is 0. A first row of [0, 4, 1] says that node 1 is entered from the start by way 1
      // of event 4.
      json.number(number(tree_.parent(node)));
      json.number(step.event);
      json.number(step.alternative);
      json.end_array();
    }
    json.end_array();
  }

  // "at": N, or inline "path": [[event, way], ...]; "shortest": false for a
  // path not known to be a shortest one.
  void write(diagnostics::JsonWriter& json, PathNode node, bool shortest = true) const {
    // Each inline path repeats all its steps, even those it shares with other paths. The empty
    // path of the start is written as an empty array.
    if (inline_) {
      json.key("path");
      json.begin_array();
      for (const Step& step : tree_.path_to(node)) {
        json.begin_array();
        json.number(step.event);
        json.number(step.alternative);
        json.end_array();
      }
      json.end_array();
    } else {
      json.member("at", number(node));
    }
    // Written only when false, so a reader must take a missing "shortest" as true. State examples
    // and points of no return use the default and never carry it.
    if (!shortest) json.member("shortest", false);
  }

 private:
  // Marks `node` and the nodes above it, up to the start or a node marked before.
  void add(PathNode node) {
    // try_emplace both tests and marks. If the node was there already, so are the nodes above it,
    // and the climb can stop; each node is therefore pushed once, and paths with a long common
    // beginning walk it only once.
    while (node != 0 && node != kNoNode && numbers_.try_emplace(node, 0).second) {
      nodes_.push_back(node);
      node = tree_.parent(node);
    }
  }
  [[nodiscard]] std::uint64_t number(PathNode node) const {
    // The start is never stored in the map, so it is answered here. For any other unmarked node
    // at() throws instead of writing a wrong number.
    if (node == 0) return 0;
    return numbers_.at(node);
  }

  // A reference, not a copy: the exploration must outlive this object.
  const PathTree& tree_;
  bool inline_;
  std::vector<PathNode> nodes_;  // the marked nodes, ascending once built
  // By tree node: 0 while the nodes are being collected, then the node's number in the document.
  std::unordered_map<PathNode, std::uint64_t> numbers_;
};

// A condition is the pair [aspect, value], both counted from 0 by position in the document's
// "aspects" array and in that aspect's "values".
void json_condition(diagnostics::JsonWriter& json, const Condition& c) {
  json.begin_array();
  json.number(c.aspect);
  json.number(c.value);
  json.end_array();
}

void json_conditions(diagnostics::JsonWriter& json, std::string_view key,
                     const std::vector<Condition>& conditions) {
  json.key(key);
  json.begin_array();
  for (const Condition& c : conditions) json_condition(json, c);
  json.end_array();
}

// The verdict, its proof when never (with what blocks it), its path when reachable.
void json_verdict(diagnostics::JsonWriter& json, const JsonPaths& paths, Verdict verdict,
                  Proof proof, const Witness& at) {
  json.member("verdict", to_string(verdict));
  // An unknown verdict writes neither a proof nor a path, so the verdict tells a reader which
  // members to expect.
  if (verdict == Verdict::Never) json.member("proof", to_string(proof));
  if (verdict == Verdict::Reachable) paths.write(json, at.node, at.shortest);
}

void json_proof(diagnostics::JsonWriter& json, Proof proof,
                const std::vector<Condition>& blocked_by,
                const std::optional<ConditionPair>& pair) {
  if (proof == Proof::Fixpoint) json_conditions(json, "blocked_by", blocked_by);
  // A proof by pairs may come without a pair, when the result is blocked by conditions that only
  // impossible alternatives bring about; hence the second test.
  if (proof == Proof::Pairs && pair) {
    json.key("pair");
    json.begin_array();
    json_condition(json, pair->first);
    json_condition(json, pair->second);
    json.end_array();
  }
}

// Adds its members to the object the caller has open, and so must be called between begin_object
// and end_object.
void json_place(diagnostics::JsonWriter& json, const loader::SourceLocation& place) {
  json.key("file");
  json.display_string(place.file);
  json.member("line", std::uint64_t{place.line});
}

void json_states(diagnostics::JsonWriter& json, std::string_view key, const StateSummary& summary,
                 const JsonPaths& paths) {
  json.key(key);
  json.begin_object();
  json.member("count", summary.count);
  json.key("examples");
  json.begin_array();
  for (const StateExample& example : summary.examples) {
    json.begin_object();
    paths.write(json, example.node);
    json_conditions(json, "values", example.values);
    json.end_object();
  }
  json.end_array();
  json.end_object();
}

// Like json_states, writes a key and its value into the open object. Points are written even if
// there are none, as an empty array.
void json_no_return(diagnostics::JsonWriter& json, const std::vector<NoReturn>& points,
                    const JsonPaths& paths) {
  json.key("no_return");
  json.begin_array();
  for (const NoReturn& point : points) {
    json.begin_object();
    json.key("step");
    json.begin_array();
    json.number(point.step.event);
    json.number(point.step.alternative);
    json.end_array();
    paths.write(json, point.node);
    // Left out when empty, so a reader takes its absence as nothing listed.
    if (!point.loses.empty()) {
      json.key("loses");
      json.begin_array();
      for (const std::uint32_t goal : point.loses) json.number(std::uint64_t{goal});
      json.end_array();
    }
    json.end_object();
  }
  json.end_array();
}

// A goal's or an ending's parts: [{"condition": [A, X]} or {"events": [E, ...]}, ...].
void json_parts(diagnostics::JsonWriter& json, const GoalTarget& target) {
  json.key("parts");
  json.begin_array();
  for (const GoalPart& part : target.parts) {
    json.begin_object();
    // A part is one or the other: with a condition set, its events are not looked at.
    if (part.condition) {
      json.key("condition");
      json_condition(json, *part.condition);
    } else {
      json.key("events");
      json.begin_array();
      for (const std::uint64_t event : part.events) json.number(event);
      json.end_array();
    }
    json.end_object();
  }
  json.end_array();
}

void json_search(diagnostics::JsonWriter& json, const SearchStats& search) {
  json.key("search");
  json.begin_object();
  json.member("engine", engine_name(search.engine));
  json.member("complete", search.complete);
  json.member("states", search.states);
  // The bound is the one optional member here; the others are written whatever the outcome, so
  // "complete" must be read before "states" is taken as the exact number.
  if (search.bound) json.member("bound", *search.bound);
  json.member("stored", search.stored);
  json.member("transitions", search.transitions);
  json.member("depth", search.depth);
  json.member("max_states", search.max_states);
  json.member("max_nodes", search.max_nodes);
  json.member("timed_out", search.timed_out);
  json.member("cancelled", search.cancelled);
  json.key("factors");
  json.begin_array();
  // Unlike the text report, this lists every factor, including those of 1.0 or less, with no cut
  // after eight.
  for (const AspectFactor& factor : search.factors) {
    json.begin_object();
    json.member("aspect", factor.aspect);
    json.key("factor");
    json.real(factor.factor);
    json.end_object();
  }
  json.end_array();
  json.end_object();
}

}  // namespace

void write_json(const ReportInput& input, support::OutputBuffer& out) {
  const Exploration& ex = input.exploration;
  const loader::Story& story = input.story;
  // Built first because its constructor numbers the nodes that all the members below refer to.
  const JsonPaths paths(ex, input.inline_paths);
  diagnostics::JsonWriter json(out);
  json.begin_object();
  json.member("format", std::string_view("plotweave-explore"));
  json.member("version", kJsonVersion);
  json_search(json, ex.search);
  // The nodes come before the members that name them, so a reader going through the document once
  // can resolve each "at" as it meets it.
  paths.write_nodes(json);

  json.key("aspects");
  json.begin_array();
  // Written in index order with nothing skipped, since conditions elsewhere name an aspect and its
  // value by position in these arrays.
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
  // The position in this array is the event number used in steps and nodes, and the position in
  // "alternatives" is the way. Leaving out an event or a way would shift the numbers of those
  // after it.
  for (std::size_t e = 0; e < ex.events.size(); ++e) {
    const EventResult& event = ex.events[e];
    json.begin_object();
    json.key("name");
    json.begin_array();
    for (const std::string_view segment : story.event_name(e)) json.display_string(segment);
    json.end_array();
    json_place(json, story.event_location(e));
    // An event gets its verdict and proof only; what blocks it is written with each of its
    // alternatives below.
    json_verdict(json, paths, event.verdict, event.proof, event.at);
    json.key("alternatives");
    json.begin_array();
    for (const AlternativeResult& alt : event.alternatives) {
      json.begin_object();
      json_verdict(json, paths, alt.verdict, alt.proof, alt.at);
      json_proof(json, alt.proof, alt.blocked_by, alt.pair);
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
    json_verdict(json, paths, c.verdict, c.proof, c.at);
    json.end_object();
  }
  json.end_array();

  json_states(json, "stuck", ex.stuck, paths);
  // Has the count and examples of json_states, but is written out here because the same object
  // also holds the texts of the endings.
  if (ex.endings) {
    json.key("endings");
    json.begin_object();
    json.key("texts");
    json.begin_array();
    for (const GoalTarget& ending : input.endings) json.string(ending.text);
    json.end_array();
    json.member("count", ex.endings->count);
    json.key("examples");
    json.begin_array();
    for (const StateExample& example : ex.endings->examples) {
      json.begin_object();
      paths.write(json, example.node);
      json_conditions(json, "values", example.values);
      json.end_object();
    }
    json.end_array();
    json.end_object();
  }
  if (!ex.goals.empty()) {
    json.key("goals");
    json.begin_array();
    for (std::size_t g = 0; g < ex.goals.size(); ++g) {
      const GoalResult& goal = ex.goals[g];
      json.begin_object();
      json.member("text", goal.text);
      // Targets and results are matched by index. The test keeps the index in range when fewer
      // targets than results were given; such a goal is written without "parts".
      if (g < input.goals.size()) json_parts(json, input.goals[g]);
      json_verdict(json, paths, goal.verdict, goal.proof, goal.at);
      json_proof(json, goal.proof, goal.blocked_by, goal.pair);
      if (goal.soft_locks) {
        json_states(json, "soft_locks", *goal.soft_locks, paths);
        json_no_return(json, goal.no_return, paths);
      }
      json.end_object();
    }
    json.end_array();
    // The soft locks of the whole exploration, at the top level, under the same keys that each
    // goal uses inside its own object. They are written only when there are goals.
    if (ex.soft_locks) {
      json_states(json, "soft_locks", *ex.soft_locks, paths);
      json_no_return(json, ex.no_return, paths);
    }
  }
  json.end_object();
  json.newline();
}

void write_sarif(const ReportInput& input, support::OutputBuffer& out) {
  const findings::Names names(input.story);
  const findings::RenderContext context{input.story_path, &input.exploration.paths, &names};
  const std::string_view story_path = input.story_path;
  findings::SarifOptions options{{"plotweave", support::kVersion, ""},
                                 kSarifRules,
                                 [story_path](std::string_view file) {
                                   // The lambda holds a view, not a copy, of the story path, so
                                   // the characters behind `input.story_path` must last as long as
                                   // the log may call it.
                                   return std::string(path_below_root(story_path, file));
                                 },
                                 true};
  // An empty URI leaves the option at its default. This and the gates are set before the log is
  // built from the options.
  if (!input.root_uri.empty()) options.root_uri = std::string(input.root_uri);
  options.gates = input.gates;
  findings::SarifLog log(options, context, out);
  const findings::ExplorationFindings found(
      {input.story, input.compact, input.exploration, input.goals},
      {.unknowns = false, .event_why = false, .gates = input.gates});
  // Every goal's verdict first, as the text gives them.
  for (const findings::Finding& goal : found.about_goals()) log.add(goal);
  found.each([&](const findings::Finding& finding) {
    // The log declares only the rules in kSarifRules, so findings of other kinds are dropped here
    // and no result names an undeclared rule. The goal findings added above are not filtered: the
    // three goal kinds head that list.
    if (std::find(kSarifRules.begin(), kSarifRules.end(), finding.kind) != kSarifRules.end()) {
      log.add(finding);
    }
  });
  log.finish();
}

}  // namespace plotweave::explore
