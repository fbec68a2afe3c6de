// The reports of a comparison: its changes as findings, rendered by the
// findings layer in text and SARIF, and the JSON contract.
#include "diff/report.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

#include "diagnostics/json_writer.h"
#include "explore/report.h"
#include "findings/build.h"
#include "findings/names.h"
#include "findings/render.h"
#include "findings/why.h"
#include "support/display_text.h"
#include "support/version.h"

namespace plotweave::diff {
namespace {

using explore::Verdict;
using findings::Kind;

// Only a count of exactly 1 takes the singular, so 0 gives "0 steps" and 1 gives "1 step". Callers
// pass both forms, as no ending is derived here.
std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}
// The same choice for a count held as a BigCount, which is compared as a number before it is
// turned into text.
std::string plural(const support::BigCount& n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n.to_string(), n == support::BigCount(1) ? one : many);
}

// Copies the file name into a string of its own, so the place doesn't depend on the story's
// storage. The third member is set to 0, since only file and line are taken from the location.
findings::Place place_of(const loader::SourceLocation& location) {
  return findings::Place{std::string(location.file), location.line, 0};
}

// Where a change is told, and how it sorts: goals first, then what has no
// file, then the new version's places, then the old version's.
enum class Group : std::uint8_t { Goal, Story, New, Old };

// A finding with what the sort and the JSON need besides it. The change pointer aims into the
// comparison's list of changes, so the input must outlive every Worded made from it.
struct Worded {
  findings::Finding finding;
  // New is the starting value, which the wording methods replace where another group fits. If it
  // is still New at the end and the finding has no file, word() turns it into Story.
  Group group = Group::New;
  const Change* change = nullptr;
};

// The words of one version and the names, whys and paths they need.
struct Side {
  // Members are initialised in the order of declaration, and why is built from names, so names has
  // to stay declared before it.
  const Version& version;
  findings::Names names;
  findings::WhyNever why;
  std::span<const explore::GoalTarget> goals;
  std::string_view label;  // "old", "new"

  // Keeps a reference to the version and views of the targets and the label, all of which have to
  // outlive the Side.
  Side(const Version& v, std::span<const explore::GoalTarget> targets, std::string_view name)
      : version(v),
        names(v.story),
        why(names, v.compact, v.exploration),
        goals(targets),
        label(name) {}

  // Counts steps in this version's own paths. A node number has a meaning only within the
  // exploration it came from, so the witness must be one of this version's answers.
  [[nodiscard]] std::uint64_t steps(const explore::Witness& at) const {
    return version.exploration.paths.distance(at.node);
  }
  [[nodiscard]] std::string event(std::uint64_t e) const {
    return fmt::format("\"{}\"", names.event(e));
  }
  // "(day: second)", or for an event of one way nothing.
  [[nodiscard]] std::string way(std::uint64_t e, std::uint32_t way) const {
    // The leading space belongs to the result. Callers write "way{}" with no space of their own
    // and get either "way (day: second)" or plain "way".
    const std::string decided = names.way(e, way);
    return decided.empty() ? std::string() : fmt::format(" ({})", decided);
  }
};

class Wording {
 public:
  // Holds the input by reference and builds the names and whys of both versions once, so that one
  // Wording serves all changes of a comparison.
  explicit Wording(const ReportInput& in)
      : in_(in),
        old_(in.old_version, in.old_goals, "old"),
        new_(in.new_version, in.new_goals, "new") {}

  [[nodiscard]] const findings::Names& new_names() const { return new_.names; }

  // Fills in what all changes share, then leaves message, place, path and reasons to the method of
  // the subject. What depends on that method's result, such as the fallback of the group, has to
  // come after the switch.
  [[nodiscard]] Worded word(const Change& c) const {
    Worded out;
    out.change = &c;
    findings::Finding& f = out.finding;
    f.kind = c.kind;
    // The same change can get another severity under other gates, so the severity is worked out
    // for each report and not read from the change.
    f.severity = severity(c, in_.gates);
    switch (c.subject) {
      case Subject::Event:
        event_change(c, out);
        break;
      case Subject::Way:
        way_change(c, out);
        break;
      case Subject::Aspect:
        // For this subject the ids number aspects, not events. Both must be set, as old and new
        // name are read without a check.
        f.message = fmt::format("aspect \"{}\" was renamed \"{}\"",
                                support::display_text(old_.version.story.aspect_name(*c.old_id)),
                                support::display_text(new_.version.story.aspect_name(*c.new_id)));
        f.place = place_of(new_.version.story.aspect_location(*c.new_id));
        break;
      case Subject::Condition:
        condition_change(c, out);
        break;
      case Subject::Goal:
        goal_change(c, out);
        break;
      case Subject::SoftLock:
        soft_lock_change(c, out);
        break;
      case Subject::PointOfNoReturn:
        no_return_change(c, out);
        break;
      case Subject::DeadEnd:
        dead_end_change(c, out);
        break;
    }
    // The ids of an Aspect change number aspects, so new_id may be passed on as an event only for
    // these three subjects. Something that exists only in the old version gets no event here,
    // because its number would name another event in the new story.
    if (c.new_id && (c.subject == Subject::Event || c.subject == Subject::Way ||
                     c.subject == Subject::PointOfNoReturn)) {
      f.subject.event = c.new_id;
      f.subject.alternative = c.new_way;
    }
    if (c.new_condition) f.subject.condition = c.new_condition;
    if (c.goal) f.subject.goals.push_back(*c.goal);
    // Assigns the whole list after the single goal was pushed, so for this subject the change's
    // goals replace whatever the line before added.
    if (c.subject == Subject::PointOfNoReturn) f.subject.goals = c.goals;
    // Without a file there is nothing to sort by, so such a finding moves up to the story's group.
    // Old findings keep their group even without a file.
    if (out.group == Group::New && f.place.file.empty()) out.group = Group::Story;
    return out;
  }

 private:
  // What a version said, after a comma or in brackets: "reachable in 2
  // steps", "never possible", "unknown".
  static std::string verdict_words(const Side& side, const Answer& a) {
    // The answer must come from the given side, because the steps are counted in that side's
    // paths.
    switch (a.verdict) {
      case Verdict::Reachable:
        // A witness that isn't known to be the shortest gives only an upper limit: a distance of 5
        // then reads "reachable in 5 steps or fewer".
        return fmt::format("reachable in {}{}", plural(side.steps(a.at), "step", "steps"),
                           a.at.shortest ? "" : " or fewer");
      case Verdict::Never:
        return "never possible";
      case Verdict::Unknown:
        return "unknown";
    }
    return {};
  }

  // "the search stopped first", for the version whose answer is unknown.
  static std::string unknown_in(const Side& side) {
    // Worded to follow "is", as in "whether it can happen is unknown in the new version (its
    // search stopped first)".
    return fmt::format("unknown in the {} version (its search stopped first)", side.label);
  }

  void with_path(findings::Finding& f, const Answer& a, std::string_view title = "path") const {
    // A witness node is enough for a path, even when the verdict isn't Reachable. Callers pass the
    // answer of the new version, since the text and SARIF renderers look nodes up in the new
    // version's paths.
    if (a.verdict == Verdict::Reachable || a.at.node != explore::kNoNode) {
      f.path = findings::FindingPath{a.at.node, title, a.at.shortest};
    }
  }

  // The place of an event in the version that has it: the new one when it can.
  void place_event(const Change& c, Worded& out) const {
    // The old place is used only when the new version has no such event. The group Old then marks
    // it, which makes the JSON say "old" and the SARIF report drop the place.
    if (c.new_id) {
      out.finding.place = place_of(new_.version.story.event_location(*c.new_id));
    } else if (c.old_id) {
      out.finding.place = place_of(old_.version.story.event_location(*c.old_id));
      out.group = Group::Old;
    }
  }

  // The undecided sentence: "whether WHAT is unknown in the new version (...);
  // in the old version it was reachable in 2 steps".
  [[nodiscard]] std::string undecided(std::string_view what, const Change& c) const {
    // Expects one side to be unknown and quotes the other. With before unknown and after reachable
    // in 2 steps, the sentence ends "is unknown in the old version (its search stopped first); in
    // the new version: reachable in 2 steps". If before is known, the new version is taken as the
    // unknown one.
    const bool old_unknown = c.before.verdict == Verdict::Unknown;
    const Side& unknown = old_unknown ? old_ : new_;
    const Side& known = old_unknown ? new_ : old_;
    const Answer& answer = old_unknown ? c.after : c.before;
    return fmt::format("whether {} is {}; in the {} version: {}", what, unknown_in(unknown),
                       known.label, verdict_words(known, answer));
  }

  void event_change(const Change& c, Worded& out) const {
    findings::Finding& f = out.finding;
    place_event(c, out);
    // Takes the name from the new version where there is one, so a renamed event goes by its new
    // name. One of the two ids has to be set.
    const std::string name = c.new_id ? new_.event(*c.new_id) : old_.event(*c.old_id);
    switch (c.kind) {
      case Kind::Renamed:
        f.message = fmt::format("{} was renamed {}", old_.event(*c.old_id), name);
        break;
      case Kind::Added:
        // An unknown verdict gets a sentence of its own, since "is new: unknown" wouldn't tell the
        // reader that the search stopped.
        f.message =
            c.after.verdict == Verdict::Unknown
                ? fmt::format("{} is new; whether it can happen is {}", name, unknown_in(new_))
                : fmt::format("{} is new: {}", name, verdict_words(new_, c.after));
        with_path(f, c.after);
        break;
      case Kind::Removed:
        f.message = fmt::format("{} was removed (in the old version: {})", name,
                                verdict_words(old_, c.before));
        break;
      case Kind::NowImpossible:
        // The same kind covers two stories: an event that was there before and lost its last way
        // to happen, and one that is new and impossible from the start. Whether before is present
        // tells them apart, as only the first has an old answer to quote.
        f.message = c.before.present
                        ? fmt::format("{} can no longer happen (in the old version: {})", name,
                                      verdict_words(old_, c.before))
                        : fmt::format("{} is new and can never happen", name);
        // The reasons come from the new version, so new_id must be set for this kind, whichever
        // sentence was chosen.
        f.why = new_.why.event(*c.new_id);
        f.proof = c.after.proof;
        break;
      case Kind::NowPossible:
        f.message = fmt::format("{} can now happen: {}", name, verdict_words(new_, c.after));
        with_path(f, c.after);
        break;
      case Kind::Undecided:
        f.message = undecided(fmt::format("{} can happen", name), c);
        break;
      // Kinds that don't apply to an event leave the message empty; the other wording methods with
      // such a default do the same.
      default:
        break;
    }
  }

  void way_change(const Change& c, Worded& out) const {
    findings::Finding& f = out.finding;
    place_event(c, out);
    const std::string event = c.new_id ? new_.event(*c.new_id) : old_.event(*c.old_id);
    // A way can be gone from an event that still exists. Then new_id is set and new_way isn't: the
    // event is named and placed by the new version, while the way's words come from the old one.
    // Way numbers must be looked up with the event id of the same version.
    const std::string way =
        c.new_way ? new_.way(*c.new_id, *c.new_way) : old_.way(*c.old_id, *c.old_way);
    switch (c.kind) {
      case Kind::Added:
        // With a way of "(day: second)" that is reachable in 3 steps this gives: "X" has a new way
        // (day: second): reachable in 3 steps.
        f.message =
            c.after.verdict == Verdict::Unknown
                ? fmt::format("{} has a new way{}; whether it can be taken is {}", event, way,
                              unknown_in(new_))
                : fmt::format("{} has a new way{}: {}", event, way, verdict_words(new_, c.after));
        with_path(f, c.after);
        break;
      case Kind::Removed:
        f.message = fmt::format("the way{} of {} was removed (in the old version: {})", way, event,
                                verdict_words(old_, c.before));
        break;
      case Kind::NowImpossible:
        // Without an old answer the way is new, so there is nothing to quote and the sentence says
        // that it can never be taken.
        f.message = c.before.present
                        ? fmt::format(
                              "the way{} of {} can no longer be taken (in the old "
                              "version: {})",
                              way, event, verdict_words(old_, c.before))
                        : fmt::format("{} has a new way{} that can never be taken", event, way);
        // Asks for the reasons of this one way and not of its event, which may still happen by
        // another way.
        f.why = new_.why.alternative(*c.new_id, *c.new_way);
        f.proof = c.after.proof;
        break;
      case Kind::NowPossible:
        f.message = fmt::format("the way{} of {} can now be taken: {}", way, event,
                                verdict_words(new_, c.after));
        with_path(f, c.after);
        break;
      case Kind::Undecided:
        f.message = undecided(fmt::format("the way{} of {} can be taken", way, event), c);
        break;
      default:
        break;
    }
  }

  void condition_change(const Change& c, Worded& out) const {
    findings::Finding& f = out.finding;
    // Conditions are told from the new version's side, so new_condition must be set for each kind
    // that comes here. Only a rename also reads old_condition.
    const explore::Condition now = *c.new_condition;
    f.place = place_of(new_.version.story.value_location(now.aspect, now.value));
    const std::string name = new_.names.condition(now);
    switch (c.kind) {
      case Kind::Renamed:
        f.message = fmt::format("{} was renamed {}", old_.names.condition(*c.old_condition), name);
        break;
      case Kind::NowNeverHolds:
        f.message = c.before.present ? fmt::format("{} can no longer hold (in the old version: {})",
                                                   name, verdict_words(old_, c.before))
                                     : fmt::format("{} is new and can never hold", name);
        // A fixpoint proof has a derivation that WhyNever can put into words. For another proof
        // the reason given is that the finished search met no state with this condition.
        f.why.push_back(c.after.proof == explore::Proof::Fixpoint
                            ? new_.why.condition(now)
                            : std::string("no reachable state has it (the search is complete)"));
        f.proof = c.after.proof;
        break;
      case Kind::NowHolds:
        f.message = fmt::format("{} can now hold: {}", name, verdict_words(new_, c.after));
        with_path(f, c.after);
        break;
      case Kind::Undecided:
        f.message = undecided(fmt::format("{} can hold", name), c);
        break;
      default:
        break;
    }
  }

  // Goals are numbered by their position in the input's list, which both versions share. The
  // number is therefore good for either side.
  [[nodiscard]] std::string goal_name(std::uint32_t g) const {
    return fmt::format("goal \"{}\"", support::display_text(in_.goals[g]));
  }

  // A goal's place: its first part in the new version, where it names something.
  void place_goal(std::uint32_t g, Worded& out) const {
    // Set before the early return, so that a goal without a place is still listed among the goals.
    out.group = Group::Goal;
    // Turns the input's goal number into the new version's own index, which is empty when the goal
    // names nothing there. The targets are checked for length as well, and a goal without a usable
    // target simply keeps an empty place.
    const std::optional<std::uint32_t> index = new_.version.goals[g];
    if (!index || *index >= new_.goals.size() || new_.goals[*index].parts.empty()) return;
    const explore::GoalPart& part = new_.goals[*index].parts.front();
    const loader::Story& story = new_.version.story;
    // A part is either a condition, placed at its value, or a set of events, of which the first
    // gives the place.
    if (part.condition) {
      out.finding.place =
          place_of(story.value_location(part.condition->aspect, part.condition->value));
    } else if (!part.events.empty()) {
      out.finding.place = place_of(story.event_location(part.events.front()));
    }
  }

  // Why a goal of the new version can never be reached, a line each.
  [[nodiscard]] std::vector<std::string> goal_why(std::uint32_t g) const {
    const std::optional<std::uint32_t> index = new_.version.goals[g];
    if (!index) return {};
    // A missing target is passed on as null, while the explored result is read by index without a
    // check. The index must therefore be valid for the exploration.
    const explore::GoalTarget* target = *index < new_.goals.size() ? &new_.goals[*index] : nullptr;
    return new_.why.goal(new_.version.exploration.goals[*index], target);
  }

  void goal_change(const Change& c, Worded& out) const {
    findings::Finding& f = out.finding;
    const std::uint32_t g = *c.goal;
    place_goal(g, out);
    const std::string name = goal_name(g);
    switch (c.kind) {
      case Kind::GoalLost:
        // The new version is tested first: a goal that names nothing there has no reasons to list.
        // Next comes a goal that the old version didn't have, and only when both have it can the
        // sentence speak of a loss.
        if (!c.after.present) {
          f.message = fmt::format("{} names nothing in the new version (in the old version: {})",
                                  name, verdict_words(old_, c.before));
        } else if (!c.before.present) {
          f.message = fmt::format(
              "{} names nothing in the old version and can never be reached "
              "in the new",
              name);
          f.why = goal_why(g);
        } else {
          f.message = fmt::format("{} can no longer be reached (in the old version: {})", name,
                                  verdict_words(old_, c.before));
          f.why = goal_why(g);
        }
        f.proof = c.after.proof;
        break;
      case Kind::GoalGained:
        // The verdict's words are set inside the second sentence, which reads "is reachable in 3
        // steps in the new".
        f.message =
            c.before.present
                ? fmt::format("{} can now be reached: {}", name, verdict_words(new_, c.after))
                : fmt::format("{} names nothing in the old version and is {} in the new", name,
                              verdict_words(new_, c.after));
        with_path(f, c.after);
        break;
      case Kind::GoalPathLength:
        // Each distance is counted in its own version. Going from 3 to 5 gives "is now reached in
        // 5 steps, not 3", with the unit only on the first number.
        f.message =
            fmt::format("{} is now reached in {}, not {}", name,
                        plural(new_.steps(c.after.at), "step", "steps"), old_.steps(c.before.at));
        with_path(f, c.after);
        break;
      case Kind::Undecided:
        // undecided() would quote the old version's answer, and a goal that names nothing there
        // has none. That case therefore gets its own sentence.
        f.message = c.before.present
                        ? undecided(fmt::format("{} can be reached", name), c)
                        : fmt::format(
                              "{} names nothing in the old version, and whether it can "
                              "be reached is {}",
                              name, unknown_in(new_));
        break;
      default:
        break;
    }
  }

  // "3 states", or "unknown (the search stopped first)".
  [[nodiscard]] static std::string states_words(const std::optional<support::BigCount>& states) {
    // An absent count and a zero count differ: the first means that the number isn't known, the
    // second is a definite "none".
    if (!states) return "unknown";
    if (states->is_zero()) return "none";
    return plural(*states, "state", "states");
  }

  // The example state of the new version: its place, path and values.
  void new_state(findings::Finding& f, const Answer& after,
                 const std::optional<explore::StateSummary>& summary) const {
    // With no node the finding stays as it is, so a place set earlier, such as a goal's, is kept.
    // Otherwise the place of the state replaces it.
    if (after.at.node == explore::kNoNode) return;
    f.place =
        findings::state_place(new_.version.story, new_.version.exploration.paths, after.at.node);
    f.path = findings::FindingPath{after.at.node, "path", true};
    // The values are those of the summary's first example. They stay empty if there is no summary
    // or it holds no example.
    if (summary && !summary->examples.empty()) f.values = summary->examples.front().values;
  }

  void soft_lock_change(const Change& c, Worded& out) const {
    findings::Finding& f = out.finding;
    const std::string who = c.goal ? goal_name(*c.goal) : std::string("every goal");
    // Two levels of absence: the pointer is null when the new version doesn't have the goal, and
    // the optional it points to is empty when there is no summary.
    const std::optional<explore::StateSummary>* summary = nullptr;
    if (c.goal && new_.version.goals[*c.goal]) {
      summary = &new_.version.exploration.goals[*new_.version.goals[*c.goal]].soft_locks;
    } else if (!c.goal) {
      summary = &new_.version.exploration.soft_locks;
    }
    // Told with its goal, or with the story for every goal; a state of the
    // new version is told at its place.
    if (c.goal) place_goal(*c.goal, out);
    out.group = c.goal ? Group::Goal : Group::Story;
    switch (c.kind) {
      case Kind::SoftLockAdded:
        f.message = c.goal ? fmt::format("{} can now be lost: {} cannot reach it", who,
                                         states_words(c.after.states))
                           : fmt::format(
                                 "the story can now be lost: no goal can be reached "
                                 "from {}",
                                 states_words(c.after.states));
        if (summary != nullptr) new_state(f, c.after, *summary);
        // Once it has a file the finding is sorted by place with the other findings of the new
        // version. A goal's place that new_state() left alone counts too.
        if (!f.place.file.empty()) out.group = Group::New;
        break;
      case Kind::SoftLockGone:
        f.message = c.goal ? fmt::format(
                                 "{} can no longer be lost (in the old version: {} "
                                 "could not reach it)",
                                 who, states_words(c.before.states))
                           : fmt::format(
                                 "the story can no longer be lost (in the old version: "
                                 "no goal could be reached from {})",
                                 states_words(c.before.states));
        break;
      case Kind::Undecided: {
        // Here a missing count of states marks the unknown side, not the verdict. With before
        // missing and 3 states after, the new version is quoted: "3 states from which it cannot be
        // reached".
        const bool old_unknown = !c.before.states;
        const Side& unknown = old_unknown ? old_ : new_;
        const Side& known = old_unknown ? new_ : old_;
        f.message = fmt::format(
            "whether {} can be lost is {}; in the {} version: {} from which {} cannot be reached",
            c.goal ? who : std::string("the story"), unknown_in(unknown), known.label,
            states_words(old_unknown ? c.after.states : c.before.states),
            c.goal ? "it" : "any goal");
        break;
      }
      default:
        break;
    }
  }

  [[nodiscard]] std::string goal_list(const std::vector<std::uint32_t>& goals) const {
    std::string out = goals.size() == 1 ? "goal " : "goals ";
    for (std::size_t i = 0; i < goals.size(); ++i) {
      // The last name is joined with "and", the others with commas. For three goals, i = 1 gives
      // ", " and i = 2 gives " and ", hence: goals "a", "b" and "c".
      if (i > 0) out += i + 1 == goals.size() ? " and " : ", ";
      out += fmt::format("\"{}\"", support::display_text(in_.goals[goals[i]]));
    }
    return out;
  }

  void no_return_change(const Change& c, Worded& out) const {
    findings::Finding& f = out.finding;
    place_event(c, out);
    // A step is an event taken in one way, so the id and the way of the same version must both be
    // set.
    const std::string step = c.new_id ? new_.names.decided_step({*c.new_id, *c.new_way})
                                      : old_.names.decided_step({*c.old_id, *c.old_way});
    // Every kind other than the added one is worded as the point of no return being gone.
    if (c.kind == Kind::PointOfNoReturnAdded) {
      f.message = fmt::format("taking \"{}\" now loses {}", step, goal_list(c.goals));
      // The title reads on from the message, as the path leads to the state where taking the step
      // loses the goals.
      f.path = findings::FindingPath{c.after.at.node, "where it does", true};
    } else {
      f.message = fmt::format("taking \"{}\" no longer loses {}", step, goal_list(c.goals));
    }
  }

  void dead_end_change(const Change& c, Worded& out) const {
    findings::Finding& f = out.finding;
    out.group = Group::Story;
    switch (c.kind) {
      case Kind::DeadEndAdded: {
        f.message =
            fmt::format("play can now end where no ending holds: {}", states_words(c.after.states));
        const std::optional<explore::StateSummary> stuck = new_.version.exploration.stuck;
        new_state(f, c.after, stuck);
        // As with soft locks, a dead end with a known place is sorted among the new version's
        // places, and one without stays with the story.
        if (!f.place.file.empty()) out.group = Group::New;
        break;
      }
      case Kind::DeadEndGone:
        f.message =
            fmt::format("play no longer ends where no ending holds (in the old version: {})",
                        states_words(c.before.states));
        break;
      case Kind::Undecided: {
        // The side without a count is the unknown one, and the count of the other is quoted after
        // its label.
        const bool old_unknown = !c.before.states;
        f.message = fmt::format(
            "whether play can end where no ending holds is {}; in the {} "
            "version: {}",
            unknown_in(old_unknown ? old_ : new_), old_unknown ? "new" : "old",
            states_words(old_unknown ? c.after.states : c.before.states));
        break;
      }
      default:
        break;
    }
  }

  const ReportInput& in_;
  Side old_;
  Side new_;
};

// The single source of order for all reports, so text, SARIF and JSON list the changes alike. The
// pointers in the result stay valid only as long as the input's changes aren't moved.
std::vector<Worded> worded_changes(const ReportInput& input) {
  const Wording wording(input);
  std::vector<Worded> worded;
  worded.reserve(input.comparison.changes.size());
  for (const Change& change : input.comparison.changes) worded.push_back(wording.word(change));
  // The sort must be stable: changes that compare equal, such as several at one line, keep the
  // order the comparison gave them.
  std::stable_sort(worded.begin(), worded.end(), [](const Worded& a, const Worded& b) {
    if (a.group != b.group) return a.group < b.group;
    // Treats all members of these two groups as equal, which leaves them in the comparison's order
    // even when they have places.
    if (a.group == Group::Goal || a.group == Group::Story) return false;
    const findings::Place& x = a.finding.place;
    const findings::Place& y = b.finding.place;
    if (x.file != y.file) return x.file < y.file;
    return x.line < y.line;
  });
  return worded;
}

// What the summary counts.
struct Tally {
  std::uint64_t renamed = 0;
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::uint64_t other = 0;  // changes for the player
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::uint64_t notes = 0;
};

// Counts each finding twice over, once by kind and once by severity. The four counters of kinds
// therefore add up to the number of findings.
Tally tally(std::span<const findings::Finding> found) {
  Tally t;
  for (const findings::Finding& f : found) {
    switch (f.kind) {
      case Kind::Renamed:
        ++t.renamed;
        break;
      case Kind::Added:
        ++t.added;
        break;
      case Kind::Removed:
        ++t.removed;
        break;
      default:
        ++t.other;
        break;
    }
    switch (f.severity) {
      case findings::Severity::Error:
        ++t.errors;
        break;
      case findings::Severity::Warning:
        ++t.warnings;
        break;
      case findings::Severity::Note:
        ++t.notes;
        break;
    }
  }
  return t;
}

// "144", "at least 1000000, at most 2^…": what a version knows of its states.
std::string states_text(const StateCount& count) {
  // Only a complete search knows the exact number. One that stopped early has seen at least this
  // many, and the upper bound is added when there is one.
  if (count.complete) return count.states.to_string();
  std::string out = fmt::format("at least {}", count.states.to_string());
  if (count.bound) out += fmt::format(", at most {}", count.bound->to_string());
  return out;
}

std::string summary_line(const ReportInput& in, const Tally& t) {
  std::string out = fmt::format("compared {} with {}: ", support::display_text(in.old_path),
                                support::display_text(in.new_path));
  std::vector<std::string> parts;
  if (t.renamed > 0) parts.push_back(fmt::format("{} renamed", t.renamed));
  if (t.added > 0) parts.push_back(fmt::format("{} added", t.added));
  if (t.removed > 0) parts.push_back(fmt::format("{} removed", t.removed));
  // This part is written in either case, so the list is never empty and the colon always has
  // something after it.
  if (t.other == 0) {
    parts.emplace_back("no change for the player");
  } else {
    parts.push_back(plural(t.other, "change for the player", "changes for the player"));
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ", ";
    out += parts[i];
  }
  std::vector<std::string> severities;
  if (t.errors > 0) severities.push_back(plural(t.errors, "error", "errors"));
  if (t.warnings > 0) severities.push_back(plural(t.warnings, "warning", "warnings"));
  // Notes don't appear in the brackets, so a comparison with nothing but notes has no brackets at
  // all.
  if (!severities.empty()) {
    out += " (";
    for (std::size_t i = 0; i < severities.size(); ++i) {
      if (i > 0) out += ", ";
      out += severities[i];
    }
    out += ')';
  }
  const Comparison& cmp = in.comparison;
  const std::string before = states_text(cmp.old_states);
  const std::string after = states_text(cmp.new_states);
  // Equal texts count as "in both" only if both searches were complete. Two searches that each
  // stopped at 1000000 states show the same lower bound, which doesn't make their totals equal.
  if (cmp.old_states.complete && cmp.new_states.complete && before == after) {
    out += fmt::format("; reachable states: {} in both", before);
  } else {
    out += fmt::format("; reachable states: {} before, {} after", before, after);
  }
  // These answers aren't among the changes, so the line mentions them to show how much the
  // comparison left open.
  if (cmp.unknown_in_both > 0) {
    out += fmt::format("; {} unknown in both versions",
                       plural(cmp.unknown_in_both, "answer", "answers"));
  }
  out += '\n';
  return out;
}

}  // namespace

std::vector<findings::Finding> change_findings(const ReportInput& input, bool sarif) {
  std::vector<Worded> worded = worded_changes(input);
  std::vector<findings::Finding> out;
  out.reserve(worded.size());
  for (Worded& w : worded) {
    if (sarif) {
      // A sentence of its own: capitalised (the renderer ends it).
      if (w.group == Group::Old) w.finding.place = {};
      std::string& message = w.finding.message;
      // Changes only the letters a to z. A message that starts with a quoted event name keeps its
      // first character.
      if (!message.empty() && message.front() >= 'a' && message.front() <= 'z') {
        message.front() = static_cast<char>(message.front() - 'a' + 'A');
      }
    }
    // The findings are moved out, so worded must not be read after this loop.
    out.push_back(std::move(w.finding));
  }
  return out;
}

void write_text(const ReportInput& input, support::OutputBuffer& out) {
  const std::vector<findings::Finding> found = change_findings(input);
  // The context knows the new version alone. Paths and subjects of findings must therefore hold
  // node and event numbers of the new version.
  const findings::Names names(input.new_version.story);
  const findings::RenderContext context{input.new_path, &input.new_version.exploration.paths,
                                        &names};
  std::string text;
  for (const findings::Finding& finding : found) {
    // Clearing keeps the string's memory for the next finding, as append_text adds to what is
    // there.
    text.clear();
    findings::append_text(text, finding, context);
    out.append(text);
  }
  // Counted from the same findings that were just written, so the totals match the lines above
  // them.
  out.append(summary_line(input, tally(found)));
}

namespace {

// These words are part of the JSON contract, so changing one breaks its readers.
std::string_view subject_name(Subject subject) {
  switch (subject) {
    case Subject::Event:
      return "event";
    case Subject::Way:
      return "way";
    case Subject::Aspect:
      return "aspect";
    case Subject::Condition:
      return "condition";
    case Subject::Goal:
      return "goal";
    case Subject::SoftLock:
      return "soft-lock";
    case Subject::PointOfNoReturn:
      return "point-of-no-return";
    case Subject::DeadEnd:
      return "dead-end";
  }
  return {};
}

// Writes the name as an array of its segments, which spares readers from splitting it. The event
// number must belong to the given story.
void json_name(diagnostics::JsonWriter& json, std::string_view key, const loader::Story& story,
               std::uint64_t event) {
  json.key(key);
  json.begin_array();
  for (const std::string_view segment : story.event_name(event)) json.display_string(segment);
  json.end_array();
}

// Aspect and value are written by name, since their numbers hold only within one story.
void json_condition(diagnostics::JsonWriter& json, std::string_view key, const loader::Story& story,
                    const explore::Condition& c) {
  json.key(key);
  json.begin_object();
  json.key("aspect");
  json.display_string(story.aspect_name(c.aspect));
  json.key("value");
  json.display_string(story.value_name(c.aspect, c.value));
  json.end_object();
}

void json_answer(diagnostics::JsonWriter& json, std::string_view key, const Version& version,
                 const Change& change, const Answer& answer) {
  json.key(key);
  // A null answer means that the version doesn't have the thing at all. This differs from an
  // object whose "states" is null, where it exists but the count is unknown.
  if (!answer.present) {
    json.null();
    return;
  }
  json.begin_object();
  // The subject decides the members: a count of states for soft locks and dead ends, steps alone
  // for a point of no return, and a verdict for the rest.
  switch (change.subject) {
    case Subject::SoftLock:
    case Subject::DeadEnd:
      json.key("states");
      if (answer.states) {
        json.number(*answer.states);
      } else {
        json.null();
      }
      break;
    case Subject::PointOfNoReturn:
      json.member("steps", version.exploration.paths.distance(answer.at.node));
      break;
    default:
      json.member("verdict", findings::to_string(answer.verdict));
      if (answer.verdict == Verdict::Never) {
        json.member("proof", findings::to_string(answer.proof));
      }
      if (answer.verdict == Verdict::Reachable) {
        json.member("steps", version.exploration.paths.distance(answer.at.node));
        // Written only when it is false, so readers take a missing "shortest" to mean that the
        // steps are the minimum.
        if (!answer.at.shortest) json.member("shortest", false);
      }
      break;
  }
  json.end_object();
}

void json_search(diagnostics::JsonWriter& json, std::string_view key, std::string_view path,
                 const Version& version) {
  const explore::SearchStats& search = version.exploration.search;
  json.key(key);
  json.begin_object();
  json.key("story");
  json.display_string(path);
  json.member("engine", findings::to_string(search.engine));
  json.member("complete", search.complete);
  json.member("states", search.states);
  // A complete search has an exact count, so a bound would add nothing and is left out even if one
  // is set.
  if (!search.complete && search.bound) json.member("bound", *search.bound);
  json.member("timed_out", search.timed_out);
  json.end_object();
}

}  // namespace

void write_json(const ReportInput& input, support::OutputBuffer& out) {
  // Uses the wording directly and not change_findings(), because each entry also needs its group
  // and the change behind it.
  const std::vector<Worded> worded = worded_changes(input);
  const Version& old_v = input.old_version;
  const Version& new_v = input.new_version;
  diagnostics::JsonWriter json(out);
  json.begin_object();
  json.member("format", std::string_view("plotweave-diff"));
  json.member("version", kJsonVersion);
  json_search(json, "old", input.old_path, old_v);
  json_search(json, "new", input.new_path, new_v);
  json.key("changes");
  json.begin_array();
  std::vector<findings::Finding> found;
  found.reserve(worded.size());
  for (std::size_t i = 0; i < worded.size(); ++i) {
    const findings::Finding& f = worded[i].finding;
    const Change& c = *worded[i].change;
    json.begin_object();
    json.member("code", findings::info(f.kind).code);
    json.member("severity", findings::to_string(f.severity));
    json.member("subject", subject_name(c.subject));
    json.key("message");
    json.string(f.message);
    // Version, file and line come together or not at all. Every group but Old counts as "new", so
    // goals and story findings with a place are marked "new" too.
    if (!f.place.file.empty()) {
      json.member("version", std::string_view(worded[i].group == Group::Old ? "old" : "new"));
      json.key("file");
      json.display_string(f.place.file);
      json.member("line", std::uint64_t{f.place.line});
    }
    switch (c.subject) {
      case Subject::Event:
      case Subject::Way:
      case Subject::PointOfNoReturn:
        if (c.new_id) json_name(json, "event", new_v.story, *c.new_id);
        // The old name is needed in two cases. An event that only the old version has is written
        // as "event", and a renamed one as "old_event" beside its new name, so no key is written
        // twice.
        if (c.old_id && (!c.new_id || c.kind == Kind::Renamed)) {
          json_name(json, c.new_id ? "old_event" : "event", old_v.story, *c.old_id);
        }
        if (c.new_way || c.old_way) {
          // The way is read from the new version when it has one there, otherwise from the old,
          // always with the event id of the same version. Unlike the message, the value has no
          // brackets, and an event of one way gets no "way" member.
          const findings::Names names(c.new_way ? new_v.story : old_v.story);
          const std::string way =
              c.new_way ? names.way(*c.new_id, *c.new_way) : names.way(*c.old_id, *c.old_way);
          if (!way.empty()) {
            json.key("way");
            json.display_string(way);
          }
        }
        break;
      case Subject::Aspect:
        json.key("aspect");
        // Both names are written without a check of the ids, so an aspect change must carry both.
        json.display_string(new_v.story.aspect_name(*c.new_id));
        json.key("old_aspect");
        json.display_string(old_v.story.aspect_name(*c.old_id));
        break;
      case Subject::Condition:
        json_condition(json, "condition", new_v.story, *c.new_condition);
        if (c.kind == Kind::Renamed) {
          json_condition(json, "old_condition", old_v.story, *c.old_condition);
        }
        break;
      case Subject::Goal:
      case Subject::SoftLock:
      case Subject::DeadEnd:
        // These have no name of their own to write here. Their goal, if any, follows below.
        break;
    }
    if (c.goal) json.member("goal", std::string_view(input.goals[*c.goal]));
    if (!c.goals.empty()) {
      json.key("goals");
      json.begin_array();
      for (const std::uint32_t g : c.goals) json.string(input.goals[g]);
      json.end_array();
    }
    // A rename is told by its names alone. For other kinds each answer goes with its own version,
    // in whose paths the steps are counted.
    if (c.kind != Kind::Renamed) {
      json_answer(json, "before", old_v, c, c.before);
      json_answer(json, "after", new_v, c, c.after);
    }
    if (c.introduces) json.member("introduces", findings::info(*c.introduces).code);
    json.end_object();
    // Copied, as worded is const and tally() wants a plain run of findings.
    found.push_back(f);
  }
  json.end_array();
  // The summary comes after the changes and is counted from the same list, so its four counters of
  // kinds add up to the length of "changes".
  const Tally t = tally(found);
  json.key("summary");
  json.begin_object();
  json.member("renamed", t.renamed);
  json.member("added", t.added);
  json.member("removed", t.removed);
  json.member("changes", t.other);
  json.member("errors", t.errors);
  json.member("warnings", t.warnings);
  json.member("notes", t.notes);
  json.member("unknown_in_both", input.comparison.unknown_in_both);
  json.end_object();
  json.end_object();
  json.newline();
}

void write_sarif(const ReportInput& input, support::OutputBuffer& out) {
  const findings::Names names(input.new_version.story);
  const findings::RenderContext context{input.new_path, &input.new_version.exploration.paths,
                                        &names};
  std::vector<Kind> rules;
  // Lists each rule of the diff tool, whether or not this comparison has a result for it, so the
  // rules don't vary from run to run.
  for (const findings::KindInfo& kind : findings::all_kinds()) {
    if (kind.tool == findings::Tool::Diff) rules.push_back(kind.kind);
  }
  const std::string_view story_path = input.new_path;
  findings::SarifOptions options{
      .tool = {"plotweave", support::kVersion, ""},
      .rules = rules,
      .relative =
          [story_path](std::string_view file) {
            // Turns a finding's file into a path relative to the root that the new story's path
            // implies. The lambda holds only a view of that path, so the input has to outlive the
            // log.
            return std::string(explore::path_below_root(story_path, file));
          },
      .whole_lines = true,
      .root_uri = input.root_uri};
  // The rules' levels follow the gates of a severity; a change that fails a
  // gate of a kind is an error result of its rule.
  for (const findings::Gate gate : {findings::Gate::Error, findings::Gate::Warning}) {
    // Passes on just the two severity gates, and only those that the input has set.
    if (input.gates.contains(gate)) options.gates.add(gate);
  }
  findings::SarifLog log(options, context, out);
  // Asks for the SARIF form of the findings, with capitalised messages and no places of the old
  // version.
  for (const findings::Finding& finding : change_findings(input, true)) log.add(finding);
  // Has to follow the last add(), as it closes the log.
  log.finish();
}

}  // namespace plotweave::diff
