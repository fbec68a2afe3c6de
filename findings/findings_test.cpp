// The findings layer: the catalogue against the manual pages, the printers
// and goals on names that once drifted apart (an empty first segment), the
// one why of what can never happen, the rule for the limit of states, and the
// renderers' forms.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "explore/explore.h"
#include "findings/build.h"
#include "findings/catalogue.h"
#include "findings/command.h"
#include "findings/names.h"
#include "findings/render.h"
#include "findings/why.h"
#include "loader/load_error.h"
#include "loader/load_story.h"
#include "loader/memory_file_system.h"

namespace plotweave::findings {
namespace {

// Feeds small stories, written as string literals, through the findings code and compares the
// exact words and ids that come out. A story is loaded from a file system in memory, and where a
// test needs it also compacted and explored, before names, reasons, findings or rendered text are
// asked for. Each step takes the results of the ones before, and goals are resolved against the
// loaded story before the exploration that looks for them. Events, ways, aspects and values are
// addressed by index from 0, so reordering a story's text shifts the numbers its test expects. The
// catalogue test alone reads real files, the manual pages under PLOTWEAVE_MANUALS.
std::string manual(std::string_view page) {
  std::ifstream file(std::string(PLOTWEAVE_MANUALS) + "/" + std::string(page));
  EXPECT_TRUE(file) << page;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Puts a backslash before each hyphen, so that "dead-end" becomes "dead\-end". The pages are
// searched as raw source, where a code with bare hyphens would not be found.
std::string roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '-') out += '\\';
    out += c;
  }
  return out;
}

TEST(Catalogue, EveryKindHasOneCodeAndItsEntryInItsManualPage) {
  const std::string lint = manual("plotweave-lint.1");
  const std::string explore = manual("plotweave-explore.1");
  const std::string diff = manual("plotweave-diff.1");
  std::set<std::string_view> codes;
  for (std::size_t i = 0; i < all_kinds().size(); ++i) {
    const KindInfo& kind = all_kinds()[i];
    // A kind's number is its index in all_kinds(), so an entry added to one must take the same
    // position in the other.
    EXPECT_EQ(static_cast<std::size_t>(kind.kind), i);
    // insert() reports false in `second` for a code that is already in the set, which is how a
    // duplicate shows.
    EXPECT_TRUE(codes.insert(kind.code).second) << kind.code;
    EXPECT_EQ(find_kind(kind.code), kind.kind);
    EXPECT_FALSE(kind.summary.empty()) << kind.code;
    // ".B E05 expression\-failed" for the lint, ".B never\-possible" for the exploration.
    std::string entry = ".B " + roff(kind.code);
    // The code and the name are both expected where they differ; where they are the same word it
    // stands once.
    if (kind.code != kind.name) entry += " " + roff(kind.name);
    const std::string& page = kind.tool == Tool::Lint      ? lint
                              : kind.tool == Tool::Explore ? explore
                                                           : diff;
    // The line feed ties the match to the end of the line, so an entry that merely begins with
    // this code and name does not count.
    EXPECT_NE(page.find(entry + "\n"), std::string::npos) << entry;
  }
  // A lookup takes the whole code: "stuck" is just the beginning of "stuck-state" and finds
  // nothing.
  EXPECT_EQ(find_kind("stuck"), std::nullopt);
}

// Loads `text` as the single file story.pvd. A story that fails to load is recorded with
// ADD_FAILURE, since the ASSERT macros cannot be used in a function that returns a value; the test
// then goes on with a substitute story, so its later failures may follow from this first one.
loader::Story load(const std::string& text) {
  loader::MemoryFileSystem files;
  files.add_file("story.pvd", text);
  auto story = loader::load_story(files, "story.pvd", std::nullopt);
  if (!story) {
    ADD_FAILURE() << loader::to_string(story.error());
    return loader::load_story(files, "empty.pvd", std::nullopt).value_or(loader::Story{});
  }
  return std::move(*story);
}

// A header "#" gives its events an empty first segment, printed " ▶ x".
constexpr std::string_view kEmptySegment =
    "door: shut\nlamp: out\n\n#\n## x\ndoor: shut > open\n\n# x\nlamp: out > lit\n"
    "# y\ndoor: open; shut\n";

TEST(Names, PrintEveryEventAsTheReportDoesAndGoalsFindThemByThatName) {
  // Three events come out of it: 0 under the empty header, 1 named "x" and 2 named "y", whose
  // "door: open; shut" makes two ways.
  const loader::Story story = load(std::string(kEmptySegment));
  const Names names(story);
  EXPECT_EQ(names.event(0), " \xE2\x96\xB6 x");
  EXPECT_EQ(names.event(1), "x");
  EXPECT_EQ(names.step({2, 1}), "y (door: shut)");  // the way by what decides it
  EXPECT_EQ(names.step({1, 0}), "x");
  // A condition is an aspect and a value, both by index: door is aspect 0, its default shut is
  // value 0, and open, which comes next, is value 1.
  EXPECT_EQ(names.condition({0, 1}), "door: open");
  // For a page: each segment in an isolate, the empty one too.
  EXPECT_EQ(Names(story, Segments::Isolated).event(0),
            "\xE2\x81\xA8\xE2\x81\xA9 \xE2\x96\xB6 \xE2\x81\xA8x\xE2\x81\xA9");

  struct Case {
    std::string_view goal;
    std::vector<std::uint64_t> events;  // empty: names nothing
  };
  const Case cases[] = {
      {" \xE2\x96\xB6 x", {0}},  // the report's spelling of the empty first segment
      {"\xE2\x96\xB6 x", {0}},   // the same, trimmed
      {"x", {1}},                // only the event named "x", not " ▶ x"
      {"  y ", {2}},
      {"z", {}},
  };
  // Event names are matched whole apart from the white space around them. "x" must find event 1
  // and not event 0 as well, though both end in x.
  for (const Case& c : cases) {
    const auto goal = resolve_goal(story, c.goal);
    if (c.events.empty()) {
      EXPECT_FALSE(goal.has_value()) << c.goal;
      continue;
    }
    // ASSERT and not EXPECT, because the lines below dereference the goal and index its first
    // part.
    ASSERT_TRUE(goal.has_value()) << c.goal;
    ASSERT_EQ(goal->parts.size(), 1U);
    EXPECT_EQ(goal->parts[0].events, c.events) << c.goal;
    // The goal keeps the text as typed, spaces included ("  y "), although the lookup ignored
    // them.
    EXPECT_EQ(goal->text, c.goal);
  }
  // White space on either side of the aspect and of the value is dropped, so this is the same
  // condition as "lamp: lit".
  const auto condition = resolve_goal(story, " lamp :lit ");
  ASSERT_TRUE(condition.has_value());
  EXPECT_EQ(condition->parts[0].condition, (explore::Condition{1, 1}));
  // A value the aspect does not have, and below it an aspect the story does not have, are refused
  // and do not become conditions that could never hold.
  EXPECT_FALSE(resolve_goal(story, "lamp: broken").has_value());
  EXPECT_FALSE(resolve_goal(story, "oil: lit").has_value());
}

// Ways named by what decides them: one condition where one rules out every
// other way, the fewest where none does, a named value before a default
// without a name, and the way's number where more than three would be needed.
TEST(Names, AWayIsNamedByTheFewestConditionsThatRuleOutTheOthers) {
  // In "three ways" the ways need (x, x), (y, x) and (x, y) for a and b. For the first, a: x rules
  // out just the second way and b: x just the third, so both are printed; for the second, a: y is
  // enough. In "light" either the lamp or the room would decide, and the room is chosen because
  // the lamp's default has no name. In "four needed" the first way differs from each other way in
  // a different aspect, which takes four conditions, so its number is printed, counted from 1.
  const loader::Story story = load(
      "a: x\nb: x\nc: x\nd: x\n\n"
      "# find the longboat\nday: first > second & boat: hidden > found\n\n"
      "day: second > third & boat: hidden > found\n"
      "# three ways\na: x & b: x\n\na: y & b: x\n\na: x & b: y\n"
      "# light\nlamp: > held & room: hall\n\nlamp: held > lost & room: attic\n"
      "# unnamed\nlamp: > held\n\nlamp: held > lost\n"
      "# four needed\na: x & b: x & c: x & d: x\n\na: y & b: x & c: x & d: x\n\n"
      "a: x & b: y & c: x & d: x\n\na: x & b: x & c: y & d: x\n\na: x & b: x & c: x & d: y\n"
      "# one way\na: x > y\n");
  const Names names(story);
  struct Case {
    explore::Step step;
    std::string_view printed;
  };
  const Case cases[] = {
      {{0, 0}, "find the longboat (day: first)"},
      {{0, 1}, "find the longboat (day: second)"},
      {{1, 0}, "three ways (a: x & b: x)"},
      {{1, 1}, "three ways (a: y)"},
      {{1, 2}, "three ways (b: y)"},
      {{2, 0}, "light (room: hall)"},
      {{3, 0}, "unnamed (lamp: )"},
      {{3, 1}, "unnamed (lamp: held)"},
      {{4, 0}, "four needed (alternative 1)"},
      {{4, 1}, "four needed (a: y)"},
      {{5, 0}, "one way"},
  };
  for (const Case& c : cases) EXPECT_EQ(names.decided_step(c.step), c.printed);
  // An event with one way has nothing to tell apart, so the way is empty and the step above is
  // printed without parentheses.
  EXPECT_EQ(names.way(5, 0), "");
}

TEST(Names, ShowControlCharactersAsReplacements) {
  loader::MemoryFileSystem files;
  // The control character sits in the file's name, which becomes the first segment of the event's
  // name. It is printed as U+FFFD, the three bytes EF BF BD.
  files.add_file("story/ring\x07.pvd", "# the bell\na: x > y\n");
  auto story = loader::load_story(files, "story", std::nullopt);
  ASSERT_TRUE(story.has_value());
  EXPECT_EQ(Names(*story).event(0), "ring\xEF\xBF\xBD \xE2\x96\xB6 the bell");
}

// What can never happen, two levels deep, and a way with no way at all.
constexpr std::string_view kNever =
    "boat: whole\nweather: calm\ntreasure: sunk\n\n"
    "# dive\nboat: wrecked & treasure: sunk > raised\n"
    "# sell\ntreasure: raised > sold\n"
    "# ride out the storm\nweather: storm & boat: whole | boat: wrecked & weather: calm\n";

// A story with what is computed from it. They stay together because WhyNever and the findings need
// the story's names, its compact form and the exploration's results to speak of the same ids.
struct Explored {
  loader::Story story;
  explore::CompactStory compact;
  explore::Exploration exploration;
};

// Fills the members in the order they depend on each other: the compact form from the story
// already in place, then the exploration from the compact form. `per_way` asks for results for
// each alternative as well as for each event.
Explored explored(std::string_view text, std::uint64_t max_states, bool per_way = true) {
  Explored e{load(std::string(text)), {}, {}};
  e.compact = explore::compact_story(e.story);
  explore::ExploreOptions options;
  options.max_states = max_states;
  options.alternative_results = per_way;
  e.exploration = explore::explore_story(e.compact, options);
  return e;
}

TEST(WhyNever, SaysWhatBringsEachBlockedConditionAboutOneLevelDeep) {
  // The reasons must read the same whether or not the exploration kept results for each way.
  for (const bool per_way : {true, false}) {
    const Explored e = explored(kNever, 0, per_way);
    const Names names(e.story);
    const WhyNever why(names, e.compact, e.exploration);
    EXPECT_EQ(why.event(0),
              (std::vector<std::string>{"it needs boat: wrecked, which nothing brings about"}))
        << per_way;
    // The explanation stops after one step: it says that "dive" can never happen, but not that
    // this is for want of boat: wrecked. That is found by asking about event 0.
    EXPECT_EQ(why.event(1),
              (std::vector<std::string>{"it needs treasure: raised, which only \"dive\" brings "
                                        "about, and it can never happen itself"}));
    EXPECT_EQ(why.event(2), (std::vector<std::string>{
                                "alternative 1 needs weather: storm, which nothing brings about",
                                "alternative 2 needs boat: wrecked, which nothing brings about"}));
    // Asked about one way, the text says "it needs"; the same way is "alternative 2" when the
    // whole event is explained. The index 1 counts from 0, the printed number from 1.
    EXPECT_EQ(why.alternative(2, 1),
              (std::vector<std::string>{"it needs boat: wrecked, which nothing brings about"}));
    // Treasure is aspect 2 with the values sunk 0, raised 1 and sold 2, so {2, 2} is treasure:
    // sold.
    EXPECT_EQ(why.condition({2, 2}),
              "only \"sell\" brings it about, and it can never happen itself");
  }
}

TEST(WhyNever, NamesEveryBringerAndWhatTheSearchOrThePairsProved) {
  // Two events bring the value about and neither can happen.
  const Explored e = explored(
      "key: lost\ndoor: shut\n\n# a\nkey: found & door: shut > open\n"
      "# b\nkey: found & door: shut > open\n# c\ndoor: open\n",
      0);
  const Names names(e.story);
  const WhyNever why(names, e.compact, e.exploration);
  // {1, 1} is door: open. Both "a" and "b" set it, and both need key: found, which nothing brings
  // about.
  EXPECT_EQ(why.condition({1, 1}),
            "only \"a\" and \"b\" bring it about, and they can never happen themselves");

  // The proof is written by hand into a copy, so each wording can be tested without a story that
  // leads to it. `way` refers into that copy, so each edit is seen by the next WhyNever built from
  // it.
  explore::Exploration proved = e.exploration;
  explore::AlternativeResult& way = proved.events[2].alternatives[0];
  way.proof = explore::Proof::Pairs;
  // The blocking conditions found by the exploration are cleared, leaving the pair as what
  // explains this way.
  way.blocked_by.clear();
  way.pair = explore::ConditionPair{{0, 0}, {1, 1}};
  EXPECT_EQ(WhyNever(names, e.compact, proved).event(2),
            (std::vector<std::string>{
                "it needs key: lost and door: open at once, which no state holds"}));
  // The pair is still set, yet the text no longer mentions it: the kind of proof chooses the
  // wording.
  way.proof = explore::Proof::Search;
  EXPECT_EQ(
      WhyNever(names, e.compact, proved).event(2),
      (std::vector<std::string>{"it applies in no reachable state (the search is complete)"}));
  // With endings it may apply where one holds, but nothing is taken there.
  proved.endings.emplace();
  EXPECT_EQ(
      WhyNever(names, e.compact, proved).event(2),
      (std::vector<std::string>{
          "it applies in no reachable state where no ending holds (the search is complete)"}));
}

// A lamp that can be lost for good: a goal, a soft lock, a point of no
// return, stuck states, and an event that can never happen.
constexpr std::string_view kLamp =
    "lamp: floor\nmood: calm\ncave: dark\n\n"
    "# pick up the lamp\nlamp: floor > held\n"
    "# drop the lamp in the well\nlamp: held > lost\n"
    "# despair\nlamp: lost\nmood: calm > grim\n"
    "# light the cave\nlamp: held\ncave: dark > lit\n"
    "# find the exit\ncave: lit\n"
    "# mend the lamp\nlamp: broken > held\n";

TEST(ExplorationFindings, ThoseOfAnEventAreTheReportsOwnAndUnwordedOnesKeepAllButTheWords) {
  Explored e{load(std::string(kLamp)), {}, {}};
  e.compact = explore::compact_story(e.story);
  explore::ExploreOptions options;
  options.max_states = 1000;
  // The goal goes into the options before the search, since the paths, soft locks and points of no
  // return below are judged against it. Dropping the lamp while the cave is dark loses this goal:
  // lighting the cave needs lamp: held, and mending needs lamp: broken, which nothing brings
  // about.
  options.goals.push_back(*resolve_goal(e.story, "find the exit"));
  e.exploration = explore::explore_story(e.compact, options);
  const ExplorationInput input{e.story, e.compact, e.exploration};
  const ExplorationFindings worded(input, {.paths = true});
  const std::vector<Finding> all = worded.all();
  // Joins the message and its reasons into one string, so that a difference in either fails the
  // comparison.
  const auto words = [](const Finding& f) {
    std::string text = f.message;
    for (const std::string& line : f.why) text += "|" + line;
    return text;
  };
  std::vector<std::string> all_words;
  for (const Finding& f : all) all_words.push_back(words(f));
  // exploration_findings, the free function, must give as many findings as the object's all().
  EXPECT_EQ(all_words.size(), exploration_findings(input, {.paths = true}).size());

  // Every finding with an event as its subject comes back from about_event,
  // in the report's order; every event has its verdict first.
  const ExplorationFindings unworded(input, {.paths = true, .worded = false});
  std::size_t about_events = 0;
  std::set<Kind> kinds;
  // What is expected is picked out of the full report by subject, keeping its order, so
  // about_event is held to the report and not to a second list written here.
  for (std::uint64_t event = 0; event < e.compact.event_count(); ++event) {
    std::vector<std::string> expected;
    for (const Finding& f : all) {
      if (f.subject.event == event) expected.push_back(words(f));
    }
    const std::vector<Finding> about = worded.about_event(event);
    std::vector<std::string> got;
    for (const Finding& f : about) got.push_back(words(f));
    EXPECT_EQ(got, expected) << event;
    about_events += about.size();
    const std::vector<Finding> bare = unworded.about_event(event);
    // Equal sizes are required before the loop below indexes both lists with one counter.
    ASSERT_EQ(bare.size(), about.size());
    for (std::size_t i = 0; i < bare.size(); ++i) {
      kinds.insert(bare[i].kind);
      EXPECT_TRUE(bare[i].message.empty() && bare[i].why.empty());
      EXPECT_EQ(bare[i].kind, about[i].kind);
      EXPECT_EQ(bare[i].proof, about[i].proof);
      EXPECT_EQ(bare[i].place, about[i].place);
      EXPECT_EQ(bare[i].subject, about[i].subject);
      EXPECT_EQ(bare[i].path.has_value(), about[i].path.has_value());
    }
  }
  // Guards the loop above against passing on too little: between them the events must give these
  // five kinds and no others.
  EXPECT_EQ(kinds, (std::set<Kind>{Kind::Path, Kind::NeverPossible, Kind::StuckState,
                                   Kind::SoftLock, Kind::PointOfNoReturn}));
  // The rest: the conditions, and states at the start.
  EXPECT_EQ(about_events + worded.about_conditions().size(), all.size());
}

// "S" loses the first goal at the start, and the second too only once the
// switch is gone; the third can always be reached, so it never loses the
// story. Its finding names both goals, and shows where it loses both.
TEST(ExplorationFindings, APointOfNoReturnIsShownWhereItLosesEveryGoalItNames) {
  Explored e{load("g0: no\ng1: no\ng2: no\nx: a\nw: off\n\n"
                  "# win0\nx: a & g0: no > yes\n# win1a\nx: a & g1: no > yes\n"
                  "# win1b\nw: on & g1: no > yes\n# switch\nw: off > on\n"
                  "# unswitch\nw: on > gone\n# win2\ng2: no > yes\n# S\nx: a > b\n"),
             {},
             {}};
  // At the start, S sets x: b, which blocks win0 and win1a, but g1 can still be reached by switch
  // and then win1b. After switch and unswitch w is gone for good, so S then loses g1 as well.
  // Nothing S changes matters to win2.
  e.compact = explore::compact_story(e.story);
  explore::ExploreOptions options;
  options.max_states = 1000;
  for (const std::string_view goal : {"g0: yes", "g1: yes", "g2: yes"}) {
    options.goals.push_back(*resolve_goal(e.story, goal));
  }
  e.exploration = explore::explore_story(e.compact, options);
  // g2 stays within reach after S, so no_return must be empty; the finding checked below has to
  // come from the goals taken one by one.
  ASSERT_TRUE(e.exploration.no_return.empty());
  const ExplorationInput input{e.story, e.compact, e.exploration};
  std::vector<Finding> points;
  for (const Finding& f : exploration_findings(input, {})) {
    // S is event 6, counted from 0. The filter is needed because unswitch can lose a goal too:
    // with x: b and w: on it takes away the last way to g1.
    if (f.kind == Kind::PointOfNoReturn && f.subject.event == 6) points.push_back(f);
  }
  // One finding names both goals; there is not one for each.
  ASSERT_EQ(points.size(), 1U);
  EXPECT_EQ(points[0].message,
            "taking \"S\" can lose goals \"g0: yes\" and \"g1: yes\": they can no longer be "
            "reached after it");
  ASSERT_TRUE(points[0].path.has_value());
  const explore::Path path = e.exploration.paths.path_to(points[0].path->node);
  // The path stops at the state in which S is taken and does not include S. Two steps are the
  // fewest, since w has to go from off to on to gone.
  ASSERT_EQ(path.size(), 2U);
  EXPECT_EQ(path[0].event, 3U);  // switch
  EXPECT_EQ(path[1].event, 4U);  // unswitch
}

// The limit is checked after parsing, so a refusal can quote the user's own digits even when they
// do not fit in 64 bits.
TEST(MaxStates, OneRuleForTheLimitQuotesWhatWasTyped) {
  const Explored e = explored("a: x\n\n# go\na: x > y\n", 0);
  const auto typed = [](std::string_view text) { return parse_count(text); };
  EXPECT_EQ(max_states_for(e.compact, false, std::nullopt), kDefaultMaxStates);
  EXPECT_EQ(max_states_for(e.compact, false, typed("0")), 0U);
  // 4294967294 is the last number accepted. The memory passed here is the largest 64-bit value, so
  // that it cannot be what refuses the count.
  EXPECT_EQ(max_states_for(e.compact, false, typed("4294967294"), ~std::uint64_t{0}), 4294967294U);
  for (const std::string_view text : {"4294967295", "99999999999999999999"}) {
    const auto refused = max_states_for(e.compact, false, typed(text));
    ASSERT_FALSE(refused.has_value()) << text;
    EXPECT_EQ(
        to_string(refused.error(), "--max-states"),
        "--max-states " + std::string(text) + " is more than the search can number (4294967294)");
  }
  // 1 MiB is 1048576 bytes, which leaves about one byte for each of a million states.
  const auto beyond = max_states_for(e.compact, true, typed("1000000"), std::uint64_t{1} << 20U);
  ASSERT_FALSE(beyond.has_value());
  EXPECT_NE(
      to_string(beyond.error(), "searchStates").find("more than this machine's memory (1 MiB)"),
      std::string::npos);

  EXPECT_EQ(parse_count("18446744073709551615")->value, ~std::uint64_t{0});
  // One more than the largest 64-bit value is still a well-formed count: parsing succeeds and
  // leaves the value empty. Text that is not made of digits alone fails to parse, as the loop
  // below checks.
  EXPECT_EQ(parse_count("18446744073709551616")->value, std::nullopt);
  EXPECT_EQ(parse_count("007")->value, 7U);
  for (const std::string_view bad : {"", "-1", "+1", "1e3", " 1"}) {
    EXPECT_FALSE(parse_count(bad).has_value()) << bad;
  }
}

TEST(Render, TextOfALintFindingWithItsHintAndRelatedPlace) {
  Finding finding;
  finding.kind = Kind::DuplicateEventName;
  finding.severity = Severity::Warning;
  finding.place = {"story/a.pvd", 3, 1};
  finding.message = "two events are named \"x\"";
  finding.hint = "rename one";
  // The related place gets a file but no line, so its note is printed as "story/b.pvd:" with no
  // numbers after it.
  RelatedPlace& other = finding.related.emplace_back();
  other.place.file = "story/b.pvd";
  other.message = "the other";
  std::string text;
  append_text(text, finding, {"story"});
  EXPECT_EQ(text,
            "story/a.pvd:3:1: warning: two events are named \"x\" [W08]\n"
            "  hint: rename one\n"
            "story/b.pvd: note: the other\n");
  // The SARIF message is a single line: the hint follows in parentheses, and place, code and
  // related note are left out.
  EXPECT_EQ(sarif_message(finding, {"story"}), "two events are named \"x\" (hint: rename one)");
}

TEST(Render, FindingsOfAnExplorationCarryTheirSubjectsAndReadInBothForms) {
  const Explored e = explored(kNever, 100);
  const std::vector<Finding> findings =
      exploration_findings({e.story, e.compact, e.exploration}, {.paths = true});
  const Names names(e.story);
  // The context points at the exploration's paths and at the names, so both must outlive the
  // rendering below.
  const RenderContext context{"story.pvd", &e.exploration.paths, &names};
  std::vector<std::string> texts;
  for (const Finding& finding : findings) {
    std::string text;
    append_text(text, finding, context);
    // Both forms share one string, split by "| ", and texts[i] belongs to findings[i]; the lookup
    // by iterator below relies on that.
    texts.push_back(text + "| " + sarif_message(finding, context));
  }
  ASSERT_GE(findings.size(), 4U);
  EXPECT_EQ(findings[0].subject.event, 0U);
  EXPECT_EQ(findings[0].proof, explore::Proof::Fixpoint);
  EXPECT_EQ(texts[0],
            "story.pvd:5: warning: \"dive\" can never happen [never-possible]\n"
            "  it needs boat: wrecked, which nothing brings about\n"
            "| \"dive\" can never happen.");
  const auto stuck = std::find_if(findings.begin(), findings.end(),
                                  [](const Finding& f) { return f.kind == Kind::StuckState; });
  ASSERT_NE(stuck, findings.end());
  // None of the three events can happen, so play is stuck before its first step and there is no
  // last step to name.
  EXPECT_EQ(stuck->subject.event, std::nullopt);  // stuck at the start
  EXPECT_EQ(texts[static_cast<std::size_t>(stuck - findings.begin())],
            "story.pvd: note: play gets stuck: no step leads on (1 of 1), after 0 steps "
            "[stuck-state]\n"
            "  path: none, at the start\n"
            "  values: every aspect at its default\n"
            "| Play gets stuck (1 of 1) after 0 steps: at the start.");
  const auto holds = std::find_if(findings.begin(), findings.end(), [](const Finding& f) {
    return f.kind == Kind::NeverHolds && f.subject.condition == explore::Condition{2, 2};
  });
  ASSERT_NE(holds, findings.end());
  // Here the reason does belong to the SARIF sentence, after a colon, unlike the one for "dive"
  // above.
  EXPECT_EQ(sarif_message(*holds, context),
            "treasure: sold can never hold: only \"sell\" brings it about, and it can never "
            "happen itself.");
}

}  // namespace
}  // namespace plotweave::findings
