// The reports of the example story read back: the JSON contract through a
// real parser (every key where the contract puts it, and only there), SARIF
// results at their places, and text findings ordered by file and line.
#include "explore/report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "explore/explore.h"
#include "loader/load_story.h"
#include "support/test_streams.h"

namespace plotweave::explore {
namespace {

// Loads the example story with its aspects, compacts and explores it, writes the result to a
// stream in memory and checks what comes back. The format tests get their text from report_of,
// which takes the writer as a parameter, so one pipeline serves JSON, SARIF and text. Elsewhere
// the exploration is changed between search and writer: summary_of swaps in hand-made statistics,
// and one JSON test overwrites single results. Names and counts in the checks are those of the
// story on disk, so an edit to it can call for new numbers here.
const std::string kStory = std::string(PLOTWEAVE_SOURCE_DIR) + "/examples/harbour";
const std::string kAspects = std::string(PLOTWEAVE_SOURCE_DIR) + "/examples/harbour.aspects";

// The example explored with one goal, reported by `write`.
template <class Write>
std::string report_of(Write write, std::uint64_t max_states = 1000, bool inline_paths = false) {
  auto story = loader::load_story(kStory, kAspects);
  EXPECT_TRUE(story.has_value());
  const CompactStory compact = compact_story(*story);
  ExploreOptions options;
  options.max_states = max_states;
  GoalTarget goal;
  goal.text = "buy a new sail";
  GoalPart& part = goal.parts.emplace_back();
  for (std::size_t e = 0; e < story->model().event_count(); ++e) {
    if (story->event_name(e).back() == "buy a new sail") part.events.push_back(e);
  }
  options.goals.push_back(goal);
  const Exploration exploration = explore_story(compact, options);
  support::testing::MemoryStream stream;
  support::OutputBuffer buffer(stream.file());
  // The input is filled by position and holds references, and a span over options.goals, so the
  // story, compact story, exploration and options must all live until the writer returns. The
  // false is paths, which concerns text alone.
  write(ReportInput{*story, compact, exploration, kStory, false, inline_paths, options.goals},
        buffer);
  EXPECT_TRUE(buffer.finish().has_value());
  return stream.text();
}

// The keys of a verdict-bearing object follow its verdict: the node its path
// ends at when reachable, the proof when never.
void expect_verdict_keys(const nlohmann::json& item, std::size_t nodes) {
  const std::string verdict = item.at("verdict");
  ASSERT_TRUE(verdict == "reachable" || verdict == "never" || verdict == "unknown");
  // Comparing two booleans checks both directions: the key must be there for this verdict and
  // missing for the others. An unknown verdict therefore has neither at nor proof.
  EXPECT_EQ(item.contains("at"), verdict == "reachable");
  EXPECT_FALSE(item.contains("path"));
  EXPECT_EQ(item.contains("proof"), verdict == "never");
  if (item.contains("proof")) {
    EXPECT_TRUE(item.at("proof") == "fixpoint" || item.at("proof") == "search");
  }
  if (item.contains("at")) {
    // Nodes are numbered from 1, as 0 is the start, so a number equal to the count is the last
    // node and still valid.
    EXPECT_LE(item.at("at").get<std::size_t>(), nodes);
  }
}

// The steps from the start to node `at` of the document's tree.
nlohmann::json path_to(const nlohmann::json& doc, std::size_t at) {
  nlohmann::json path = nlohmann::json::array();
  // Node n is stored at index n - 1 as its parent's number and the two numbers of its step. The
  // walk goes from the end to the start, so steps are put in at the front. With nodes
  // [[0,4,1],[1,2,0]] and at = 2, it takes [2,0], moves to node 1, takes [4,1] and stops at 0,
  // giving [[4,1],[2,0]].
  while (at != 0) {
    const nlohmann::json& node = doc.at("nodes").at(at - 1);
    path.insert(path.begin(), nlohmann::json::array({node[1], node[2]}));
    EXPECT_LT(node[0].get<std::size_t>(), at);  // a parent comes before its children
    at = node[0];
  }
  return path;
}

TEST(JsonReport, FollowsTheContract) {
  const nlohmann::json doc = nlohmann::json::parse(report_of(write_json));
  EXPECT_EQ(doc.at("format"), "plotweave-explore");
  EXPECT_EQ(doc.at("version"), 2);
  const std::size_t nodes = doc.at("nodes").size();
  const nlohmann::json& search = doc.at("search");
  EXPECT_EQ(search.at("engine"), "explicit");
  EXPECT_EQ(search.at("complete"), true);
  EXPECT_EQ(search.at("states"), search.at("stored"));
  EXPECT_EQ(search.at("max_states"), 1000);
  EXPECT_GT(search.at("states").get<std::uint64_t>(), 1U);

  const nlohmann::json& aspects = doc.at("aspects");
  ASSERT_EQ(aspects.size(), 9U);
  EXPECT_EQ(aspects[0].at("name"), "tide");
  EXPECT_EQ(aspects[0].at("values"), nlohmann::json::array({"low", "high"}));
  EXPECT_EQ(aspects[0].at("line"), 1);

  std::size_t treasure = 0;
  for (std::size_t a = 0; a < aspects.size(); ++a) {
    if (aspects[a].at("name") == "treasure") treasure = a;
  }
  bool sell_seen = false;
  for (const nlohmann::json& event : doc.at("events")) {
    expect_verdict_keys(event, nodes);
    EXPECT_FALSE(event.at("name").empty());
    EXPECT_GT(event.at("line").get<std::uint64_t>(), 0U);
    for (const nlohmann::json& alt : event.at("alternatives")) {
      expect_verdict_keys(alt, nodes);
      // value() gives an empty string when there is no proof, so blocked_by must be missing from
      // reachable and unknown alternatives as well as from those ruled out by the search.
      EXPECT_EQ(alt.contains("blocked_by"), alt.value("proof", "") == "fixpoint");
      EXPECT_TRUE(alt.contains("states"));  // the search is complete
    }
    if (event.at("name").back() == "sell the treasure") {
      sell_seen = true;
      EXPECT_EQ(event.at("verdict"), "never");
      EXPECT_EQ(event.at("proof"), "fixpoint");
      // Blocked by a condition that something brings about: two levels deep.
      EXPECT_EQ(event.at("alternatives")[0].at("blocked_by"),
                nlohmann::json::array({nlohmann::json::array({treasure, 1})}));
    }
  }
  EXPECT_TRUE(sell_seen);

  // Every (aspect, value) pair, in order, defaults reachable with empty paths.
  std::size_t at = 0;
  // The counter at runs on across aspects while v starts again: tide has two values and fills
  // places 0 and 1, so the next aspect's first value is at place 2.
  for (std::size_t a = 0; a < aspects.size(); ++a) {
    for (std::size_t v = 0; v < aspects[a].at("values").size(); ++v, ++at) {
      const nlohmann::json& c = doc.at("conditions").at(at);
      EXPECT_EQ(c.at("aspect"), a);
      EXPECT_EQ(c.at("value"), v);
      expect_verdict_keys(c, nodes);
      if (v == 0) {
        EXPECT_EQ(c.at("at"), 0);
      }
    }
  }
  EXPECT_EQ(doc.at("conditions").size(), at);

  ASSERT_EQ(doc.at("goals").size(), 1U);
  EXPECT_EQ(doc.at("goals")[0].at("text"), "buy a new sail");
  expect_verdict_keys(doc.at("goals")[0], nodes);
  EXPECT_GT(doc.at("soft_locks").at("count").get<std::uint64_t>(), 0U);
  ASSERT_FALSE(doc.at("no_return").empty());
  EXPECT_EQ(doc.at("no_return")[0].at("step").size(), 2U);
  // An unsigned count is never below 0, so what this asks for is the key itself: at() throws when
  // it is missing and get() when it holds no number.
  EXPECT_GE(doc.at("stuck").at("count").get<std::uint64_t>(), 0U);
}

TEST(JsonReport, TheTreeSpellsEveryPathAsInlinePathsDo) {
  // The story is explored once per document and items are matched by index, so both runs have to
  // find the same results in the same order.
  const nlohmann::json tree = nlohmann::json::parse(report_of(write_json));
  const nlohmann::json inline_paths = nlohmann::json::parse(report_of(write_json, 1000, true));
  EXPECT_FALSE(inline_paths.contains("nodes"));
  // Every item that names a path, in both documents alike.
  std::size_t compared = 0;
  const auto compare = [&](const nlohmann::json& a, const nlohmann::json& b) {
    ASSERT_EQ(a.contains("at"), b.contains("path")) << b;
    if (!a.contains("at")) return;
    EXPECT_EQ(path_to(tree, a.at("at")), b.at("path"));
    ++compared;
  };
  for (std::size_t e = 0; e < tree.at("events").size(); ++e) {
    const nlohmann::json& a = tree.at("events")[e];
    const nlohmann::json& b = inline_paths.at("events")[e];
    compare(a, b);
    for (std::size_t i = 0; i < a.at("alternatives").size(); ++i) {
      compare(a.at("alternatives")[i], b.at("alternatives")[i]);
    }
  }
  for (std::size_t c = 0; c < tree.at("conditions").size(); ++c) {
    compare(tree.at("conditions")[c], inline_paths.at("conditions")[c]);
  }
  for (const char* key : {"stuck", "soft_locks"}) {
    for (std::size_t i = 0; i < tree.at(key).at("examples").size(); ++i) {
      compare(tree.at(key).at("examples")[i], inline_paths.at(key).at("examples")[i]);
    }
  }
  compare(tree.at("goals")[0], inline_paths.at("goals")[0]);
  for (std::size_t i = 0; i < tree.at("no_return").size(); ++i) {
    compare(tree.at("no_return")[i], inline_paths.at("no_return")[i]);
  }
  EXPECT_GT(compared, 50U);
  EXPECT_LT(tree.at("nodes").size(), 144U);  // only the nodes on the paths named
}

TEST(JsonReport, LeavesOutWhatAStoppedSearchCannotKnow) {
  // A limit of 3 stops the search early, and stored shows it kept exactly that many. soft_locks
  // and no_return are then missing, not empty, so a reader can tell what is not known from what
  // was not found. Goals stay, since a verdict can be unknown.
  const nlohmann::json doc = nlohmann::json::parse(report_of(write_json, 3));
  EXPECT_EQ(doc.at("search").at("complete"), false);
  EXPECT_EQ(doc.at("search").at("stored"), 3);
  EXPECT_FALSE(doc.contains("soft_locks"));
  EXPECT_FALSE(doc.contains("no_return"));
  EXPECT_TRUE(doc.contains("goals"));
  for (const nlohmann::json& event : doc.at("events")) {
    for (const nlohmann::json& alt : event.at("alternatives")) EXPECT_FALSE(alt.contains("states"));
  }
}

TEST(SarifReport, PlacesResultsRelativeToTheStoryRoot) {
  const nlohmann::json log = nlohmann::json::parse(report_of(write_sarif));
  const nlohmann::json& results = log.at("runs")[0].at("results");
  // A set, so that how often a rule occurs doesn't matter, while a rule missing or added does. The
  // extra parentheses around the expected set keep its commas from splitting the macro's
  // arguments.
  std::set<std::string> rules;
  for (const nlohmann::json& result : results) {
    rules.insert(result.at("ruleId"));
    if (!result.contains("locations")) continue;
    const nlohmann::json& place = result.at("locations")[0].at("physicalLocation");
    const std::string uri = place.at("artifactLocation").at("uri");
    EXPECT_EQ(uri.find(PLOTWEAVE_SOURCE_DIR), std::string::npos) << uri;
    EXPECT_EQ(uri.front() == '/', false) << uri;
    EXPECT_GT(place.at("region").at("startLine").get<int>(), 0);
  }
  // The example has no stuck state (tests/e2e-plotweave/explore_stuck has);
  // its goal's verdict is a result of its own, at the event it names.
  EXPECT_EQ(rules, (std::set<std::string>{"goal-reachable", "never-possible", "never-holds",
                                          "soft-lock", "point-of-no-return"}));
  EXPECT_EQ(results[0].at("ruleId"), "goal-reachable");
  EXPECT_EQ(results[0].at("locations")[0].at("physicalLocation").at("artifactLocation").at("uri"),
            "town/market.pvd");
}

TEST(JsonReport, SaysWhichPairProvedANeverAndWhichPathsAreNotKnownShortest) {
  auto story = loader::load_story(kStory, kAspects);
  ASSERT_TRUE(story.has_value());
  const CompactStory compact = compact_story(*story);
  ExploreOptions options;
  options.max_states = 1000;
  // Not const: the writer takes its verdicts from this object, so results changed here appear in
  // the document without a story that leads to them.
  Exploration exploration = explore_story(compact, options);
  EventResult& never = exploration.events.at(0);
  never.verdict = Verdict::Never;
  never.proof = Proof::Pairs;
  never.alternatives.at(0) = AlternativeResult{};
  never.alternatives.at(0).verdict = Verdict::Never;
  never.alternatives.at(0).proof = Proof::Pairs;
  never.alternatives.at(0).pair = ConditionPair{{0, 1}, {2, 1}};
  EventResult& found = exploration.events.at(1);
  ASSERT_EQ(found.verdict, Verdict::Reachable);
  found.at.shortest = false;
  support::testing::MemoryStream stream;
  support::OutputBuffer buffer(stream.file());
  write_json(ReportInput{*story, compact, exploration, kStory, false, false}, buffer);
  ASSERT_TRUE(buffer.finish().has_value());
  const nlohmann::json doc = nlohmann::json::parse(stream.text());
  const nlohmann::json& first = doc.at("events")[0];
  EXPECT_EQ(first.at("proof"), "pairs");
  EXPECT_EQ(first.at("alternatives")[0].at("pair"), nlohmann::json::parse("[[0, 1], [2, 1]]"));
  EXPECT_FALSE(first.at("alternatives")[0].contains("blocked_by"));
  EXPECT_EQ(doc.at("events")[1].at("shortest"), false);
  EXPECT_FALSE(doc.at("events")[2].contains("shortest"));
}

// The summary line of the example's report, with the search said to be `search`.
std::string summary_of(const SearchStats& search, EngineChoice engine = EngineChoice::Auto) {
  auto story = loader::load_story(kStory, kAspects);
  EXPECT_TRUE(story.has_value());
  const CompactStory compact = compact_story(*story);
  ExploreOptions options;
  options.max_states = 0;
  Exploration exploration = explore_story(compact, options);
  exploration.search = search;
  support::testing::MemoryStream stream;
  support::OutputBuffer buffer(stream.file());
  ReportInput input{*story, compact, exploration, "story", false, false};
  input.engine = engine;
  write_text(input, buffer);
  EXPECT_TRUE(buffer.finish().has_value());
  const std::string text = stream.text();
  // What precedes the first semicolon is skipped. A later one, as in the summary of a stopped
  // search with a bound, stays because find returns the first.
  const std::size_t start = text.find("; ") + 2;
  // The summary, and the line of factors when there is one.
  std::size_t end = text.find('\n');
  // The factors follow on the next line, known by its first five characters, and are taken along
  // with the line break between.
  if (text.compare(end + 1, 5, "what ") == 0) end = text.find('\n', end + 1);
  return text.substr(start, end - start);
}

TEST(TextReport, TheSummaryNamesTheEngineTheStatesAndWhatMultipliesThem) {
  SearchStats symbolic;
  symbolic.engine = Engine::Symbolic;
  symbolic.complete = true;
  // This is 2 to the power 100, too large for a 64-bit integer, so it is read from decimal text.
  symbolic.states = *support::BigCount::from_decimal("1267650600228229401496703205376");
  symbolic.depth = 100;
  // Each factor is an aspect's index and a multiplier. Expected below: 4 is harbourmaster at 3.0,
  // 2 is boat with 2.04 shown as 2.0, and 0, tide, is left out because a factor of 1.0 multiplies
  // nothing.
  symbolic.factors = {{4, 3.0}, {2, 2.04}, {0, 1.0}};
  SearchStats stopped;
  stopped.engine = Engine::Directed;
  stopped.stored = 1000000;
  stopped.max_states = 1000000;
  stopped.depth = 12;
  stopped.transitions = 4000000;
  stopped.bound = support::BigCount(24186470400);
  // stored still equals max_states in this copy, so the case shows that the time limit is named
  // ahead of the state limit. Without a bound the summary ends after the transitions.
  SearchStats timed = stopped;
  timed.engine = Engine::Explicit;
  timed.timed_out = true;
  timed.bound.reset();
  SearchStats nothing;
  nothing.bound = support::BigCount(8);
  SearchStats many = symbolic;
  many.factors.clear();
  // One more than the eight the summary lists, so the expected line ends in an ellipsis. The story
  // has nine aspects, so 0 to 8 all have names.
  for (std::uint64_t a = 0; a < 9; ++a) many.factors.push_back({a, 2.0});
  // The strings below are split after \xC3\x97 because a hex escape takes in every hex digit that
  // follows: \x97 and 3 in one literal would be read as \x973.
  const struct {
    SearchStats search;
    std::string summary;
    EngineChoice engine = EngineChoice::Auto;
  } cases[] = {
      {symbolic,
       "symbolic search complete: 1267650600228229401496703205376 reachable states (depth 100)\n"
       "what multiplies the states: harbourmaster \xC3\x97"
       "3.0, boat \xC3\x97"
       "2.0"},
      {stopped,
       "1000000 states stored, search stopped at the limit (depth 12, 4000000 transitions); at "
       "most 24186470400 reachable states, the directed search found paths beyond"},
      {timed,
       "1000000 states stored, search stopped at the time limit (depth 12, 4000000 "
       "transitions)"},
      {nothing, "no states stored (--max-states 0); at most 8 reachable states"},
      // An engine asked for alone stores nothing: the summary names it, not a
      // limit of states that was never given.
      {nothing, "no states stored (--engine symbolic); at most 8 reachable states",
       EngineChoice::Symbolic},
      {nothing, "no states stored (--engine directed); at most 8 reachable states",
       EngineChoice::Directed},
      {nothing, "no states stored (--max-states 0); at most 8 reachable states",
       EngineChoice::Explicit},
      {many,
       "symbolic search complete: 1267650600228229401496703205376 reachable states (depth 100)\n"
       "what multiplies the states: tide \xC3\x97"
       "2.0, weather \xC3\x97"
       "2.0, boat \xC3\x97"
       "2.0, lantern \xC3\x97"
       "2.0, harbourmaster \xC3\x97"
       "2.0, cargo \xC3\x97"
       "2.0, coin \xC3\x97"
       "2.0, map \xC3\x97"
       "2.0, \xE2\x80\xA6"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary_of(c.search, c.engine), c.summary);
}

TEST(TextReport, OrdersFindingsByFileAndLine) {
  const std::string text = report_of(write_text);
  std::string last_file;
  std::uint64_t last_line = 0;
  std::size_t findings = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    // Each line, the last included, has to end in a newline: with end at npos, at would wrap to 0
    // and the walk start over.
    at = end + 1;
    if (line.rfind(kStory, 0) != 0) continue;  // the summary, goals, detail lines
    // The search for the colon starts behind the story's path, so a colon within that path isn't
    // taken for the one before the line number.
    const std::size_t colon = line.find(':', kStory.size());
    const std::string file = line.substr(0, colon);
    const std::uint64_t number = std::stoull(line.substr(colon + 1));
    EXPECT_TRUE(file > last_file || (file == last_file && number >= last_line)) << line;
    last_file = file;
    last_line = number;
    ++findings;
  }
  EXPECT_GT(findings, 5U);
}

TEST(RootRelativePaths, StripTheStoryRoot) {
  EXPECT_EQ(path_below_root("story", "story/a/b.pvd"), "a/b.pvd");
  EXPECT_EQ(path_below_root("story/", "story/a.pvd"), "a.pvd");
  // A story of one file has its folder as root, here dir; with no folder, as in the next case,
  // nothing is removed.
  EXPECT_EQ(path_below_root("dir/one.pvd", "dir/one.pvd"), "one.pvd");
  EXPECT_EQ(path_below_root("one.pvd", "one.pvd"), "one.pvd");
  // The root must end at a separator: story is a prefix of storyteller but not a folder above this
  // file.
  EXPECT_EQ(path_below_root("story", "storyteller/a.pvd"), "storyteller/a.pvd");
  EXPECT_EQ(path_below_root("story", "other.aspects"), "other.aspects");
}

}  // namespace
}  // namespace plotweave::explore
