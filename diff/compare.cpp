// The comparison of two explored versions of a story, by name.
#include "diff/compare.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "findings/names.h"

namespace plotweave::diff {
namespace {

using explore::Verdict;
using Id = std::uint64_t;
using MaybeId = std::optional<Id>;

// An event's name as the key it is matched by: its segments as written,
// joined by the separator that no segment can hold.
std::string event_key(const loader::Story& story, Id event,
                      std::vector<std::string_view>& segments) {
  // `segments` is scratch space from the caller, reused so that a loop over many events need not
  // allocate a new vector each time; its old content is dropped here.
  segments.clear();
  story.event_name(event, segments);
  std::string key;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) key += findings::kSegmentSeparator;
    key += segments[i];
  }
  return key;
}

// An event without segments gives an empty view, so two such events count as having equal last
// segments.
std::string_view last_segment(const loader::Story& story, Id event) {
  const std::vector<std::string_view> segments = story.event_name(event);
  return segments.empty() ? std::string_view() : segments.back();
}

// What matches what across the versions: aspects, values and events by
// name, then what was renamed.
struct Matching {
  // The `to_new` and `to_old` tables mirror each other: whenever an old item points to a new one,
  // the new one points back, so each item has at most one partner. An empty entry means gone (old
  // side) or added (new side). Code that pairs items must set both directions.
  std::vector<MaybeId> aspect_to_new;              // by old aspect
  std::vector<MaybeId> aspect_to_old;              // by new aspect
  std::vector<std::vector<MaybeId>> value_to_new;  // by old aspect, then old value
  std::vector<std::vector<MaybeId>> value_to_old;  // by new aspect, then new value
  std::vector<MaybeId> event_to_new;
  std::vector<MaybeId> event_to_old;
  // The renamed flags are set only for pairs found by content or position, not by name; a flagged
  // item always has an entry in the matching `to_old` table.
  std::vector<bool> aspect_renamed;              // by new aspect
  std::vector<std::vector<bool>> value_renamed;  // by new aspect, then new value
  std::vector<bool> event_renamed;               // by new event
};

// Fills the aspect tables in two passes, by name and then by equal value lists. It has to run
// before the values are matched, since those are compared only within paired aspects.
void match_aspects(const loader::Story& old_story, const loader::Story& new_story, Matching& m) {
  m.aspect_to_new.assign(old_story.aspect_count(), std::nullopt);
  m.aspect_to_old.assign(new_story.aspect_count(), std::nullopt);
  m.aspect_renamed.assign(new_story.aspect_count(), false);
  for (Id a = 0; a < new_story.aspect_count(); ++a) {
    if (const auto old = old_story.find_aspect(new_story.aspect_name(a))) {
      m.aspect_to_old[a] = *old;
      m.aspect_to_new[*old] = a;
    }
  }
  // An aspect gone and one new with the same values, each the only one of
  // its side with those values, is one aspect renamed.
  const auto values_of = [](const loader::Story& story, Id aspect) {
    // The names are listed in value order, so the same names in another order make a different
    // key. The views borrow from the stories, which outlive the map below.
    std::vector<std::string_view> values;
    for (Id v = 0; v < story.value_count(aspect); ++v)
      values.push_back(story.value_name(aspect, v));
    return values;
  };
  // For each list of values: the unmatched old aspects first, the unmatched new ones second.
  std::map<std::vector<std::string_view>, std::pair<std::vector<Id>, std::vector<Id>>> by_values;
  for (Id a = 0; a < old_story.aspect_count(); ++a) {
    if (!m.aspect_to_new[a]) by_values[values_of(old_story, a)].first.push_back(a);
  }
  for (Id a = 0; a < new_story.aspect_count(); ++a) {
    if (!m.aspect_to_old[a]) by_values[values_of(new_story, a)].second.push_back(a);
  }
  for (const auto& [values, sides] : by_values) {
    // Guessing is avoided where it would be ambiguous: if two old aspects with the values `no,
    // yes` are gone and one new aspect has those values, none of the three is paired, and they
    // count as two gone and one added.
    if (sides.first.size() != 1 || sides.second.size() != 1) continue;
    m.aspect_to_new[sides.first.front()] = sides.second.front();
    m.aspect_to_old[sides.second.front()] = sides.first.front();
    m.aspect_renamed[sides.second.front()] = true;
  }
}

// Pairs values inside each pair of aspects, by name, then by position for the defaults, then by
// elimination. Every table gets its full size first, so the values of an unpaired aspect can be
// looked up too and simply have no partner.
void match_values(const loader::Story& old_story, const loader::Story& new_story, Matching& m) {
  m.value_to_new.resize(old_story.aspect_count());
  for (Id a = 0; a < old_story.aspect_count(); ++a) {
    m.value_to_new[a].assign(old_story.value_count(a), std::nullopt);
  }
  m.value_to_old.resize(new_story.aspect_count());
  m.value_renamed.resize(new_story.aspect_count());
  for (Id a = 0; a < new_story.aspect_count(); ++a) {
    m.value_to_old[a].assign(new_story.value_count(a), std::nullopt);
    m.value_renamed[a].assign(new_story.value_count(a), false);
    const MaybeId old = m.aspect_to_old[a];
    if (!old) continue;
    // Sets both directions and the flag together, which keeps the tables mirrored.
    const auto pair = [&](Id new_value, Id old_value, bool renamed) {
      m.value_to_old[a][new_value] = old_value;
      m.value_to_new[*old][old_value] = new_value;
      m.value_renamed[a][new_value] = renamed;
    };
    for (Id v = 0; v < new_story.value_count(a); ++v) {
      if (const auto found = old_story.find_value(*old, new_story.value_name(a, v))) {
        pair(v, *found, false);
      }
    }
    // The defaults are the values at the start whatever their names; of the
    // others, one gone and one new in the aspect is one value renamed.
    if (!m.value_to_old[a][0] && !m.value_to_new[*old][0]) pair(0, 0, true);
    // Collected after the defaults are paired, so they no longer count as left over. With old
    // values `calm, storm` and new `quiet, gale`, the defaults pair first, which leaves `storm`
    // and `gale` as the only ones, and they pair as well.
    std::vector<Id> gone;
    std::vector<Id> added;
    for (Id v = 0; v < old_story.value_count(*old); ++v) {
      if (!m.value_to_new[*old][v]) gone.push_back(v);
    }
    for (Id v = 0; v < new_story.value_count(a); ++v) {
      if (!m.value_to_old[a][v]) added.push_back(v);
    }
    // With two values gone and one added there is no telling which was renamed, so all three stay
    // unpaired.
    if (gone.size() == 1 && added.size() == 1) pair(added.front(), gone.front(), true);
  }
}

// A way's entries in the new version's ids, sorted; nothing when one of
// them names what the new version does not have.
using WayKey = std::vector<std::array<Id, 3>>;

// `to_new` is given for a way of the old version, whose ids need translating, and null for a way
// of the new version, whose ids are used as they are. Keys from both versions can then be compared
// directly.
std::optional<WayKey> way_key(const model::Alternative& way, const Matching* to_new) {
  WayKey key;
  key.reserve(way.size());
  for (const model::Entry entry : way) {
    if (to_new == nullptr) {
      key.push_back({entry.aspect, entry.from, entry.to});
      continue;
    }
    const MaybeId aspect = to_new->aspect_to_new[entry.aspect];
    if (!aspect) return std::nullopt;
    // The value table is indexed by the old aspect, not by the translated one.
    const MaybeId from = to_new->value_to_new[entry.aspect][entry.from];
    const MaybeId to = to_new->value_to_new[entry.aspect][entry.to];
    if (!from || !to) return std::nullopt;
    key.push_back({*aspect, *from, *to});
  }
  // Makes the key independent of the order in which the entries were written.
  std::sort(key.begin(), key.end());
  return key;
}

// An event's ways as a key, in any order.
std::optional<std::vector<WayKey>> event_content(const loader::Story& story, Id event,
                                                 const Matching* to_new) {
  // One way that cannot be translated rules out the whole event. An event without ways gives an
  // empty key, not nothing, so it can still match another event without ways. Repeated ways are
  // kept, so their number counts as well.
  const model::Event ways = story.model().event(event);
  std::vector<WayKey> key;
  for (std::size_t i = 0; i < ways.alternative_count(); ++i) {
    auto way = way_key(ways.alternative(i), to_new);
    if (!way) return std::nullopt;
    key.push_back(std::move(*way));
  }
  std::sort(key.begin(), key.end());
  return key;
}

// Needs the aspect and value tables finished, because old ways are translated through them. Names
// are tried first, and only events left over are compared by content.
void match_events(const loader::Story& old_story, const loader::Story& new_story, Matching& m) {
  m.event_to_new.assign(old_story.event_count(), std::nullopt);
  m.event_to_old.assign(new_story.event_count(), std::nullopt);
  m.event_renamed.assign(new_story.event_count(), false);
  // By name; of several events of one name, the first with the first.
  std::unordered_map<std::string, std::vector<Id>> old_by_name;
  std::vector<std::string_view> segments;
  // Walks backwards so that the lowest id ends up at the back of each list, where it is cheap to
  // remove. If old events 2 and 5 share a name, the list is 5, 2: the first new event of that name
  // takes 2 and the next takes 5.
  for (Id e = old_story.event_count(); e > 0; --e) {
    old_by_name[event_key(old_story, e - 1, segments)].push_back(e - 1);
  }
  for (Id e = 0; e < new_story.event_count(); ++e) {
    const auto found = old_by_name.find(event_key(new_story, e, segments));
    // An emptied list means more new events than old ones bear this name; the extra ones go on to
    // the comparison by content.
    if (found == old_by_name.end() || found->second.empty()) continue;
    m.event_to_old[e] = found->second.back();
    m.event_to_new[found->second.back()] = e;
    found->second.pop_back();
  }
  // An event gone and one new with the same ways (in the new version's
  // names) is one event renamed: among several of the same ways, those of
  // the same last segment first, then in order.
  std::map<std::vector<WayKey>, std::pair<std::vector<Id>, std::vector<Id>>> by_content;
  for (Id e = 0; e < old_story.event_count(); ++e) {
    if (m.event_to_new[e]) continue;
    // An event whose ways use a removed aspect or value has no key and so cannot be a rename.
    if (auto key = event_content(old_story, e, &m)) by_content[std::move(*key)].first.push_back(e);
  }
  if (by_content.empty()) return;
  for (Id e = 0; e < new_story.event_count(); ++e) {
    if (m.event_to_old[e]) continue;
    const auto key = event_content(new_story, e, nullptr);
    if (!key) continue;
    // Looked up without inserting: content that no missing old event has cannot be a rename, so it
    // gets no entry.
    const auto found = by_content.find(*key);
    if (found != by_content.end()) found->second.second.push_back(e);
  }
  // An event sits in just one entry, so the groups can be paired independently of each other.
  for (auto& entry : by_content) {
    // Plain references: clang 14 cannot capture structured bindings.
    const std::vector<Id>& gone = entry.second.first;
    const std::vector<Id>& added = entry.second.second;
    const auto pair = [&](std::size_t i, std::size_t j) {
      m.event_to_new[gone[i]] = added[j];
      m.event_to_old[added[j]] = gone[i];
      m.event_renamed[added[j]] = true;
    };
    // Each side has its own flags, so that the second pass takes only what the first left and
    // nothing is paired twice.
    std::vector<bool> gone_paired(gone.size(), false);
    std::vector<bool> added_paired(added.size(), false);
    for (std::size_t j = 0; j < added.size(); ++j) {
      for (std::size_t i = 0; i < gone.size(); ++i) {
        if (!gone_paired[i] &&
            last_segment(old_story, gone[i]) == last_segment(new_story, added[j])) {
          gone_paired[i] = added_paired[j] = true;
          pair(i, j);
          break;
        }
      }
    }
    // The second pass pairs the rest in id order, with `i` moving only forward. If the last
    // segments gone are `open, shut` and those added are `shut, go`, the first pass pairs `shut`
    // with `shut` and this one pairs `open` with `go`.
    std::size_t i = 0;
    for (std::size_t j = 0; j < added.size(); ++j) {
      if (added_paired[j]) continue;
      while (i < gone.size() && gone_paired[i]) ++i;
      // No old event is left; the remaining new ones stay unmatched and will be reported as added.
      if (i == gone.size()) break;
      gone_paired[i] = true;
      pair(i, j);
    }
  }
}

// The ways of an event in both versions: by new way, its old way.
std::vector<std::optional<std::uint32_t>> match_ways(const Version& old_v, Id old_event,
                                                     const Version& new_v, Id new_event,
                                                     const Matching& m,
                                                     const findings::Names& old_names,
                                                     const findings::Names& new_names) {
  // Pairs ways in two full passes, first by equal keys and then by equal labels. A new way whose
  // conditions changed can thus keep its identity through its label, while one that matches
  // neither way has no entry in the result.
  const model::Event old_ways = old_v.story.model().event(old_event);
  const model::Event new_ways = new_v.story.model().event(new_event);
  std::vector<std::optional<std::uint32_t>> to_old(new_ways.alternative_count());
  // Marks old ways already used, so that each one is given to at most one new way, even among
  // duplicates.
  std::vector<bool> taken(old_ways.alternative_count(), false);
  std::vector<std::optional<WayKey>> old_keys;
  for (std::size_t i = 0; i < old_ways.alternative_count(); ++i) {
    // Ways that cannot be translated are stored too, as empty entries, to keep the position in
    // this list equal to the way's number.
    old_keys.push_back(way_key(old_ways.alternative(i), &m));
  }
  // The same conditions first, then what decides the way.
  for (std::size_t j = 0; j < new_ways.alternative_count(); ++j) {
    const std::optional<WayKey> key = way_key(new_ways.alternative(j), nullptr);
    for (std::size_t i = 0; i < old_keys.size(); ++i) {
      // A new way's key always has a value, so an old way with an empty entry cannot match here;
      // it can still match by label.
      if (!taken[i] && old_keys[i] == key) {
        taken[i] = true;
        to_old[j] = static_cast<std::uint32_t>(i);
        break;
      }
    }
  }
  // Runs only after all exact matches are made; otherwise an early new way could take by label an
  // old way that a later one matches exactly.
  for (std::size_t j = 0; j < new_ways.alternative_count(); ++j) {
    if (to_old[j]) continue;
    const std::string label = new_names.way(new_event, static_cast<std::uint32_t>(j));
    for (std::size_t i = 0; i < old_keys.size(); ++i) {
      if (!taken[i] && old_names.way(old_event, static_cast<std::uint32_t>(i)) == label) {
        taken[i] = true;
        to_old[j] = static_cast<std::uint32_t>(i);
        break;
      }
    }
  }
  return to_old;
}

Answer answer(Verdict verdict, explore::Proof proof, explore::Witness at) {
  Answer out;
  out.verdict = verdict;
  out.proof = proof;
  // Only a reachable verdict has a place that shows it; for the others `at` keeps its default.
  if (verdict == Verdict::Reachable) out.at = at;
  return out;
}

Answer absent() {
  Answer out;
  // Marks that the thing doesn't exist in that version, which is different from existing with an
  // unknown verdict.
  out.present = false;
  return out;
}

Answer event_answer(const explore::Exploration& ex, Id event) {
  const explore::EventResult& result = ex.events[event];
  return answer(result.verdict, result.proof, result.at);
}

Answer way_answer(const explore::Exploration& ex, Id event, std::uint32_t way) {
  const explore::EventResult& result = ex.events[event];
  // Ways without a recorded result give a default answer instead of reading past the end.
  if (way >= result.alternatives.size()) return {};
  const explore::AlternativeResult& alt = result.alternatives[way];
  return answer(alt.verdict, alt.proof, alt.at);
}

// How the answer turned from one version to the next.
enum class Turn : std::uint8_t { Same, Lost, Gained, Undecided, UnknownInBoth };

Turn turn(const Answer& before, const Answer& after) {
  const bool unknown_before = before.verdict == Verdict::Unknown;
  const bool unknown_after = after.verdict == Verdict::Unknown;
  // The unknown cases come first, so that a verdict counts as lost or gained only when both
  // versions are decided. Reachable then Never is Lost, Never then Reachable is Gained, and
  // Reachable then Unknown is Undecided.
  if (unknown_before && unknown_after) return Turn::UnknownInBoth;
  if (unknown_before || unknown_after) return Turn::Undecided;
  if (before.verdict == after.verdict) return Turn::Same;
  return after.verdict == Verdict::Never ? Turn::Lost : Turn::Gained;
}

StateCount state_count(const explore::SearchStats& search) {
  // A bound is passed on only for a search that was cut short; after a complete one it limited
  // nothing.
  return StateCount{search.complete, search.states, search.complete ? std::nullopt : search.bound};
}

// States of a kind (soft locks, dead ends) in both versions: their counts
// where known, and the first example's path in the version that has some.
std::optional<support::BigCount> known_count(const std::optional<explore::StateSummary>& states) {
  // No summary means the count is unknown, which the comparison keeps apart from a known count of
  // zero.
  if (!states) return std::nullopt;
  return states->count;
}

explore::Witness first_example(const std::optional<explore::StateSummary>& states) {
  // Without an example the result is a default witness, so a caller should use it only when the
  // count is above zero.
  if (!states || states->examples.empty()) return {};
  return explore::Witness{states->examples.front().node, true};
}

// Holds both versions, the matching between them and the growing result. The constructor builds
// the matching, and the compare methods then read it and append changes, each covering one kind of
// subject. Most walk the new version and look back through the `to_old` tables; what exists only
// in the old version is picked up separately.
class Comparer {
 public:
  Comparer(const Version& old_v, const Version& new_v, std::span<const std::string> goals)
      : old_(old_v),
        new_(new_v),
        goals_(goals),
        old_names_(old_v.story),
        new_names_(new_v.story),
        old_starts_(old_v.compact.condition_starts()),
        new_starts_(new_v.compact.condition_starts()) {
    // The order matters: values are matched within paired aspects, and events by ways expressed in
    // paired aspects and values.
    match_aspects(old_.story, new_.story, m_);
    match_values(old_.story, new_.story, m_);
    match_events(old_.story, new_.story, m_);
  }

  // The calls fix the order in which changes are listed. The result is moved out at the end, so
  // this can run only once per object.
  Comparison run() {
    out_.old_states = state_count(old_.exploration.search);
    out_.new_states = state_count(new_.exploration.search);
    compare_goals();
    compare_events();
    compare_conditions();
    compare_soft_locks();
    compare_no_return();
    compare_dead_ends();
    removed_events();
    return std::move(out_);
  }

 private:
  // The reference points into the growing list, so callers finish filling one change before adding
  // the next.
  Change& add(findings::Kind kind, Subject subject) {
    Change& change = out_.changes.emplace_back();
    change.kind = kind;
    change.subject = subject;
    return change;
  }

  // A change of verdict, as `turn` says: `lost`, `gained` or Undecided;
  // nothing when the verdict is the same or unknown in both.
  Change* verdict_change(Turn t, findings::Kind lost, findings::Kind gained, Subject subject,
                         const Answer& before, const Answer& after,
                         std::optional<findings::Kind> introduced) {
    // A null return tells the caller there is nothing to fill in. Otherwise the change already has
    // its kind, subject and both answers, and the caller adds the ids that say what it is about.
    Change* change = nullptr;
    switch (t) {
      case Turn::Same:
        return nullptr;
      case Turn::UnknownInBoth:
        // Not listed as a change but counted, so the result still shows how much could not be
        // compared.
        ++out_.unknown_in_both;
        return nullptr;
      case Turn::Lost:
        change = &add(lost, subject);
        // Only a loss brings in a new finding. A gain brings none, and an undecided turn leaves it
        // to the caller.
        change->introduces = introduced;
        break;
      case Turn::Gained:
        change = &add(gained, subject);
        break;
      case Turn::Undecided:
        change = &add(findings::Kind::Undecided, subject);
        break;
    }
    change->before = before;
    change->after = after;
    return change;
  }

  [[nodiscard]] Answer goal_answer(const Version& v, std::uint32_t goal) const {
    // `goal` is the position in the list of goals asked for; the version maps it to its own
    // result, or to nothing when the goal names nothing there.
    const std::optional<std::uint32_t> index = v.goals[goal];
    if (!index) return absent();
    const explore::GoalResult& result = v.exploration.goals[*index];
    return answer(result.verdict, result.proof, result.at);
  }

  void compare_goals() {
    for (std::uint32_t g = 0; g < goals_.size(); ++g) {
      const Answer before = goal_answer(old_, g);
      const Answer after = goal_answer(new_, g);
      Change* change = nullptr;
      if (!before.present || !after.present) {
        // A goal that names nothing in one version is not reached there: a
        // goal unreachable before it and after it brings nothing in.
        const Verdict known = before.present ? before.verdict : after.verdict;
        // Gone from the new version, the goal is lost whatever its verdict was. A goal that was
        // Reachable or Unknown also introduces an unreachable goal; one that was Never does not,
        // since it was unreachable already.
        if (!after.present) {
          change = &add(findings::Kind::GoalLost, Subject::Goal);
          if (known != Verdict::Never) change->introduces = findings::Kind::GoalUnreachable;
        } else if (known == Verdict::Reachable) {
          // From here on the goal exists only in the new version, so `known` is the new verdict.
          change = &add(findings::Kind::GoalGained, Subject::Goal);
        } else if (known == Verdict::Never) {
          change = &add(findings::Kind::GoalLost, Subject::Goal);
        } else {
          change = &add(findings::Kind::Undecided, Subject::Goal);
          change->introduces = findings::Kind::GoalUnknown;
        }
        change->before = before;
        change->after = after;
      } else {
        const Turn t = turn(before, after);
        change = verdict_change(t, findings::Kind::GoalLost, findings::Kind::GoalGained,
                                Subject::Goal, before, after, findings::Kind::GoalUnreachable);
        // Undecided covers both directions, but only an answer that became unknown brings in a new
        // finding; Unknown turning into Reachable introduces nothing. `change` is set here,
        // because an undecided turn always adds one.
        if (t == Turn::Undecided && after.verdict == Verdict::Unknown) {
          change->introduces = findings::Kind::GoalUnknown;
        }
        // With an unchanged verdict no change was made above, so `change` can be reused. Lengths
        // are compared only when both paths are known to be shortest; otherwise a difference, say
        // 4 steps against 6, could come from the search and not from the story.
        if (t == Turn::Same && before.verdict == Verdict::Reachable && before.at.shortest &&
            after.at.shortest &&
            old_.exploration.paths.distance(before.at.node) !=
                new_.exploration.paths.distance(after.at.node)) {
          change = &add(findings::Kind::GoalPathLength, Subject::Goal);
          change->before = before;
          change->after = after;
        }
      }
      // Set in one place for every branch above; a goal with nothing to report leaves the pointer
      // null.
      if (change != nullptr) change->goal = g;
    }
  }

  void compare_events() {
    for (Id e = 0; e < new_.story.event_count(); ++e) {
      const Answer after = event_answer(new_.exploration, e);
      const MaybeId old = m_.event_to_old[e];
      if (!old) {
        // A new event whose verdict is Unknown is listed as added too; only a proven Never makes
        // it an impossible one.
        Change& change = add(
            after.verdict == Verdict::Never ? findings::Kind::NowImpossible : findings::Kind::Added,
            Subject::Event);
        change.new_id = e;
        change.before = absent();
        change.after = after;
        if (after.verdict == Verdict::Never) change.introduces = findings::Kind::NeverPossible;
        continue;
      }
      // A rename is listed on its own, so a renamed event whose verdict also changed gives two
      // changes.
      if (m_.event_renamed[e]) {
        Change& change = add(findings::Kind::Renamed, Subject::Event);
        change.old_id = old;
        change.new_id = e;
      }
      const Answer before = event_answer(old_.exploration, *old);
      const Turn t = turn(before, after);
      if (Change* change =
              verdict_change(t, findings::Kind::NowImpossible, findings::Kind::NowPossible,
                             Subject::Event, before, after, findings::Kind::NeverPossible)) {
        change->old_id = old;
        change->new_id = e;
      }
      // Ways are looked at only when the event is reachable in both versions. In the other cases
      // the event's own change, or its lack of one, already speaks for all its ways.
      if (t == Turn::Same && after.verdict == Verdict::Reachable) compare_ways(*old, e);
    }
  }

  void compare_ways(Id old_event, Id new_event) {
    const auto to_old = match_ways(old_, old_event, new_, new_event, m_, old_names_, new_names_);
    const std::size_t old_count = old_.story.model().event(old_event).alternative_count();
    // Marks the old ways that found a partner; the ones still unmarked at the end were removed.
    std::vector<bool> kept(old_count, false);
    // Both event ids are set even for a way present on one side only, because the event itself
    // exists in both versions.
    const auto way_change = [&](Change& change, std::optional<std::uint32_t> old_way,
                                std::optional<std::uint32_t> new_way) {
      change.old_id = old_event;
      change.new_id = new_event;
      change.old_way = old_way;
      change.new_way = new_way;
    };
    for (std::uint32_t j = 0; j < to_old.size(); ++j) {
      const Answer after = way_answer(new_.exploration, new_event, j);
      if (!to_old[j]) {
        // A way without a partner is treated like an event without one: added, or impossible from
        // the start.
        Change& change = add(
            after.verdict == Verdict::Never ? findings::Kind::NowImpossible : findings::Kind::Added,
            Subject::Way);
        way_change(change, std::nullopt, j);
        change.before = absent();
        change.after = after;
        if (after.verdict == Verdict::Never) change.introduces = findings::Kind::NeverPossible;
        continue;
      }
      kept[*to_old[j]] = true;
      const Answer before = way_answer(old_.exploration, old_event, *to_old[j]);
      if (Change* change = verdict_change(turn(before, after), findings::Kind::NowImpossible,
                                          findings::Kind::NowPossible, Subject::Way, before, after,
                                          findings::Kind::NeverPossible)) {
        way_change(*change, to_old[j], j);
      }
    }
    for (std::uint32_t i = 0; i < old_count; ++i) {
      if (kept[i]) continue;
      Change& change = add(findings::Kind::Removed, Subject::Way);
      way_change(change, i, std::nullopt);
      // Way numbers belong to their own version, so `i` must be looked up in the old exploration.
      change.before = way_answer(old_.exploration, old_event, i);
      change.after = absent();
    }
  }

  [[nodiscard]] Answer condition_answer(const Version& v, const std::vector<Id>& starts,
                                        const explore::Condition& c) const {
    // Results for all conditions lie in one flat list, with each aspect's values in a row. If the
    // starts were 0, 2, 5, value 2 of aspect 1 would be at 2 + 2 = 4. Each version has its own
    // starts, so they must not be mixed.
    const Id index = starts[c.aspect] + c.value;
    if (index >= v.exploration.conditions.size()) return {};
    const explore::ConditionResult& result = v.exploration.conditions[index];
    return answer(result.verdict, result.proof, result.at);
  }

  void compare_conditions() {
    for (Id a = 0; a < new_.story.aspect_count(); ++a) {
      const MaybeId old_aspect = m_.aspect_to_old[a];
      if (m_.aspect_renamed[a]) {
        Change& change = add(findings::Kind::Renamed, Subject::Aspect);
        change.old_id = old_aspect;
        change.new_id = a;
      }
      for (Id v = 0; v < new_.story.value_count(a); ++v) {
        const explore::Condition now{a, v};
        const Answer after = condition_answer(new_, new_starts_, now);
        // A new aspect without a partner has no old values either, and the test keeps
        // `*old_aspect` below from being read when it is empty.
        const MaybeId old_value = old_aspect ? m_.value_to_old[a][v] : std::nullopt;
        if (!old_value) {
          // A value that is merely new is not reported; it is worth a line only when it is proven
          // never to hold.
          if (after.verdict == Verdict::Never) {
            Change& change = add(findings::Kind::NowNeverHolds, Subject::Condition);
            change.new_condition = now;
            change.before = absent();
            change.after = after;
            change.introduces = findings::Kind::NeverHolds;
          }
          continue;
        }
        // The same condition in the old version's ids, needed both for the old answer and to name
        // it in the change.
        const explore::Condition then{*old_aspect, *old_value};
        // The default renamed with its aspect is said by the aspect's line.
        if (m_.value_renamed[a][v] && !(m_.aspect_renamed[a] && v == 0)) {
          Change& change = add(findings::Kind::Renamed, Subject::Condition);
          change.old_condition = then;
          change.new_condition = now;
        }
        const Answer before = condition_answer(old_, old_starts_, then);
        if (Change* change = verdict_change(turn(before, after), findings::Kind::NowNeverHolds,
                                            findings::Kind::NowHolds, Subject::Condition, before,
                                            after, findings::Kind::NeverHolds)) {
          change->old_condition = then;
          change->new_condition = now;
        }
      }
    }
  }

  // The goals whose losses are compared: reachable in both versions, where
  // soft locks and points of no return mean the same.
  [[nodiscard]] bool comparable_goal(std::uint32_t g) const {
    // Callers read `goals[g]` of both versions through the optional only after this check has
    // passed.
    return goal_answer(old_, g).verdict == Verdict::Reachable &&
           goal_answer(new_, g).verdict == Verdict::Reachable;
  }

  // Soft locks (or dead ends) in both versions: appeared, went, or undecided.
  void compare_states(const std::optional<support::BigCount>& before,
                      const std::optional<support::BigCount>& after, explore::Witness old_at,
                      explore::Witness new_at, findings::Kind appeared, findings::Kind went,
                      Subject subject, std::optional<findings::Kind> introduced,
                      std::optional<std::uint32_t> goal) {
    Change* change = nullptr;
    // An empty count means unknown, not zero. Unknown on both sides is only tallied; unknown on
    // one side becomes an undecided change that introduces nothing.
    if (!before && !after) {
      ++out_.unknown_in_both;
      return;
    }
    if (!before || !after) {
      change = &add(findings::Kind::Undecided, subject);
    } else if (before->is_zero() && !after->is_zero()) {
      change = &add(appeared, subject);
      change->introduces = introduced;
    } else if (!before->is_zero() && after->is_zero()) {
      change = &add(went, subject);
    } else {
      // Both counts are zero or both are above zero. A change from 3 states to 40 is therefore not
      // reported, only the step from none to some or back.
      return;
    }
    change->goal = goal;
    change->before.states = before;
    change->after.states = after;
    // The example is attached only where there are states to show; for a zero or unknown count
    // `at` stays at its default.
    if (before && !before->is_zero()) change->before.at = old_at;
    if (after && !after->is_zero()) change->after.at = new_at;
  }

  void compare_soft_locks() {
    // With a single goal the comparison over all goals would repeat the one made for that goal, so
    // it needs at least two. One goal that is not reachable in both versions also turns it off.
    bool all = goals_.size() >= 2;
    for (std::uint32_t g = 0; g < goals_.size(); ++g) {
      if (!comparable_goal(g)) {
        all = false;
        continue;
      }
      const auto& before = old_.exploration.goals[*old_.goals[g]].soft_locks;
      const auto& after = new_.exploration.goals[*new_.goals[g]].soft_locks;
      compare_states(known_count(before), known_count(after), first_example(before),
                     first_example(after), findings::Kind::SoftLockAdded,
                     findings::Kind::SoftLockGone, Subject::SoftLock, findings::Kind::SoftLock, g);
    }
    // Every goal at once, when there are several.
    if (all) {
      const auto& before = old_.exploration.soft_locks;
      const auto& after = new_.exploration.soft_locks;
      compare_states(known_count(before), known_count(after), first_example(before),
                     first_example(after), findings::Kind::SoftLockAdded,
                     findings::Kind::SoftLockGone, Subject::SoftLock, findings::Kind::SoftLock,
                     std::nullopt);
    }
  }

  // The step of the old version as the new version's, where it has it.
  [[nodiscard]] std::optional<explore::Step> step_in_new(const explore::Step& step) {
    // Translates a step in two stages, the event through the matching and then its way through
    // `match_ways`, and gives nothing if either has no partner.
    const MaybeId event = m_.event_to_new[step.event];
    if (!event) return std::nullopt;
    // The matched ways are kept per new event, because the same event can come up for many steps
    // and goals, and matching builds keys and labels anew each time. The new event alone is enough
    // as the key, since it has only one old partner.
    auto [found, inserted] = ways_.try_emplace(*event);
    if (inserted) {
      found->second = match_ways(old_, step.event, new_, *event, m_, old_names_, new_names_);
    }
    const auto& to_old = found->second;
    for (std::uint32_t j = 0; j < to_old.size(); ++j) {
      // The table goes from new way to old, so finding the new way means searching it for the old
      // number; at most one entry can match.
      if (to_old[j] == step.alternative) return explore::Step{*event, j};
    }
    return std::nullopt;
  }

  void compare_no_return() {
    // A step that loses goals, in one version: where it does, and which goals.
    struct Point {
      explore::Step step;                   // in its own version
      std::optional<explore::Step> in_new;  // for an old step
      explore::PathNode node = explore::kNoNode;
      std::vector<std::uint32_t> goals;
    };
    std::vector<Point> appeared;
    std::vector<Point> went;
    const auto note = [](std::vector<Point>& points, const explore::NoReturn& point,
                         std::uint32_t goal, std::optional<explore::Step> in_new) {
      // Merges by step, so a step that loses goals 0 and 2 becomes one point with both goals
      // instead of two changes. The node kept is the one noted for the first of those goals.
      for (Point& p : points) {
        if (p.step == point.step) {
          p.goals.push_back(goal);
          return;
        }
      }
      points.push_back(Point{point.step, in_new, point.node, {goal}});
    };
    for (std::uint32_t g = 0; g < goals_.size(); ++g) {
      if (!comparable_goal(g)) continue;
      const explore::GoalResult& before = old_.exploration.goals[*old_.goals[g]];
      const explore::GoalResult& after = new_.exploration.goals[*new_.goals[g]];
      // Without soft-lock results on both sides, a point missing from one list would prove
      // nothing, so the goal is skipped.
      if (!before.soft_locks || !after.soft_locks) continue;
      std::vector<std::optional<explore::Step>> old_in_new;
      old_in_new.reserve(before.no_return.size());
      for (const explore::NoReturn& point : before.no_return) {
        // Pushed for every point, matched or not, so that index `i` here and in `before.no_return`
        // mean the same point.
        old_in_new.push_back(step_in_new(point.step));
      }
      for (const explore::NoReturn& point : after.no_return) {
        // An old step that has no counterpart is an empty entry and equals no new step, so it
        // cannot hide a point that appeared.
        if (std::find(old_in_new.begin(), old_in_new.end(), point.step) == old_in_new.end()) {
          note(appeared, point, g, point.step);
        }
      }
      for (std::size_t i = 0; i < before.no_return.size(); ++i) {
        // Kept means the step has a counterpart and that counterpart still loses this same goal;
        // losing another goal does not count.
        const bool kept =
            old_in_new[i] &&
            std::any_of(after.no_return.begin(), after.no_return.end(),
                        [&](const explore::NoReturn& p) { return p.step == *old_in_new[i]; });
        if (!kept) note(went, before.no_return[i], g, old_in_new[i]);
      }
    }
    for (const Point& point : appeared) {
      Change& change = add(findings::Kind::PointOfNoReturnAdded, Subject::PointOfNoReturn);
      change.new_id = point.step.event;
      change.new_way = point.step.alternative;
      change.goals = point.goals;
      change.before = absent();
      // The step may well exist in the old version; what is absent there is the point of no
      // return, hence an absent `before` and a path only in `after`.
      change.after.at = explore::Witness{point.node, true};
      change.introduces = findings::Kind::PointOfNoReturn;
    }
    for (const Point& point : went) {
      // A step that can no longer be taken, or is gone, is told as such.
      if (!point.in_new ||
          way_answer(new_.exploration, point.in_new->event, point.in_new->alternative).verdict !=
              Verdict::Reachable) {
        // Only a step that can still be taken is reported as no longer losing goals; otherwise the
        // same loss would be told twice, here and as a removed or impossible way.
        continue;
      }
      Change& change = add(findings::Kind::PointOfNoReturnGone, Subject::PointOfNoReturn);
      change.old_id = point.step.event;
      change.old_way = point.step.alternative;
      if (point.in_new) {
        change.new_id = point.in_new->event;
        change.new_way = point.in_new->alternative;
      }
      change.goals = point.goals;
      change.before.at = explore::Witness{point.node, true};
      change.after = absent();
    }
  }

  void compare_dead_ends() {
    // Dead ends are compared only when both versions have endings; with endings on one side only,
    // the two counts would not be about the same thing.
    if (!old_.endings || !new_.endings) return;
    const auto known = [](const explore::Exploration& ex) -> std::optional<explore::StateSummary> {
      // The stuck states of an incomplete search are not a full count, so they are treated as
      // unknown. If only one search was complete, the outcome is therefore undecided.
      if (!ex.search.complete) return std::nullopt;
      return ex.stuck;
    };
    const auto before = known(old_.exploration);
    const auto after = known(new_.exploration);
    compare_states(known_count(before), known_count(after), first_example(before),
                   first_example(after), findings::Kind::DeadEndAdded, findings::Kind::DeadEndGone,
                   Subject::DeadEnd, findings::Kind::DeadEnd, std::nullopt);
  }

  void removed_events() {
    for (Id e = 0; e < old_.story.event_count(); ++e) {
      // Renamed events have a partner by now and are skipped, so only events matched neither by
      // name nor by content are listed.
      if (m_.event_to_new[e]) continue;
      Change& change = add(findings::Kind::Removed, Subject::Event);
      change.old_id = e;
      change.before = event_answer(old_.exploration, e);
      change.after = absent();
    }
  }

  const Version& old_;
  const Version& new_;
  std::span<const std::string> goals_;
  findings::Names old_names_;
  findings::Names new_names_;
  std::vector<Id> old_starts_;
  std::vector<Id> new_starts_;
  Matching m_;
  // By new event: its ways' old ways, for the events whose steps were asked for.
  std::unordered_map<Id, std::vector<std::optional<std::uint32_t>>> ways_;
  Comparison out_;
};

}  // namespace

Comparison compare(const Version& old_version, const Version& new_version,
                   std::span<const std::string> goals) {
  return Comparer(old_version, new_version, goals).run();
}

std::vector<findings::Found> found(const Comparison& comparison) {
  std::vector<findings::Found> out;
  for (const Change& change : comparison.changes) {
    const findings::Severity severity = findings::info(change.kind).severity;
    // A change can yield two findings, its own kind and the one it introduces. Both get the
    // severity of the change's kind, not the severity the introduced kind has by itself.
    out.push_back({change.kind, severity});
    if (change.introduces) out.push_back({*change.introduces, severity});
  }
  return out;
}

findings::Severity severity(const Change& change, const findings::Gates& gates) {
  const findings::Severity own = findings::info(change.kind).severity;
  // A gate on either kind is enough to fail, and both are tested against the change's own
  // severity, in line with the findings listed by `found`.
  const bool fails =
      gates.fails(change.kind, own) || (change.introduces && gates.fails(*change.introduces, own));
  // Failing a gate raises the change to an error; otherwise its usual severity stands.
  return fails ? findings::Severity::Error : own;
}

}  // namespace plotweave::diff
