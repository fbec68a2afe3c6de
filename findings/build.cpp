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

// Turns lint diagnostics and exploration results into Finding values. Lint diagnostics are carried
// over field by field, while an exploration goes through ExplorationFindings. Its constructor
// merges the points of no return by step and builds an index by event, and the const methods then
// read both, so nothing changes after construction. each(), about_event() and each_by_place()
// choose which findings to build and in what order, and the private builders make them one at a
// time. Apart from goal_finding, those builders leave the default severity in place, so their
// callers must pass the result through with_gates. Goal verdicts come only from about_goals() and
// are not part of all().
std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// Copies the file name into a string of its own. The column is set to 0, since only file and line
// are taken from a loader location.
Place place_of(const loader::SourceLocation& location) {
  return Place{std::string(location.file), location.line, 0};
}

// The severity set here is the kind's default, and with_gates may replace it later. Builders
// assign the result over their local finding, which replaces the whole object, so place, subject,
// proof and path must be filled in afterwards.
Finding with_kind(Kind kind) {
  Finding finding;
  finding.kind = kind;
  finding.severity = info(kind).severity;
  return finding;
}

}  // namespace

Finding lint_finding(const lint::Diagnostic& diagnostic) {
  Finding finding = with_kind(diagnostic.code);
  // Unlike place_of, this keeps the column, because a diagnostic carries one.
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
  // Node 0 is the start and kNoNode is no node at all. Neither has a step leading into it, so
  // step_into must not be asked, and the place stays empty.
  if (node == 0 || node == explore::kNoNode) return {};
  return place_of(story.event_location(tree.step_into(node).event));
}

namespace {

// What the message of a state example begins with.
std::string_view state_words(Kind kind) {
  // The default covers StuckState. state_finding is called with stuck_kind_ or SoftLock, so these
  // three wordings are enough.
  switch (kind) {
    case Kind::SoftLock:
      return "the story is lost: no goal can be reached from here";
    case Kind::DeadEnd:
      return "play gets stuck where no ending holds: no step leads on";
    default:
      return "play gets stuck: no step leads on";
  }
}

// "goal "a"", "goals "a" and "b"", "goals "a", "b" and "c"".
std::string goal_list(const explore::Exploration& ex, const std::vector<std::uint32_t>& goals) {
  // The numbers in `goals` are indices into ex.goals, and the names appear in the order given, so
  // a sorted list reads in goal order.
  std::string out = goals.size() == 1 ? "goal " : "goals ";
  for (std::size_t i = 0; i < goals.size(); ++i) {
    // With three goals, i = 1 gets a comma and i = 2, where i + 1 == 3, gets "and". With two
    // goals, i = 1 is already the last and gets "and".
    if (i > 0) out += i + 1 == goals.size() ? " and " : ", ";
    out += '"';
    support::append_display_text(ex.goals[goals[i]].text, out);
    out += '"';
  }
  return out;
}

}  // namespace

// All work shared by later queries is done once here, and its order matters: points_ must be
// merged, placed and sorted before by_event_ is filled, because the index stores positions in
// points_. Copying `input` copies references and a span, not the data behind them.
ExplorationFindings::ExplorationFindings(const ExplorationInput& input,
                                         const ExplorationFindingOptions& options)
    : input_(input),
      options_(options),
      names_(input.story, options.segments),
      stuck_kind_(input.exploration.endings ? Kind::DeadEnd : Kind::StuckState) {
  // Without wording why_ stays empty, so each use of it has to sit behind options_.worded.
  if (options.worded) why_.emplace(names_, input.compact, input.exploration);
  const explore::Exploration& ex = input.exploration;
  const explore::PathTree& tree = ex.paths;
  // The steps that lose the story, then those that lose some goals only;
  // each step once, with every goal it can lose.
  for (const explore::NoReturn& point : ex.no_return) points_.push_back({point, true});
  // Each goal has its own list, so one step may turn up several times, at different nodes. Points
  // are matched by step alone and folded into a single entry.
  for (const explore::GoalResult& goal : ex.goals) {
    for (const explore::NoReturn& point : goal.no_return) {
      const auto same = std::find_if(points_.begin(), points_.end(),
                                     [&](const Point& p) { return p.point.step == point.step; });
      if (same == points_.end()) {
        points_.push_back({point, false});
        continue;
      }
      // A point that loses the story keeps the node it came with: a nearer state where just one
      // goal is lost would not bear out the claim that no goal can be reached. The others move to
      // the nearest node seen so far.
      if (!same->story && tree.distance(point.node) < tree.distance(same->point.node)) {
        same->point.node = point.node;
      }
      // Union without duplicates: {0, 2} merged with {1, 2} becomes {0, 2, 1}, and the sort below
      // makes it {0, 1, 2}.
      std::vector<std::uint32_t>& loses = same->point.loses;
      for (const std::uint32_t g : point.loses) {
        if (std::find(loses.begin(), loses.end(), g) == loses.end()) loses.push_back(g);
      }
      // std::includes in the next pass needs both of its ranges ascending. Appending can break
      // that order, so it is restored after each merge. The lists that come straight from the
      // exploration are relied on to be ascending already.
      std::sort(loses.begin(), loses.end());
    }
  }
  // A step that loses some goals at one state and others at another is
  // shown where it loses every goal it names, the nearest such state, when
  // one is known: the nearest where it loses some may keep the others.
  for (Point& merged : points_) {
    if (merged.story) continue;
    // Say a step loses {0} at distance 2 and {0, 1} at distance 4. The merge above leaves the
    // goals {0, 1} with the node at distance 2. Here {0} does not include {0, 1}, so the state at
    // distance 4 is chosen, and the message is true of the state shown.
    const explore::NoReturn* best = nullptr;
    for (const explore::GoalResult& goal : ex.goals) {
      for (const explore::NoReturn& point : goal.no_return) {
        if (point.step != merged.point.step) continue;
        const bool all = std::includes(point.loses.begin(), point.loses.end(),
                                       merged.point.loses.begin(), merged.point.loses.end());
        // The strict comparison keeps the first candidate found when two are equally near.
        if (all && (best == nullptr || tree.distance(point.node) < tree.distance(best->node))) {
          best = &point;
        }
      }
    }
    // When no single state loses every goal named, the nearest one that loses some of them stays.
    if (best != nullptr) merged.point.node = best->node;
  }
  // each() hands the points over in this order. Event and alternative break ties in distance, so
  // the result does not hang on the order in which the goals' lists were merged.
  std::stable_sort(points_.begin(), points_.end(), [&](const Point& a, const Point& b) {
    const std::uint64_t da = tree.distance(a.point.node);
    const std::uint64_t db = tree.distance(b.point.node);
    if (da != db) return da < db;
    if (a.point.step.event != b.point.step.event) return a.point.step.event < b.point.step.event;
    return a.point.step.alternative < b.point.step.alternative;
  });
  // One running number spans three lists. With 2 stuck examples, 1 soft lock and 3 points, the
  // stuck states are 0 and 1, the soft lock is 2 and the points are 3 to 5. about_event decodes by
  // the same ranges, so the two must change together.
  std::size_t what = 0;
  const auto add_states = [&](const explore::StateSummary& summary) {
    for (const explore::StateExample& example : summary.examples) {
      if (example.node != 0 && example.node != explore::kNoNode) {
        by_event_.emplace_back(tree.step_into(example.node).event, what);
      }
      // Counted even when the example has no event and gets no entry. Otherwise later numbers
      // would no longer match positions in the example lists.
      ++what;
    }
  };
  add_states(ex.stuck);
  if (ex.soft_locks) add_states(*ex.soft_locks);
  for (const Point& point : points_) by_event_.emplace_back(point.point.step.event, what++);
  // Sorting by event is what allows the binary search in about_event. Being stable, it leaves
  // `what` ascending within one event: stuck states, then soft locks, then points of no return.
  std::stable_sort(by_event_.begin(), by_event_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

// `e` indexes ex.events unchecked, so it must be a valid event id. An empty result means the
// options leave this verdict out; an event that can never happen always gives a finding.
std::optional<Finding> ExplorationFindings::event_finding(std::uint64_t e) const {
  const explore::Exploration& ex = input_.exploration;
  const explore::EventResult& event = ex.events[e];
  if (event.verdict == explore::Verdict::Reachable && !options_.paths) return std::nullopt;
  if (event.verdict == explore::Verdict::Unknown && !options_.unknowns) return std::nullopt;
  const bool worded = options_.worded;
  // The name is built only for worded findings, which spares unworded runs the string work for
  // each event.
  const std::string name = worded ? names_.event(e) : std::string();
  Finding finding;
  switch (event.verdict) {
    case explore::Verdict::Never:
      finding = with_kind(Kind::NeverPossible);
      if (worded) {
        finding.message = fmt::format("\"{}\" can never happen", name);
        if (options_.event_why) finding.why = why_->event(e);
      }
      // Set outside the wording branch, so unworded findings carry their proof too.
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
  // Filled in after the switch, because with_kind in each case replaces the whole finding.
  finding.place = place_of(input_.story.event_location(e));
  finding.subject.event = e;
  return finding;
}

// A condition that can hold never gives a finding, even with options_.paths set: paths are
// reported for events, not for conditions.
std::optional<Finding> ExplorationFindings::condition_finding(
    const explore::ConditionResult& c) const {
  if (c.verdict == explore::Verdict::Reachable) return std::nullopt;
  if (c.verdict == explore::Verdict::Unknown && !options_.unknowns) return std::nullopt;
  const bool worded = options_.worded;
  const std::string name = worded ? names_.condition(c.condition) : std::string();
  Finding finding;
  if (c.verdict == explore::Verdict::Never) {
    finding = with_kind(Kind::NeverHolds);
    if (worded) {
      finding.message = fmt::format("{} can never hold", name);
      // A fixpoint proof has a cause that why_ can spell out. Any other proof rests on the search
      // having seen every state, so a fixed sentence says that instead.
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

// `i` counts from 0 and must lie within summary.examples, while the message and the Example count
// from 1. With i = 0 and a count of 12 the message says "(1 of 12)", where 12 is the summary's
// count of states, not the number of examples kept.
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
  // An example at the start has no last event, so its subject stays unset. The constructor skips
  // the same nodes, which is why about_event does not return them.
  if (example.node != 0 && example.node != explore::kNoNode) {
    finding.subject.event = tree.step_into(example.node).event;
  }
  return finding;
}

// `index` is a position in points_ after sorting, not in any list of the exploration.
Finding ExplorationFindings::no_return_finding(std::size_t index) const {
  const explore::Exploration& ex = input_.exploration;
  const explore::NoReturn& point = points_[index].point;
  Finding finding = with_kind(Kind::PointOfNoReturn);
  finding.place = place_of(input_.story.event_location(point.step.event));
  if (options_.worded) {
    const std::string step = names_.step(point.step);
    if (points_[index].story) {
      finding.message =
          fmt::format("taking \"{}\" can lose the story: no goal can be reached after it", step);
      // With a single goal the message has already said everything, so the goals are listed only
      // when there are several.
      if (ex.goals.size() > 1 && !point.loses.empty()) {
        finding.why.push_back(fmt::format("it loses {}", goal_list(ex, point.loses)));
      }
    } else {
      // The wording follows the number of goals lost: one gives "it can no longer be reached", two
      // or more give "they can no longer be reached".
      finding.message =
          fmt::format("taking \"{}\" can lose {}: {} no longer be reached after it", step,
                      goal_list(ex, point.loses), point.loses.size() == 1 ? "it can" : "they can");
    }
  }
  finding.path = FindingPath{point.node, "where it does", true};
  // Event, alternative and goals together identify the step, so a caller can tell unworded points
  // of no return apart.
  finding.subject.event = point.step.event;
  finding.subject.alternative = point.step.alternative;
  finding.subject.goals = point.loses;
  return finding;
}

// Copies each finding, since the callback gets a const reference, and so holds them all in memory
// at once. Callers with large stories can use each() instead.
std::vector<Finding> ExplorationFindings::all() const {
  std::vector<Finding> findings;
  each([&findings](const Finding& finding) { findings.push_back(finding); });
  return findings;
}

// The order of these loops is the documented order of findings, and each_by_place collects in the
// same order for its ties. A finding passed to `take` is a temporary that ends with the call, so
// `take` must copy whatever it wants to keep.
void ExplorationFindings::each(const std::function<void(const Finding&)>& take) const {
  const explore::Exploration& ex = input_.exploration;
  for (std::size_t e = 0; e < ex.events.size(); ++e) {
    if (auto finding = event_finding(e)) take(with_gates(std::move(*finding)));
  }
  for (const explore::ConditionResult& c : ex.conditions) {
    if (auto finding = condition_finding(c)) take(with_gates(std::move(*finding)));
  }
  for (std::size_t i = 0; i < ex.stuck.examples.size(); ++i) {
    take(with_gates(state_finding(ex.stuck, i, stuck_kind_)));
  }
  // The summary of soft locks is optional, and without one that group is left out.
  if (ex.soft_locks) {
    for (std::size_t i = 0; i < ex.soft_locks->examples.size(); ++i) {
      take(with_gates(state_finding(*ex.soft_locks, i, Kind::SoftLock)));
    }
  }
  for (std::size_t i = 0; i < points_.size(); ++i) take(with_gates(no_return_finding(i)));
}

// `event` must be a valid id, as event_finding indexes with it. The rest is found by binary search
// in by_event_, so other events' examples and points are not scanned.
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
    // Undoes the numbering from the constructor. With 2 stuck examples and 1 soft lock, what = 4
    // is past both ranges and gives point 4 - 2 - 1 = 1.
    if (what < stuck) {
      findings.push_back(state_finding(ex.stuck, what, stuck_kind_));
    } else if (what < stuck + soft) {
      findings.push_back(state_finding(*ex.soft_locks, what - stuck, Kind::SoftLock));
    } else {
      findings.push_back(no_return_finding(what - stuck - soft));
    }
  }
  // The builders return default severities, so the gates are applied here in one pass over
  // everything gathered.
  for (Finding& finding : findings) finding = with_gates(std::move(finding));
  return findings;
}

std::vector<Finding> ExplorationFindings::about_conditions() const {
  std::vector<Finding> findings;
  for (const explore::ConditionResult& c : input_.exploration.conditions) {
    if (auto finding = condition_finding(c)) findings.push_back(with_gates(std::move(*finding)));
  }
  return findings;
}
// Reads the kind and the current severity, so it has to run after with_kind has set both. It takes
// the finding by value so that callers can move theirs in.
Finding ExplorationFindings::with_gates(Finding finding) const {
  finding.severity = options_.gates.severity(finding.kind, finding.severity);
  return finding;
}

// `g` must be a valid goal index. The resolved goals may be missing or fewer than the
// exploration's, in which case `target` is null: the finding then has no place, and why_ is handed
// the null pointer.
Finding ExplorationFindings::goal_finding(std::size_t g) const {
  const explore::Exploration& ex = input_.exploration;
  const explore::GoalResult& goal = ex.goals[g];
  const explore::GoalTarget* target = g < input_.goals.size() ? &input_.goals[g] : nullptr;
  const bool worded = options_.worded;
  const std::string text = worded ? support::display_text(goal.text) : std::string();
  Finding finding;
  switch (goal.verdict) {
    case explore::Verdict::Reachable:
      finding = with_kind(Kind::GoalReachable);
      if (worded) {
        finding.message = fmt::format("goal \"{}\" is reachable in {}", text,
                                      plural(ex.paths.distance(goal.at.node), "step", "steps"));
      }
      finding.path = FindingPath{goal.at.node, "path", goal.at.shortest};
      // Beside other goals, what loses this one.
      if (worded && ex.goals.size() > 1 && goal.soft_locks) {
        const support::BigCount& locked = goal.soft_locks->count;
        // The count is a BigCount, which plural() does not take, so singular and plural are chosen
        // here.
        finding.why.push_back(fmt::format("it cannot be reached from {} {}", locked.to_string(),
                                          locked == support::BigCount(1) ? "state" : "states"));
        if (!goal.no_return.empty()) {
          std::string line =
              fmt::format("{} can lose it:", plural(goal.no_return.size(), "step", "steps"));
          // The first step follows the colon after a space and the others after a semicolon, as in
          // "2 steps can lose it: a; b".
          for (std::size_t i = 0; i < goal.no_return.size(); ++i) {
            line += i == 0 ? " " : "; ";
            names_.append_step(line, goal.no_return[i].step);
          }
          finding.why.push_back(std::move(line));
        }
      }
      break;
    case explore::Verdict::Never:
      finding = with_kind(Kind::GoalUnreachable);
      if (worded) {
        finding.message = fmt::format("goal \"{}\" can never be reached", text);
        finding.why = why_->goal(goal, target);
      }
      finding.proof = goal.proof;
      break;
    case explore::Verdict::Unknown:
      finding = with_kind(Kind::GoalUnknown);
      if (worded) {
        finding.message = fmt::format(
            "whether goal \"{}\" can be reached is unknown: the search stopped first", text);
      }
      break;
  }
  // Only the first part decides the place. A condition takes precedence over events, and among its
  // events the first is used. If the part has neither, place and subject stay unset and the goal
  // index below still identifies the finding.
  if (target != nullptr && !target->parts.empty()) {
    const explore::GoalPart& first = target->parts.front();
    if (first.condition) {
      finding.place =
          place_of(input_.story.value_location(first.condition->aspect, first.condition->value));
      finding.subject.condition = first.condition;
    } else if (!first.events.empty()) {
      finding.place = place_of(input_.story.event_location(first.events.front()));
      finding.subject.event = first.events.front();
    }
  }
  finding.subject.goals.push_back(static_cast<std::uint32_t>(g));
  // Gated here, unlike in the other builders, so about_goals must not gate again.
  return with_gates(std::move(finding));
}

// Gives exactly one finding per goal, so position g in the result belongs to goal g. No option
// filters them.
std::vector<Finding> ExplorationFindings::about_goals() const {
  std::vector<Finding> findings;
  findings.reserve(input_.exploration.goals.size());
  for (std::size_t g = 0; g < input_.exploration.goals.size(); ++g) {
    findings.push_back(goal_finding(g));
  }
  return findings;
}

// Works from verdicts and counts without building findings, and takes no options, so an Unknown
// verdict is listed even where the options of a report leave it out.
std::vector<Found> exploration_found(const explore::Exploration& ex) {
  std::vector<Found> found;
  const auto add = [&](Kind kind) {
    // Kinds stay in the order first met. The linear search runs over distinct kinds only, so it
    // stays short however many events there are.
    if (std::none_of(found.begin(), found.end(), [&](const Found& f) { return f.kind == kind; })) {
      found.push_back({kind, info(kind).severity});
    }
  };
  for (const explore::EventResult& event : ex.events) {
    if (event.verdict == explore::Verdict::Never) add(Kind::NeverPossible);
    if (event.verdict == explore::Verdict::Unknown) add(Kind::Unknown);
  }
  for (const explore::ConditionResult& c : ex.conditions) {
    if (c.verdict == explore::Verdict::Never) add(Kind::NeverHolds);
    if (c.verdict == explore::Verdict::Unknown) add(Kind::Unknown);
  }
  // Tests the count and not the examples, so the kind is found even if no example was kept.
  if (ex.stuck.count > support::BigCount(0)) add(ex.endings ? Kind::DeadEnd : Kind::StuckState);
  if (ex.soft_locks && ex.soft_locks->count > support::BigCount(0)) add(Kind::SoftLock);
  // Gathered over the story's own list and those of all goals, then added once after the loop.
  bool no_return = !ex.no_return.empty();
  for (const explore::GoalResult& goal : ex.goals) {
    no_return = no_return || !goal.no_return.empty();
    switch (goal.verdict) {
      case explore::Verdict::Reachable:
        add(Kind::GoalReachable);
        break;
      case explore::Verdict::Never:
        add(Kind::GoalUnreachable);
        break;
      case explore::Verdict::Unknown:
        add(Kind::GoalUnknown);
        break;
    }
  }
  if (no_return) add(Kind::PointOfNoReturn);
  return found;
}

// Works in two passes: it first collects a small reference for each finding and sorts those, then
// builds the findings one by one in that order. Sorting finished findings would mean holding all
// their texts at once.
void ExplorationFindings::each_by_place(const std::function<void(const Finding&)>& take) const {
  const explore::Exploration& ex = input_.exploration;
  const loader::Story& story = input_.story;
  // What each finding is, and where, in the order of all().
  enum class What : std::uint8_t { Event, Condition, Stuck, SoftLock, NoReturn };
  struct Ref {
    // A view and not a copy, so the file name behind it must stay alive until sorting is done.
    std::string_view file;
    std::uint32_t line;
    What what;
    std::size_t index;
  };
  std::vector<Ref> refs;
  const auto at = [&](const loader::SourceLocation& place, What what, std::size_t index) {
    refs.push_back(Ref{place.file, place.line, what, index});
  };
  for (std::size_t e = 0; e < ex.events.size(); ++e) {
    const explore::Verdict verdict = ex.events[e].verdict;
    // Has to agree with the filter in event_finding. A laxer test here would only add references
    // that yield nothing later, but a stricter one would lose findings.
    if ((verdict == explore::Verdict::Reachable && !options_.paths) ||
        (verdict == explore::Verdict::Unknown && !options_.unknowns)) {
      continue;
    }
    at(story.event_location(e), What::Event, e);
  }
  for (std::size_t i = 0; i < ex.conditions.size(); ++i) {
    const explore::ConditionResult& c = ex.conditions[i];
    if (c.verdict == explore::Verdict::Reachable ||
        (c.verdict == explore::Verdict::Unknown && !options_.unknowns)) {
      continue;
    }
    at(story.value_location(c.condition.aspect, c.condition.value), What::Condition, i);
  }
  const auto states = [&](const explore::StateSummary& summary, What what) {
    for (std::size_t i = 0; i < summary.examples.size(); ++i) {
      const explore::PathNode node = summary.examples[i].node;
      if (node == 0 || node == explore::kNoNode) {
        refs.push_back(Ref{{}, 0, what, i});
      } else {
        at(story.event_location(ex.paths.step_into(node).event), what, i);
      }
    }
  };
  states(ex.stuck, What::Stuck);
  if (ex.soft_locks) states(*ex.soft_locks, What::SoftLock);
  for (std::size_t i = 0; i < points_.size(); ++i) {
    at(story.event_location(points_[i].point.step.event), What::NoReturn, i);
  }
  // References were added in the order of all(), and the stable sort keeps that order within one
  // file and line. An unstable sort could mix the kinds of finding there.
  std::stable_sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) {
    if (a.file != b.file) return a.file < b.file;
    return a.line < b.line;
  });
  for (const Ref& ref : refs) {
    switch (ref.what) {
      case What::Event:
        if (auto finding = event_finding(ref.index)) take(with_gates(std::move(*finding)));
        break;
      case What::Condition:
        if (auto finding = condition_finding(ex.conditions[ref.index])) {
          take(with_gates(std::move(*finding)));
        }
        break;
      case What::Stuck:
        take(with_gates(state_finding(ex.stuck, ref.index, stuck_kind_)));
        break;
      case What::SoftLock:
        take(with_gates(state_finding(*ex.soft_locks, ref.index, Kind::SoftLock)));
        break;
      case What::NoReturn:
        take(with_gates(no_return_finding(ref.index)));
        break;
    }
  }
}

// Builds a fresh ExplorationFindings on each call and so repeats the merging and indexing. A
// caller with several questions about one exploration should keep one object.
std::vector<Finding> exploration_findings(const ExplorationInput& input,
                                          const ExplorationFindingOptions& options) {
  return ExplorationFindings(input, options).all();
}

}  // namespace plotweave::findings
