// The why of what can never happen.
#include "findings/why.h"

#include <fmt/format.h>

#include <algorithm>

namespace plotweave::findings {

// Does the work of explaining up front, so that the public methods only look text up and assemble
// lines. It marks the conditions worth explaining, collects the events that bring each about, then
// joins their names into one phrase per condition. Every table is indexed by a condition's aspect
// start plus its value, and the last start is the number of conditions. The two result tables are
// sized from condition_starts_, so that member must stay declared before them.
WhyNever::WhyNever(const Names& names, const explore::CompactStory& compact,
                   const explore::Exploration& exploration)
    : names_(names),
      compact_(compact),
      exploration_(exploration),
      condition_starts_(compact.condition_starts()),
      bringers_(condition_starts_.back()),
      several_(condition_starts_.back(), false) {
  // The conditions that need an explanation: those some way or goal is
  // blocked by, and those the fixpoint proved never (which blocks the ways
  // of an exploration without results per way).
  std::vector<bool> wanted(condition_starts_.back(), false);
  // With starts 0, 3, 5, value 1 of aspect 1 has index 3 + 1 = 4, the last of five conditions.
  const auto want = [&](const explore::Condition& c) {
    wanted[condition_starts_[c.aspect] + c.value] = true;
  };
  for (const explore::EventResult& event : exploration.events) {
    for (const explore::AlternativeResult& way : event.alternatives) {
      for (const explore::Condition& c : way.blocked_by) want(c);
    }
  }
  for (const explore::GoalResult& goal : exploration.goals) {
    for (const explore::Condition& c : goal.blocked_by) want(c);
  }
  for (const explore::ConditionResult& c : exploration.conditions) {
    if (c.proof == explore::Proof::Fixpoint) want(c.condition);
  }
  // The events that bring each wanted condition about, in one pass over the
  // story, then each list named once: the why of every way blocked by the
  // condition repeats it.
  std::vector<std::vector<std::uint64_t>> events(condition_starts_.back());
  for (std::size_t e = 0; e < compact.event_count(); ++e) {
    for (std::uint32_t alt = compact.event_starts[e]; alt < compact.event_starts[e + 1]; ++alt) {
      for (const explore::CompactEntry& entry : compact.entries_of(alt)) {
        // An entry with equal ends requires its value but does not change it, so it brings nothing
        // about.
        if (entry.from == entry.to) continue;
        const std::uint64_t c = condition_starts_[entry.aspect] + entry.to;
        if (!wanted[c]) continue;
        std::vector<std::uint64_t>& list = events[c];
        // Events are visited in ascending order, so an event already listed through an earlier way
        // can only be the last element; comparing with that one is enough to list it once.
        if (list.empty() || list.back() != e) list.push_back(e);
      }
    }
  }
  for (std::size_t c = 0; c < events.size(); ++c) {
    const std::vector<std::uint64_t>& list = events[c];
    std::string& named = bringers_[c];
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Two names give "a" and "b"; three give "a", "b" and "c", as only the last name is preceded
      // by the word.
      if (i > 0) named += i + 1 == list.size() ? " and " : ", ";
      named += '"';
      names_.append_event(named, list[i]);
      named += '"';
    }
    several_[c] = list.size() > 1;
  }
}

// Valid only for conditions the constructor marked: any other also has an empty phrase here, and
// would read as if nothing brought it about.
std::string WhyNever::bringers(const explore::Condition& condition, bool relative) const {
  const std::size_t c = condition_starts_[condition.aspect] + condition.value;
  const std::string& named = bringers_[c];
  if (named.empty()) return relative ? "which nothing brings about" : "nothing brings it about";
  // For one event the relative form reads: which only "a" brings about, and it can never happen
  // itself. For two the plain form reads: only "a" and "b" bring it about, and they can never
  // happen themselves.
  std::string out = relative ? "which only " : "only ";
  out += named;
  const bool one = !several_[c];
  out += one ? " brings" : " bring";
  out += relative ? " about" : " it about";
  out += one ? ", and it can never happen itself" : ", and they can never happen themselves";
  return out;
}

std::string WhyNever::condition(const explore::Condition& condition) const {
  return bringers(condition, false);
}

std::string WhyNever::which(const explore::Condition& condition) const {
  return bringers(condition, true);
}

// Rebuilds a way's result from the conditions alone, for ways the exploration kept no result of.
// It looks at the value each entry starts from, since that is what must hold before the way
// applies. Without a blocked condition the result stays as constructed, which event() tests for.
explore::AlternativeResult WhyNever::derived_way(std::uint32_t alternative) const {
  explore::AlternativeResult way;
  for (const explore::CompactEntry& entry : compact_.entries_of(alternative)) {
    const explore::ConditionResult& c =
        exploration_.conditions[condition_starts_[entry.aspect] + entry.from];
    if (c.verdict == explore::Verdict::Never && c.proof == explore::Proof::Fixpoint) {
      way.blocked_by.push_back(c.condition);
    }
  }
  if (!way.blocked_by.empty()) {
    way.verdict = explore::Verdict::Never;
    way.proof = explore::Proof::Fixpoint;
  }
  return way;
}

// Appends to the lines already there, and may append none: for a way without a proof, or a pairs
// proof that carries no pair.
void WhyNever::way_lines(std::vector<std::string>& out, std::string_view subject,
                         const explore::AlternativeResult& way) const {
  switch (way.proof) {
    case explore::Proof::Fixpoint:
      for (const explore::Condition& c : way.blocked_by) {
        out.push_back(fmt::format("{} needs {}, {}", subject, names_.condition(c), which(c)));
      }
      return;
    case explore::Proof::Pairs:
      if (way.pair) {
        out.push_back(fmt::format("{} needs {} and {} at once, which no state holds", subject,
                                  names_.condition(way.pair->first),
                                  names_.condition(way.pair->second)));
      }
      return;
    case explore::Proof::Search:
      // Where an ending holds nothing is taken, whatever applies there.
      out.push_back(fmt::format("{} applies in no reachable state{} (the search is complete)",
                                subject, exploration_.endings ? " where no ending holds" : ""));
      return;
    case explore::Proof::None:
      return;
  }
}

std::vector<std::string> WhyNever::event(std::uint64_t event) const {
  std::vector<std::string> lines;
  const std::uint32_t first = compact_.event_starts[event];
  // Starts of 4 and 7 give three ways, numbered 1 to 3 in the text but 4 to 6 across the story.
  const std::uint32_t ways = compact_.event_starts[event + 1] - first;
  if (ways == 0) {
    lines.emplace_back("it has no alternatives");
    return lines;
  }
  const explore::EventResult& result = exploration_.events[event];
  for (std::uint32_t i = 0; i < ways; ++i) {
    const std::string subject = ways > 1 ? fmt::format("alternative {}", i + 1) : "it";
    if (i < result.alternatives.size()) {
      way_lines(lines, subject, result.alternatives[i]);
    } else {
      explore::AlternativeResult way = derived_way(first + i);
      // A complete search that never saw the event happen rules out each of its ways too. A way
      // blocked by a condition keeps that more specific reason.
      if (way.proof == explore::Proof::None && result.proof == explore::Proof::Search) {
        way.proof = explore::Proof::Search;
      }
      way_lines(lines, subject, way);
    }
  }
  return lines;
}

// The index counts from zero within the event; the event's start is added to it to find the way
// across the story.
std::vector<std::string> WhyNever::alternative(std::uint64_t event,
                                               std::uint32_t alternative) const {
  std::vector<std::string> lines;
  const explore::EventResult& result = exploration_.events[event];
  if (alternative < result.alternatives.size()) {
    way_lines(lines, "it", result.alternatives[alternative]);
  } else {
    way_lines(lines, "it", derived_way(compact_.event_starts[event] + alternative));
  }
  return lines;
}

std::vector<std::string> WhyNever::goal(const explore::GoalResult& goal,
                                        const explore::GoalTarget* target) const {
  std::vector<std::string> lines;
  switch (goal.proof) {
    case explore::Proof::Fixpoint: {
      // A goal of a single condition or event gets that one's own reason, since a line saying what
      // it needs would only repeat the goal. A single part with several events falls through to
      // the general lines.
      if (target != nullptr && target->parts.size() == 1) {
        const explore::GoalPart& part = target->parts.front();
        if (part.condition) return {condition(*part.condition)};
        if (part.events.size() == 1) return event(part.events.front());
      }
      for (const explore::Condition& c : goal.blocked_by) {
        lines.push_back(fmt::format("it needs {}, {}", names_.condition(c), which(c)));
      }
      if (target == nullptr) return lines;
      for (const explore::GoalPart& part : target->parts) {
        // A part with several events is hopeless only if each of them is proved never by the
        // fixpoint. The emptiness test matters twice: all_of holds for an empty list, and front()
        // below needs an element. Parts with a condition are passed over here, as condition lines
        // come from blocked_by above.
        const bool never =
            !part.condition && !part.events.empty() &&
            std::all_of(part.events.begin(), part.events.end(), [&](std::uint64_t e) {
              const explore::EventResult& result = exploration_.events[e];
              return result.verdict == explore::Verdict::Never &&
                     result.proof == explore::Proof::Fixpoint;
            });
        if (!never) continue;
        std::string line = "it needs \"";
        // The first event stands for the whole part, so a part gives at most one line.
        names_.append_event(line, part.events.front());
        line += "\", which can never happen";
        lines.push_back(std::move(line));
      }
      return lines;
    }
    case explore::Proof::Pairs:
      if (goal.pair) {
        lines.push_back(fmt::format("it needs {} and {} at once, which no state holds",
                                    names_.condition(goal.pair->first),
                                    names_.condition(goal.pair->second)));
      }
      return lines;
    case explore::Proof::Search:
      lines.emplace_back("no reachable state reaches it (the search is complete)");
      return lines;
    case explore::Proof::None:
      return lines;
  }
  return lines;
}

}  // namespace plotweave::findings
