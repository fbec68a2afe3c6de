// The reference checks of story_invariants.h, written for obviousness, not
// speed: every relation is recomputed from the alternatives by the rule that
// defines it, in the order the loader added them.
#include "fuzz/story_invariants.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

#include "loader/load_story.h"
#include "loader/test_support.h"
#include "model/relations.h"

namespace plotweave::fuzz {
namespace {

using Pair = std::pair<std::uint64_t, std::uint64_t>;

// Gives the ids as a bracketed list in their stored order, so 1 and 4 become "[1, 4]" and no ids
// become "[]". The mismatch messages rely on that order, because some lists differ in nothing
// else.
std::string describe(const std::vector<model::EventId>& ids) {
  std::string text = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(ids[i]);
  }
  return text + "]";
}

// Copies whatever range a relation hands out into a vector, so that == compares length, ids and
// order at once.
template <class Span>
std::vector<model::EventId> to_vector(const Span& span) {
  return {span.begin(), span.end()};
}

// An alternative's entries ordered by aspect, for comparing two by merging.
std::vector<model::Entry> by_aspect(const model::Alternative& alternative) {
  // Sorts a copy; the alternative itself keeps its order, which find() and the replay in
  // check_story still work on.
  std::vector<model::Entry> entries(alternative.begin(), alternative.end());
  // Ties need no rule: check_story rejects an aspect named twice before it compares the
  // alternative with others.
  std::sort(entries.begin(), entries.end(),
            [](const model::Entry& x, const model::Entry& y) { return x.aspect < y.aspect; });
  return entries;
}

// Two alternatives of one event may both be taken in no state: some aspect
// of both has different from values, and some aspect of both has different
// to values.
bool compatible(const std::vector<model::Entry>& a, const std::vector<model::Entry>& b) {
  // The two differences may come from one aspect or from two. With closed as 0 and open as 1, door
  // 0 > 1 against door 1 > 0 sets both flags. Door 0 > 1 against door 0 > 2 sets only the second,
  // so that pair is not compatible.
  bool from_differs = false;
  bool to_differs = false;
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    // The side with the smaller aspect moves on, since the other side can no longer hold that
    // aspect. Aspects found on one side only count for nothing, so two alternatives that share no
    // aspect are not compatible.
    if (a[i].aspect < b[j].aspect) {
      ++i;
    } else if (b[j].aspect < a[i].aspect) {
      ++j;
    } else {
      from_differs = from_differs || a[i].from != b[j].from;
      to_differs = to_differs || a[i].to != b[j].to;
      ++i;
      ++j;
    }
  }
  return from_differs && to_differs;
}

// Whether alternative j is compared with a later alternative i. Every pair
// while that stays cheap; for an event of thousands of long alternatives, each
// one with the first and the one before it only, so that one input of a few
// kilobytes cannot keep the check busy for minutes.
bool compare_pair(std::size_t j, std::size_t i, bool all_pairs) {
  // In the reduced mode alternative 5 is compared with 0 and 4 only, so each alternative costs at
  // most two merges.
  return all_pairs || j == 0 || j + 1 == i;
}

}  // namespace

// Returns at the first broken rule, and the order of the checks matters: table lengths and ids are
// checked before anything is indexed with them, and the relations are compared only once the whole
// model has passed.
std::optional<std::string> check_story(const loader::Story& story) {
  const model::StoryModel& model = story.model();
  const std::size_t aspect_count = model.aspect_count();
  const std::size_t event_count = model.event_count();
  // Must come first, as the loops below pass the model's aspect numbers to the story's value
  // table.
  if (story.aspect_count() != aspect_count) {
    return "aspect table holds " + std::to_string(story.aspect_count()) + " entries for " +
           std::to_string(aspect_count) + " aspects";
  }
  for (std::size_t a = 0; a < aspect_count; ++a) {
    // Value 0 is the default, so each aspect needs at least one value; reference_report builds its
    // set of defaults on the same rule.
    if ((story.value_count(a) == 0)) return "aspect " + std::to_string(a) + " has no default";
  }

  // The relations, replayed literally: the first pass over the entries of an
  // alternative, then the second, alternative after alternative.
  std::vector<std::set<model::EventId>> mentioned_by(aspect_count);
  // A vector and not a set, because the order in which events become changers is compared too.
  std::vector<std::vector<model::EventId>> changed_by(aspect_count);
  std::vector<std::set<model::EventId>> affected(event_count);
  // seen[a] == stamp: aspect a has an entry in the alternative being checked.
  std::vector<std::uint64_t> seen(aspect_count, 0);
  // Raised before each alternative, across all events, so the first one checked has stamp 1 and
  // the initial zeros in seen match none. This spares clearing seen for every alternative.
  std::uint64_t stamp = 0;

  // Events must be visited by rising number: the replay depends on which events came before, and
  // changed_by comes out ascending only because of it.
  for (model::EventId e = 0; e < event_count; ++e) {
    const std::string where = "event " + std::to_string(e);
    if (story.event_name(e).empty()) return where + " has no name";
    const model::Event event = model.event(e);
    const std::vector<model::Alternative> alternatives = event.alternatives();
    if (alternatives.size() != event.alternative_count()) return where + ": alternative count";
    std::vector<std::vector<model::Entry>> sorted(alternatives.size());
    std::size_t entry_count = 0;
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
      // Sorted once here, since an alternative may be merged with many others below.
      sorted[i] = by_aspect(alternatives[i]);
      entry_count += alternatives[i].size();
    }
    // Merging every pair takes about the number of alternatives times the event's total entries.
    // The limit is 4,194,304 steps: 2,000 alternatives with 2,000 entries in all give 4,000,000
    // and are compared in full, while 2,100 with 2,100 give 4,410,000 and are not.
    const bool all_pairs = alternatives.size() * entry_count <= (std::size_t{1} << 22);
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
      const model::Alternative& alternative = alternatives[i];
      const std::string at = where + " alternative " + std::to_string(i);
      ++stamp;
      if (alternative.empty()) return at + " is empty";
      for (std::size_t k = 0; k < alternative.size(); ++k) {
        const model::Entry entry = alternative[k];
        // Has to precede the next checks, which use the aspect as an index into the value table
        // and into seen.
        if (entry.aspect >= aspect_count) {
          return at + " names aspect " + std::to_string(entry.aspect) + " of " +
                 std::to_string(aspect_count);
        }
        const std::size_t values = story.value_count(entry.aspect);
        // Values are numbered from 0, so an aspect with two values accepts 0 and 1 and refuses 2.
        if (entry.from >= values || entry.to >= values) {
          return at + " names a value of aspect " + std::to_string(entry.aspect) +
                 " beyond its " + std::to_string(values) + " values";
        }
        if (seen[entry.aspect] == stamp) {
          return at + " names aspect " + std::to_string(entry.aspect) + " twice";
        }
        seen[entry.aspect] = stamp;
        // find() may scan; a long alternative is probed at its ends only.
        if (alternative.size() <= 64 || k == 0 || k + 1 == alternative.size()) {
          if (alternative.find(entry.aspect) != entry) return at + ": find() misses an entry";
        }
      }
      // Looks back only, so each pair is met once, and both of its alternatives have already
      // passed the entry checks above.
      for (std::size_t j = 0; j < i; ++j) {
        if (compare_pair(j, i, all_pairs) && !compatible(sorted[j], sorted[i])) {
          return at + " is not compatible with alternative " + std::to_string(j);
        }
      }
      // The two passes may not be merged: the first sees only the changers known before this
      // alternative. Let events 0 and 1 both change door. Event 0 finds no changer, then becomes
      // one and affects itself. Event 1 is first added to what event 0 affects, then becomes a
      // changer itself, which leaves changed_by as 0, 1 and gives event 1 the affected events 0
      // and 1.
      for (const model::Entry& entry : alternative) {
        mentioned_by[entry.aspect].insert(e);
        for (const model::EventId changer : changed_by[entry.aspect]) affected[changer].insert(e);
      }
      for (const model::Entry& entry : alternative) {
        auto& changers = changed_by[entry.aspect];
        // An event may change the same aspect in several alternatives but is listed once.
        if (entry.from != entry.to &&
            std::find(changers.begin(), changers.end(), e) == changers.end()) {
          changers.push_back(e);
        }
        affected[e].insert(mentioned_by[entry.aspect].begin(), mentioned_by[entry.aspect].end());
      }
    }
  }

  // Built from the model alone, independently of the replay, so that the two can be held against
  // each other.
  const model::Relations relations(model);
  for (model::AspectId a = 0; a < aspect_count; ++a) {
    const std::vector<model::EventId> mentioned = to_vector(relations.mentioned_by(a));
    // A set iterates in ascending order, so the relation must list its events ascending and
    // without repeats to be equal.
    const std::vector<model::EventId> expected(mentioned_by[a].begin(), mentioned_by[a].end());
    if (mentioned != expected) {
      return "mentioned_by of aspect " + std::to_string(a) + " is " + describe(mentioned) +
             ", expected " + describe(expected);
    }
    const std::vector<model::EventId> changed = to_vector(relations.changed_by(a));
    if (changed != changed_by[a]) {
      return "changed_by of aspect " + std::to_string(a) + " is " + describe(changed) +
             ", expected " + describe(changed_by[a]);
    }
    if (!std::is_sorted(changed.begin(), changed.end())) {
      return "changed_by of aspect " + std::to_string(a) + " is not ascending";
    }
  }
  for (model::EventId e = 0; e < event_count; ++e) {
    const std::vector<model::EventId> actual = relations.affected(e);
    const std::vector<model::EventId> expected(affected[e].begin(), affected[e].end());
    if (actual != expected) {
      return "affected of event " + std::to_string(e) + " is " + describe(actual) +
             ", expected " + describe(expected);
    }
    // Asks about every pair of events, so a wrong yes is found as well as a wrong no.
    for (model::EventId other = 0; other < event_count; ++other) {
      if (relations.affects(e, other) != affected[e].contains(other)) {
        return "affects(" + std::to_string(other) + ") of event " + std::to_string(e) +
               " disagrees with affected()";
      }
    }
  }
  return std::nullopt;
}

// Works in two rounds: the first strikes out every condition that some entry produces or uses, the
// second classifies the events by what is left. The rounds cannot be joined, because a later event
// may still strike out a condition that an earlier one depends on.
ReferenceReport reference_report(const loader::Story& story) {
  const model::StoryModel& model = story.model();
  ReferenceReport reference;
  std::set<Pair> defaults_without_input;
  for (std::size_t a = 0; a < story.aspect_count(); ++a) {
    // Conditions without input are split by value: defaults go to a local set that only the
    // beginnings use, the others into the report. An aspect with values 0, 1 and 2 starts with 0
    // in the first and 1 and 2 in the second.
    for (std::size_t v = 0; v < story.value_count(a); ++v) {
      reference.without_output.insert({a, v});
      (v == 0 ? defaults_without_input : reference.without_input).insert({a, v});
    }
  }
  for (model::EventId e = 0; e < model.event_count(); ++e) {
    for (const model::Alternative& alternative : model.event(e).alternatives()) {
      for (const model::Entry& entry : alternative) {
        // An entry with equal from and to is a test: it uses its value but does not produce it. If
        // 0 > 1 is the only entry of a three-valued aspect, 0 stays a default without input, 2
        // stays without input, and 1 and 2 stay without output.
        if (entry.from != entry.to) {
          // The target is in at most one of the two sets, and erasing a missing member does
          // nothing, so no case distinction is needed.
          defaults_without_input.erase({entry.aspect, entry.to});
          reference.without_input.erase({entry.aspect, entry.to});
        }
        reference.without_output.erase({entry.aspect, entry.from});
      }
    }
  }
  auto classify = [](std::size_t count, std::size_t total, model::EventId e,
                     std::vector<model::EventId>& always, std::vector<model::EventId>& sometimes) {
    // With three alternatives, a count of 0 puts the event in neither list, 1 or 2 in the
    // sometimes-list and 3 in the always-list.
    if (count == 0) return;
    (count == total ? always : sometimes).push_back(e);
  };
  // Events are appended by rising number, which keeps all six lists ascending; compare_report
  // needs that for its binary search.
  for (model::EventId e = 0; e < model.event_count(); ++e) {
    const std::vector<model::Alternative> alternatives = model.event(e).alternatives();
    if (alternatives.empty()) continue;
    std::size_t beginnings = 0;
    std::size_t unreachables = 0;
    std::size_t endings = 0;
    for (const model::Alternative& alternative : alternatives) {
      bool beginning = true;
      bool unreachable = true;
      bool ending = true;
      for (const model::Entry& entry : alternative) {
        beginning = beginning && defaults_without_input.contains({entry.aspect, entry.from});
        unreachable = unreachable && reference.without_input.contains({entry.aspect, entry.from});
        // Only changes are asked about their target; entries that merely test a value are passed
        // over.
        if (entry.from != entry.to) {
          ending = ending && reference.without_output.contains({entry.aspect, entry.to});
        }
      }
      beginnings += beginning ? 1 : 0;
      unreachables += unreachable ? 1 : 0;
      endings += ending ? 1 : 0;
    }
    classify(beginnings, alternatives.size(), e, reference.always_beginnings,
             reference.sometimes_beginnings);
    classify(unreachables, alternatives.size(), e, reference.always_unreachables,
             reference.sometimes_unreachables);
    classify(endings, alternatives.size(), e, reference.always_endings,
             reference.sometimes_endings);
  }
  return reference;
}

std::optional<std::string> compare_report(const check::StructuralReport& report,
                                          const ReferenceReport& reference) {
  // Collecting into a set drops the order of the visit and any repeats, so the sizes are compared
  // separately below.
  auto members = [](const check::ConditionSet& set) {
    std::set<Pair> out;
    set.for_each([&out](check::Condition condition) {
      out.insert({condition.aspect, condition.value});
    });
    return out;
  };
  if (members(report.without_input) != reference.without_input) {
    return std::string("conditions without input differ from the reference");
  }
  if (report.without_input.size() != reference.without_input.size()) {
    return std::string("size of conditions without input");
  }
  if (members(report.without_output) != reference.without_output) {
    return std::string("conditions without output differ from the reference");
  }
  if (report.without_output.size() != reference.without_output.size()) {
    return std::string("size of conditions without output");
  }
  // The order is part of the logic: the three always-lists come first, then the sometimes-lists in
  // the same order of properties, so that list p and list p + 3 belong together. The members refer
  // to the caller's vectors and copy nothing.
  const struct {
    const char* name;
    const std::vector<model::EventId>& actual;
    const std::vector<model::EventId>& expected;
  } lists[] = {
      {"always beginnings", report.always_beginnings, reference.always_beginnings},
      {"always unreachables", report.always_unreachables, reference.always_unreachables},
      {"always endings", report.always_endings, reference.always_endings},
      {"sometimes beginnings", report.sometimes_beginnings, reference.sometimes_beginnings},
      {"sometimes unreachables", report.sometimes_unreachables, reference.sometimes_unreachables},
      {"sometimes endings", report.sometimes_endings, reference.sometimes_endings},
  };
  for (const auto& list : lists) {
    // Order counts here. Once this loop has passed, each list equals its ascending reference,
    // which the binary search below requires.
    if (list.actual != list.expected) {
      return std::string(list.name) + " are " + describe(list.actual) + ", expected " +
             describe(list.expected);
    }
  }
  // At most one list per property: the always-list and the sometimes-list of
  // each property are disjoint.
  for (std::size_t p = 0; p < 3; ++p) {
    const std::vector<model::EventId>& always = lists[p].actual;
    const std::vector<model::EventId>& sometimes = lists[p + 3].actual;
    for (const model::EventId e : always) {
      if (std::binary_search(sometimes.begin(), sometimes.end(), e)) {
        return "event " + std::to_string(e) + " is in both lists of one property";
      }
    }
  }
  return std::nullopt;
}

void require_none(const std::optional<std::string>& broken, const char* what) {
  // Tests whether there is a string, not whether it has text: an empty description still aborts.
  if (!broken) return;
  std::fprintf(stderr, "%s: %s\n", what, broken->c_str());
  std::abort();
}

// The recovering load against the exact one on the same files: no error
// exactly when the exact load succeeds, then the same story; otherwise its
// first error is the exact load's; the story it keeps always keeps the
// invariants; no place is reported twice; every quoted character has its column.
std::optional<std::string> compare_recovering(const loader::FileSystem& files, std::string_view story_path,
                               std::optional<std::string_view> aspect_path, bool& failed) {
  const auto exact = loader::load_story(files, story_path, aspect_path);
  const loader::RecoveredStory recovered =
      loader::load_story_recovering(files, story_path, aspect_path);
  // Set before any return, so the caller can read it even when a difference is reported.
  failed = !exact;
  if (exact) {
    if (!recovered.errors.empty()) {
      return "an error where the exact load has none: " + to_string(recovered.errors[0].error);
    }
    // The stories are compared through their textual descriptions, events first and then aspects.
    if (loader::testing::describe_events(*exact) !=
            loader::testing::describe_events(recovered.story) ||
        loader::testing::describe_aspects(*exact) !=
            loader::testing::describe_aspects(recovered.story)) {
      return "another story than the exact load's";
    }
  } else {
    if (recovered.errors.empty()) return "no error where the exact load has one";
    // Only the first error has a counterpart, because the exact load yields a single one; later
    // errors are held to the rules further down.
    if (!(recovered.errors[0].error == exact.error())) {
      return "first error " + to_string(recovered.errors[0].error) + ", exact " +
             to_string(exact.error());
    }
  }
  // Applies to both outcomes: a story kept after errors must be as well formed as one loaded
  // without them.
  if (auto broken = check_story(recovered.story)) return "recovered story: " + *broken;
  std::set<std::pair<std::string, std::uint32_t>> places;
  for (const loader::LoadDiagnostic& d : recovered.errors) {
    const std::string text = to_string(d.error);
    // A place is a file and a line. The column is not part of it, so two errors on one line count
    // as a repeat even at different columns.
    if (!places.emplace(d.file, d.line).second) {
      return "place reported twice: " + d.file + ":" + std::to_string(d.line) + " " + text;
    }
    // Column 0 stands for no column. The rule works both ways: a message that quotes a character
    // needs a column, and one that quotes none may not have one. Messages about an invalid aspect
    // default are exempt from both.
    const bool quotes_character = text.find("Invalid character '") != std::string::npos;
    if (quotes_character != (d.column != 0) &&
        text.find("Invalid aspect default") == std::string::npos) {
      return "column " + std::to_string(d.column) + " for " + text;
    }
  }
  return std::nullopt;
}


}  // namespace plotweave::fuzz
