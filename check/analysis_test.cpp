// Tests of the structural analysis: worked stories with their exact findings,
// and a check of the bit-vector sets against a plain reference on random stories.
#include "check/analysis.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check/test_story.h"

namespace plotweave::check {
namespace {

using testing::TestStory;

// The members of `set` with the names of `story`.
std::string describe(const ConditionSet& set, const loader::Story& story) {
  std::string text;
  set.for_each([&](Condition condition) {
    // Every member adds at least ": ", so the text is empty only before the first one, even when
    // both of its names are empty strings.
    if (!text.empty()) text += ", ";
    text += story.aspect_name(condition.aspect);
    text += ": ";
    text += story.value_name(condition.aspect, condition.value);
  });
  return text;
}

// Ids in list order with single spaces, so {0, 2} gives "0 2"; an empty list gives an empty
// string, which the report form below drops.
std::string describe(const std::vector<model::EventId>& events) {
  std::string text;
  for (const model::EventId id : events) {
    if (!text.empty()) text += ' ';
    text += std::to_string(id);
  }
  return text;
}

// One line per finding that is not empty, in the report's field order.
std::string describe(const StructuralReport& report, const loader::Story& story) {
  std::string text;
  const auto line = [&text](std::string_view name, const std::string& content) {
    // An empty finding leaves no line at all, so an expected text that lacks a name claims that
    // its list is empty, and an expected "" claims that of all eight. A set whose only member has
    // empty names still gives ": " and keeps its line.
    if (!content.empty()) text += std::string(name) + ": " + content + "\n";
  };
  line("without_input", describe(report.without_input, story));
  line("without_output", describe(report.without_output, story));
  line("always_beginnings", describe(report.always_beginnings));
  line("always_unreachables", describe(report.always_unreachables));
  line("always_endings", describe(report.always_endings));
  line("sometimes_beginnings", describe(report.sometimes_beginnings));
  line("sometimes_unreachables", describe(report.sometimes_unreachables));
  line("sometimes_endings", describe(report.sometimes_endings));
  return text;
}

// One worked story. The first value given for an aspect is its default, and the ids in `expected`
// count the calls of `event` from 0.
struct AnalysisCase {
  std::string name;
  std::function<void(TestStory&)> build;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and shows a failing parameter by its name
// instead of by its raw bytes.
void PrintTo(const AnalysisCase& c, std::ostream* os) { *os << c.name; }

class Analysis : public ::testing::TestWithParam<AnalysisCase> {};

// The whole text is compared, so a finding too many fails a case just as a missing one does.
TEST_P(Analysis, FindsExactlyTheseFindings) {
  TestStory s;
  GetParam().build(s);
  const loader::Story story = s.finish();
  const StructuralReport report = analyze_story(story);
  EXPECT_EQ(describe(report, story), GetParam().expected);
}

const AnalysisCase kAnalysisCases[] = {
    {"empty_story", [](TestStory&) {}, ""},
    {"aspects_without_events",
     [](TestStory& s) {
       // door: shut and light: off are first values, so they are defaults and stay out of
       // without_input although nothing brings them about; without_output has no such exception
       // and lists all four conditions.
       s.aspect("door", {"shut", "open", "locked"});
       s.aspect("light", {"off"});
     },
     "without_input: door: open, door: locked\n"
     "without_output: door: shut, door: open, door: locked, light: off\n"},
    {"event_without_alternatives_is_in_no_list",
     [](TestStory& s) {
       // With no alternatives, "in all of them" would hold trivially for every property; the
       // expected text fixes that such an event is in no list.
       s.aspect("door", {"shut"});
       s.event({"hall"}, {});
     },
     "without_output: door: shut\n"},
    {"empty_alternative_has_all_three_properties", [](TestStory& s) { s.event({"void"}, {{}}); },
     "always_beginnings: 0\nalways_unreachables: 0\nalways_endings: 0\n"},
    // door: open is tested but nothing brings it about: it stays without input.
    {"pure_test_requires_but_brings_nothing_about",
     [](TestStory& s) {
       // The test counts as requiring door: open, which takes it out of without_output. The
       // alternative is an ending too, since it changes nothing that a later event could require.
       s.aspect("door", {"", "open"});
       s.event({"peek"}, {{s.test("door", "open")}});
     },
     "without_input: door: open\n"
     "without_output: door: \n"
     "always_unreachables: 0\n"
     "always_endings: 0\n"},
    // Leaving the default and coming back to it: the return makes the default
    // reachable again, so an event that requires it is no beginning.
    {"return_to_default_ends_beginnings",
     [](TestStory& s) {
       s.aspect("door", {"shut", "open"});
       s.event({"open"}, {{s.change("door", "shut", "open")}});
       s.event({"close"}, {{s.change("door", "open", "shut")}});
     },
     ""},
    {"default_kept_stays_a_beginning",
     [](TestStory& s) {
       // Neither default is ever returned to, so events 0 and 1 are beginnings; event 2 is not,
       // because it requires key: found, which event 1 brings about. Event 2 ends in door: open,
       // which nothing requires, and event 0 changes nothing, so both are endings.
       s.aspect("door", {"shut", "open"});
       s.aspect("key", {"none", "found"});
       s.event({"rattle"}, {{s.test("door", "shut")}});
       s.event({"find"}, {{s.change("key", "none", "found")}});
       s.event({"unlock"}, {{s.change("door", "shut", "open"), s.test("key", "found")}});
     },
     "without_output: door: open\n"
     "always_beginnings: 0 1\n"
     "always_endings: 0 2\n"},
    {"default_to_default_does_not_bring_it_about",
     [](TestStory& s) {
       // An entry whose two values are equal is a test, even when written as a change. door: shut
       // therefore still has no input, and the event remains a beginning.
       s.aspect("door", {"shut"});
       s.event({"stay"}, {{s.change("door", "shut", "shut")}});
     },
     "always_beginnings: 0\nalways_endings: 0\n"},
    {"one_unreachable_alternative_of_two",
     [](TestStory& s) {
       // The first alternative requires door: open, which event 1 brings about; the second
       // requires door: broken, which has no input. One of two makes the event unreachable only
       // sometimes.
       s.aspect("door", {"shut", "open", "broken"});
       s.event({"enter"},
               {{s.change("door", "open", "shut")}, {s.change("door", "broken", "open")}});
       s.event({"open"}, {{s.change("door", "shut", "open")}});
     },
     "without_input: door: broken\n"
     "sometimes_unreachables: 0\n"},
    {"one_unreachable_condition_is_not_enough",
     [](TestStory& s) {
       // An alternative is unreachable only if each condition it requires lacks input, and lamp:
       // on has one from event 0. Reachability is not carried further: event 1 still counts as
       // bringing about lamp: off, so event 0 is no beginning.
       s.aspect("door", {"shut", "open", "broken"});
       s.aspect("lamp", {"off", "on"});
       s.event({"light"}, {{s.change("lamp", "off", "on")}});
       s.event({"enter"}, {{s.test("door", "broken"), s.change("lamp", "on", "off")}});
     },
     "without_input: door: open, door: broken\n"
     "without_output: door: shut, door: open\n"},
    // Only the alternative that tests the default tide is a beginning; both
    // bring about a boat condition that nothing requires.
    {"beginning_in_one_alternative_only",
     [](TestStory& s) {
       s.aspect("tide", {"low", "high"});
       s.aspect("boat", {"moored", "out"});
       s.event({"sail"}, {{s.test("tide", "low"), s.change("boat", "moored", "out")},
                          {s.test("tide", "high"), s.change("boat", "moored", "out")}});
       s.event({"turn"}, {{s.change("tide", "low", "high")}});
     },
     "without_output: boat: out\n"
     "always_beginnings: 1\n"
     "always_endings: 0\n"
     "sometimes_beginnings: 0\n"},
    {"sometimes_beginnings_and_endings",
     [](TestStory& s) {
       // In event 1 the first alternative ends in boat: sunk, which nothing requires, and the
       // second starts from the untouched default. Each property holds in one alternative of two,
       // so both are listed as sometimes.
       s.aspect("boat", {"moored", "out", "sunk"});
       s.event({"sail"}, {{s.change("boat", "moored", "out")}});
       s.event({"storm"}, {{s.change("boat", "out", "sunk")}, {s.change("boat", "moored", "out")}});
     },
     "without_output: boat: sunk\n"
     "always_beginnings: 0\n"
     "sometimes_beginnings: 1\n"
     "sometimes_endings: 1\n"},
    {"empty_names_are_members_like_any_other",
     [](TestStory& s) {
       s.aspect("", {""});
       s.aspect("door", {"", "ajar"});
     },
     "without_input: door: ajar\n"
     "without_output: : , door: , door: ajar\n"},
};

// GoogleTest accepts only letters, digits and underscores here and wants each name once, so the
// names in the table must keep to that.
std::string case_name(const ::testing::TestParamInfo<AnalysisCase>& param_info) {
  return param_info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Stories, Analysis, ::testing::ValuesIn(kAnalysisCases), case_name);

TEST(AnalysisReadsOnly, TheStoryKeepsItsNames) {
  TestStory s;
  s.aspect("door", {"shut", "open"});
  const loader::Story story = s.finish();
  const StructuralReport first = analyze_story(story);
  const StructuralReport second = analyze_story(story);
  EXPECT_EQ(story.aspect_count(), 1U);
  EXPECT_EQ(describe(first.without_output, story), "door: shut, door: open");
  EXPECT_EQ(describe(second, story), describe(first, story));
}

TEST(AnalysisDeathTest, ModelAndAspectTableMustAgree) {
  TestStory s;
  s.aspect("door", {"shut"});
  // The aspect is added to the model alone, leaving two aspects there against one in the name
  // table. The stop comes from finish(), before any analysis.
  s.draft.model.add_aspect();
  EXPECT_DEATH((void)s.finish(),
               "internal error: the name table and the model disagree on the number of aspects");
}

TEST(AnalysisDeathTest, ValueOutsideTheAspectTableStops) {
  TestStory s;
  s.aspect("door", {"shut"});
  model::EventHandle handle = s.draft.model.add_event();
  // Value ids count from 0 and the aspect has one value, so 1 is the first id outside the table.
  const model::Entry beyond{.aspect = 0, .from = 0, .to = 1};
  // The model itself takes the entry; were it refused, the analysis would have nothing to stop on.
  ASSERT_TRUE(handle.add_alternative({&beyond, 1}).has_value());
  s.draft.event_names.insert(handle.event(), loader::EventName{});
  EXPECT_DEATH((void)analyze_story(s.finish()),
               "internal error: value 1 of aspect 0 is not in the aspect table");
}

// The analysis as plainly as it can be written: ordered sets of id pairs.
struct Reference {
  using Pair = std::pair<model::AspectId, model::ValueId>;
  // Pairs order by aspect, then value, as ConditionSet::for_each does, so members can be compared
  // as plain sequences.
  std::set<Pair> without_input;
  // Kept apart because the report leaves defaults out of without_input, while beginnings are
  // decided by exactly these.
  std::set<Pair> defaults_without_input;
  std::set<Pair> without_output;
  // Property p (0 beginning, 1 unreachable, 2 ending) has its always list at p and its sometimes
  // list at 3 + p.
  std::vector<model::EventId> lists[6];  // the report's field order, after the two sets
};

Reference analyze_plainly(const loader::Story& story) {
  Reference r;
  for (std::size_t a = 0; a < story.aspect_count(); ++a) {
    for (std::size_t v = 0; v < story.value_count(a); ++v) {
      // Each condition starts out as lacking both input and output; the entries then strike out
      // what they bring about or require.
      r.without_output.insert({a, v});
      (v == 0 ? r.defaults_without_input : r.without_input).insert({a, v});
    }
  }
  const model::StoryModel& model = story.model();
  for (model::EventId e = 0; e < model.event_count(); ++e) {
    for (std::size_t i = 0; i < model.event(e).alternative_count(); ++i) {
      for (const model::Entry& x : model.event(e).alternative(i)) {
        if (x.from != x.to)
          (x.to == 0 ? r.defaults_without_input : r.without_input).erase({x.aspect, x.to});
        // Outside the `if` above: a test requires its condition just as a change does.
        r.without_output.erase({x.aspect, x.from});
      }
    }
  }
  // A separate pass, since a later event may still strike out a condition that an earlier one
  // requires; classifying during the first pass would make the result depend on event order.
  for (model::EventId e = 0; e < model.event_count(); ++e) {
    const std::size_t total = model.event(e).alternative_count();
    // Without this, all three counts would equal the total of 0 and the event would land in every
    // always list.
    if (total == 0) continue;
    std::size_t counts[3] = {0, 0, 0};
    for (std::size_t i = 0; i < total; ++i) {
      // Starting from true gives an alternative without entries all three properties.
      bool has[3] = {true, true, true};
      for (const model::Entry& x : model.event(e).alternative(i)) {
        has[0] = has[0] && r.defaults_without_input.contains({x.aspect, x.from});
        has[1] = has[1] && r.without_input.contains({x.aspect, x.from});
        // Only changes can speak against an ending, so an alternative of tests alone is one.
        if (x.from != x.to) has[2] = has[2] && r.without_output.contains({x.aspect, x.to});
      }
      for (int p = 0; p < 3; ++p) counts[p] += has[p] ? 1 : 0;
    }
    for (int p = 0; p < 3; ++p) {
      // The total is at least 1 here, so the two conditions exclude each other: of 3 alternatives,
      // a count of 3 is always, 1 or 2 is sometimes, and 0 goes in neither list.
      if (counts[p] == total) r.lists[p].push_back(e);
      if (counts[p] != 0 && counts[p] != total) r.lists[3 + p].push_back(e);
    }
  }
  return r;
}

std::vector<Reference::Pair> members(const ConditionSet& set) {
  std::vector<Reference::Pair> out;
  set.for_each([&out](Condition c) { out.emplace_back(c.aspect, c.value); });
  return out;
}

// A random story: up to `max_aspects` aspects of one to four values, and
// fewer than `max_events` events of up to three alternatives of random
// entries (those the model refuses are simply not part of the story).
loader::Story random_story(std::mt19937_64& random, std::size_t max_aspects,
                           std::size_t max_events) {
  TestStory s;
  // The remainder stays below the limit, so 7 gives 0 to 6 aspects; both limits must be above 0.
  const std::size_t aspects = random() % max_aspects;
  for (std::size_t a = 0; a < aspects; ++a) {
    // At least one value, so that each aspect has its default and the remainders by the number of
    // values below are defined.
    std::vector<std::string> values(1 + random() % 4);
    for (std::size_t v = 0; v < values.size(); ++v) values[v] = "v" + std::to_string(v);
    s.aspect("a" + std::to_string(a), std::move(values));
  }
  const std::size_t events = aspects == 0 ? 0 : random() % max_events;
  for (std::size_t e = 0; e < events; ++e) {
    model::EventHandle handle = s.draft.model.add_event();
    const std::size_t alternatives = random() % 4;
    for (std::size_t i = 0; i < alternatives; ++i) {
      std::vector<model::Entry> changes;
      for (std::size_t a = 0; a < aspects; ++a) {
        // Takes about one aspect in three, in ascending id and at most once per alternative; an
        // alternative may end up with no entries.
        if (random() % 3 != 0) continue;
        const std::size_t values = s.draft.names.value_count(a);
        const model::ValueId from = random() % values;
        // At least half of the entries are tests, as the second draw can hit `from` again: with 4
        // values, 5 in 8 on average. An aspect with one value gives tests only.
        const model::ValueId to = random() % 2 == 0 ? from : random() % values;
        changes.push_back({.aspect = a, .from = from, .to = to});
      }
      (void)handle.add_alternative(changes);
    }
    s.draft.event_names.insert(handle.event(), loader::EventName{});
  }
  return s.finish();
}

void expect_as_reference(const StructuralReport& report, const Reference& expected) {
  EXPECT_EQ(
      members(report.without_input),
      std::vector<Reference::Pair>(expected.without_input.begin(), expected.without_input.end()));
  EXPECT_EQ(
      members(report.without_output),
      std::vector<Reference::Pair>(expected.without_output.begin(), expected.without_output.end()));
  EXPECT_EQ(report.always_beginnings, expected.lists[0]);
  EXPECT_EQ(report.always_unreachables, expected.lists[1]);
  EXPECT_EQ(report.always_endings, expected.lists[2]);
  EXPECT_EQ(report.sometimes_beginnings, expected.lists[3]);
  EXPECT_EQ(report.sometimes_unreachables, expected.lists[4]);
  EXPECT_EQ(report.sometimes_endings, expected.lists[5]);
}

TEST(AnalysisAgreesWithReference, OnRandomStories) {
  // The seed is fixed and the generator runs on through the rounds, so a failing round can be
  // repeated only by running those before it.
  std::mt19937_64 random(20240611);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // At most 6 aspects of 4 values make 24 conditions, which fit into one word of a ConditionSet.
    const loader::Story story = random_story(random, 7, 25);
    expect_as_reference(analyze_story(story), analyze_plainly(story));
  }
}

// Stories large enough to be split between threads, and many aspects whose
// conditions the threads mark at once: the same findings on any number.
TEST(AnalysisAgreesWithReference, OnAnyNumberOfThreads) {
  std::mt19937_64 random(77);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Up to 39 aspects of 4 values make 156 conditions, so the sets can span three words, with
    // fewer than 12,000 events to share out.
    const loader::Story story = random_story(random, 40, 12'000);
    // Computed once per story, so each number of threads is held to the same independent result,
    // not merely to that of another run.
    const Reference expected = analyze_plainly(story);
    for (const std::size_t jobs : {1, 2, 3, 8}) {
      SCOPED_TRACE("jobs " + std::to_string(jobs));
      expect_as_reference(analyze_story(story, jobs), expected);
    }
  }
}

}  // namespace
}  // namespace plotweave::check
