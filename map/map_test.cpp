// Tests of the map: the graph of events and of groups, the findings drawn,
// and names that try to break out of the DOT, the SVG, the page or its data.
#include "map/map.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "explore/explore.h"
#include "findings/command.h"
#include "loader/load_story.h"
#include "loader/memory_file_system.h"
#include "map/drawing.h"
#include "map/graph.h"
#include "map/layout.h"
#include "map/map_findings.h"
#include "map/page.h"
#include "support/test_streams.h"

namespace plotweave::map {
namespace {

// A story loaded for a map: the story, its flat form, and what the map reads
// of both. Made in place: the map's view refers to its members.
struct Loaded {
  Loaded(const loader::MemoryFileSystem& files, std::string_view root,
         std::optional<std::string_view> aspects = std::nullopt)
      : story(loaded(files, root, aspects)), compact(explore::compact_story(story)), path(root) {}
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;

  [[nodiscard]] MapStory map() const { return {story, compact, path}; }

  static loader::Story loaded(const loader::MemoryFileSystem& files, std::string_view root,
                              std::optional<std::string_view> aspects) {
    auto story = loader::load_story(files, root, aspects);
    EXPECT_TRUE(story.has_value());
    return story ? std::move(*story) : loader::Story{};
  }

  loader::Story story;
  explore::CompactStory compact;
  std::string path;
};

// Nothing explored: every event unknown.
MapFindings unexplored(const Loaded& loaded) {
  explore::Exploration exploration;
  exploration.paths = explore::PathTree(std::vector<std::uint32_t>(
      loaded.compact.event_starts.begin(), loaded.compact.event_starts.end() - 1));
  exploration.paths.add_start();
  exploration.events.resize(loaded.compact.event_count());
  return MapFindings(loaded.map(), std::move(exploration));
}

// Explored as the command explores: the default limit of states, with goals.
MapFindings explored(const Loaded& loaded, std::vector<explore::GoalTarget> goals = {}) {
  explore::ExploreOptions options;
  options.goals = std::move(goals);
  options.max_states =
      findings::max_states_for(loaded.compact, !options.goals.empty(), std::nullopt).value_or(0);
  return MapFindings(loaded.map(), explore::explore_story(loaded.compact, options));
}

struct Written {
  std::string text;
  MapSummary summary;
};

Written write(const Loaded& loaded, const MapFindings& findings, Options options) {
  support::testing::MemoryStream stream;
  support::OutputBuffer out(stream.file());
  const StoryGraph graph(loaded.map());
  auto summary = write_map(loaded.map(), graph, findings, options, out);
  EXPECT_TRUE(summary.has_value());
  EXPECT_TRUE(out.finish().has_value());
  return {stream.text(), summary.value_or(MapSummary{})};
}

// The JSON the page's script reads.
nlohmann::json page_data(const std::string& page) {
  const std::string open = "<script type=\"application/json\" id=\"map-data\">";
  const std::size_t start = page.find(open);
  EXPECT_NE(start, std::string::npos);
  const std::size_t end = page.find("</script>", start);
  return nlohmann::json::parse(page.substr(start + open.size(), end - start - open.size()));
}

// The texts of the SVG's text elements, with XML's character references read.
std::multiset<std::string> svg_texts(const std::string& page) {
  std::multiset<std::string> texts;
  const std::regex text_element("<text[^>]*>([^<]*)</text>");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), text_element);
       it != std::sregex_iterator(); ++it) {
    std::string raw = (*it)[1];
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '&') {
        text += raw[i];
        continue;
      }
      const std::size_t semicolon = raw.find(';', i);
      const std::string name = raw.substr(i + 1, semicolon - i - 1);
      if (name == "amp")
        text += '&';
      else if (name == "lt")
        text += '<';
      else if (name == "gt")
        text += '>';
      else if (name == "quot")
        text += '"';
      else if (name == "apos")
        text += '\'';
      else if (name.starts_with('#')) {
        const auto code = static_cast<char32_t>(std::stoul(name.substr(1), nullptr, 10));
        EXPECT_LT(code, 0x80U) << "only ASCII references are expected";
        text += static_cast<char>(code);
      } else {
        ADD_FAILURE() << "unknown reference &" << name << ";";
      }
      i = semicolon;
    }
    texts.insert(text);
  }
  return texts;
}

// A story of a hall and a cellar: a chain from the start through two files.
loader::MemoryFileSystem house() {
  loader::MemoryFileSystem files;
  files.add_file("house/hall.pvd",
                 "# open the door\ndoor: closed > open\n\n"
                 "# light the lamp\nlamp: off > on\ndoor: open\n");
  files.add_file("house/cellar/stairs.pvd",
                 "# go down\ndoor: open\nlamp: on\nplace: hall > cellar\n\n"
                 "# find the key\nplace: cellar\nkey: hidden > found\n\n"
                 "# unlock the chest\nkey: lost > found\n");
  files.add_file("house.aspects", "door: closed\nlamp: off\nplace: hall\nkey: hidden\n");
  return files;
}

TEST(Graph, EventsInBoxesOfTheirFoldersAndFilesAndArrowsByCondition) {
  const auto files = house();
  const Loaded source(files, "house", "house.aspects");
  const GroupTree tree(source.map());
  std::vector<std::string> names;
  for (const Group& group : tree.groups()) names.push_back(group.name);
  EXPECT_EQ(names, (std::vector<std::string>{"", "hall.pvd", "cellar", "stairs.pvd"}));
  EXPECT_EQ(tree.group(tree.group_of(0)).name, "hall.pvd");
  EXPECT_EQ(tree.group(tree.group_of(4)).name, "stairs.pvd");
  EXPECT_EQ(tree.group(2).total_events, 3U);

  const ConditionIndex index(source.compact);
  std::vector<std::uint64_t> all{0, 1, 2, 3, 4};
  const auto edges = event_edges(index, all, 100);
  ASSERT_TRUE(edges.has_value());
  std::vector<std::string> drawn;
  for (const EventEdge& edge : *edges) {
    std::string text = fmt::format("{}->{}:", edge.from, edge.to);
    for (const explore::Condition& c : edge.conditions) {
      text += fmt::format(" {}={}", source.story.aspect_name(c.aspect),
                          source.story.value_name(c.aspect, c.value));
    }
    drawn.push_back(text);
  }
  // open > light (door open), open > go down (door open), light > go down
  // (lamp on), go down > find (place cellar); the key nobody loses stays unlinked.
  EXPECT_EQ(drawn, (std::vector<std::string>{"0->1: door=open", "0->2: door=open", "1->2: lamp=on",
                                             "2->3: place=cellar"}));
  EXPECT_TRUE(index.starts(0));
  EXPECT_FALSE(index.starts(1));
  EXPECT_FALSE(event_edges(index, all, 3).has_value()) << "beyond the bound: nothing";

  // Aggregated between the hall's file and the cellar's folder: one arrow,
  // standing for the two conditions that cross.
  const std::vector<std::size_t> groups{1, 2};
  const auto between = group_edges(GroupConditions(tree, index), index, groups);
  ASSERT_EQ(between.size(), 1U);
  EXPECT_EQ(between[0].from, 0U);
  EXPECT_EQ(between[0].to, 1U);
  EXPECT_EQ(between[0].conditions, 2U);
  const std::vector<explore::Condition> unused = index.unused();
  ASSERT_EQ(unused.size(), 1U);
  EXPECT_EQ(source.story.aspect_name(unused[0].aspect), "key");
}

// Files of a folder, each bringing about what the next requires, and `hot`
// aspects turned both ways in every file: with them, counting pair by pair
// costs more than intersecting bit sets, and the arrows are counted so.
loader::MemoryFileSystem crossing(int files, int hot) {
  loader::MemoryFileSystem result;
  for (int f = 0; f < files; ++f) {
    std::string text;
    for (int h = 0; h < hot; ++h) {
      text +=
          fmt::format("# warm {}\nh{}: cold > warm\n\n# cool {}\nh{}: warm > cold\n\n", h, h, h, h);
    }
    text += fmt::format("# own\nmine{}: a > b\n\n# after\nmine{}: b\n", f, (f + 1) % files);
    result.add_file(fmt::format("tree/file{}.pvd", f), text);
  }
  return result;
}

TEST(Graph, ArrowsBetweenGroupsCountTheConditionsThatCross) {
  for (const auto& [files, hot] : {std::pair{3, 0}, std::pair{4, 1}, std::pair{8, 6}}) {
    SCOPED_TRACE(testing::Message() << files << " files, " << hot << " hot aspects");
    const auto tree_files = crossing(files, hot);
    const Loaded source(tree_files, "tree");
    const GroupTree tree(source.map());
    const ConditionIndex index(source.compact);
    std::vector<std::size_t> groups;
    for (std::size_t g = 1; g < tree.groups().size(); ++g) groups.push_back(g);
    // By brute force over the events of every pair of files.
    std::map<std::pair<std::size_t, std::size_t>, std::pair<std::size_t, std::size_t>> expected;
    for (std::size_t a = 0; a < groups.size(); ++a) {
      for (std::size_t b = 0; b < groups.size(); ++b) {
        if (a == b) continue;
        std::set<std::uint32_t> brought;
        std::set<std::uint32_t> crossing_conditions;
        for (const std::uint64_t e : tree.events_below(groups[a])) {
          for (std::uint32_t c : index.brings(e)) brought.insert(c);
        }
        for (const std::uint64_t e : tree.events_below(groups[b])) {
          for (std::uint32_t c : index.needs(e)) {
            if (brought.contains(c)) crossing_conditions.insert(c);
          }
        }
        if (!crossing_conditions.empty()) {
          expected[{a, b}] = {crossing_conditions.size(), *crossing_conditions.begin()};
        }
      }
    }
    std::map<std::pair<std::size_t, std::size_t>, std::pair<std::size_t, std::size_t>> found;
    for (const GroupEdge& edge : group_edges(GroupConditions(tree, index), index, groups)) {
      found[{edge.from, edge.to}] = {edge.conditions, index.id(edge.example)};
    }
    EXPECT_EQ(found, expected);
    EXPECT_FALSE(found.empty());
  }
}

TEST(Map, DotHasEveryEventTheStartAndEveryArrowAndDotReadsIt) {
  const auto files = house();
  const Loaded source(files, "house", "house.aspects");
  Options options;
  options.format = Format::Dot;
  options.title = "house";
  const Written dot = write(source, unexplored(source), options);
  for (const char* expected : {"e0 [id=\"e0\", class=\"event unknown\"", "label=\"go down\"",
                               "label=\"cellar\"", "label=\"stairs.pvd\"", "start -> e0",
                               "e1 -> e2 [id=\"a_e1_e2\", class=\"brings\", "
                               "tooltip=\"lamp: on\"]"}) {
    EXPECT_NE(dot.text.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(dot.summary.event_nodes, 5U);
  Layout& layout = Layout::shared();
  const auto svg = layout.svg(dot.text);
  ASSERT_TRUE(svg.has_value());
  EXPECT_NE(svg->find("<g id=\"e4\" class=\"node event unknown\">"), std::string::npos);
  EXPECT_FALSE(layout.svg("digraph { a -> }").has_value());

  // In a child process: the same document, a broken graph's error, and a
  // layout stopped at its limit.
  // The same drawing (Graphviz may emit the boxes in another order).
  const auto within = layout.svg_within(dot.text, std::chrono::seconds(30));
  ASSERT_TRUE(within.has_value());
  auto lines = [](const std::string& text) {
    std::multiset<std::string> result;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
      result.insert(text.substr(start, end - start));
    }
    return result;
  };
  EXPECT_EQ(lines(*within), lines(*svg));
  EXPECT_EQ(layout.svg_within("digraph { a -> }", std::chrono::seconds(30)),
            tl::unexpected(LayoutError::UnreadableGraph));
  std::string big = "digraph {";
  for (int i = 0; i < 3000; ++i)
    big += fmt::format(" n{} -> n{}; n{} -> n{};", i, i + 1, i, (i * 7) % 3000);
  big += " }";
  EXPECT_EQ(layout.svg_within(big, std::chrono::milliseconds(1)),
            tl::unexpected(LayoutError::TooSlow));
}

// An exploration of the house by hand: the cellar reached by a path of three
// steps, the key by one not proved shortest, the lamp the last step into a
// stuck state, and the chest never, by `proof`.
explore::Exploration explored_house(explore::Proof proof) {
  explore::Exploration exploration;
  exploration.search.engine = explore::Engine::Directed;
  exploration.paths = explore::PathTree({0, 1, 2, 3, 4});
  exploration.paths.add_start();
  for (std::uint32_t event = 0; event < 4; ++event) {
    std::vector<std::uint32_t> steps(event);
    std::iota(steps.begin(), steps.end(), 0U);  // open the door, light the lamp, go down
    const explore::PathNode node = exploration.paths.add_path(steps);
    explore::EventResult& result = exploration.events.emplace_back();
    result.verdict = explore::Verdict::Reachable;
    result.at = {node, event != 3};
    result.alternatives.push_back({explore::Verdict::Reachable, {}, {}, {}, result.at, {}});
  }
  explore::EventResult& chest = exploration.events.emplace_back();
  chest.verdict = explore::Verdict::Never;
  chest.proof = proof;
  explore::AlternativeResult& way = chest.alternatives.emplace_back();
  way.verdict = explore::Verdict::Never;
  way.proof = proof;
  if (proof == explore::Proof::Fixpoint) way.blocked_by.push_back({3, 2});  // key: lost
  if (proof == explore::Proof::Pairs) way.pair = {{0, 1}, {3, 2}};
  exploration.conditions.push_back({{3, 2}, explore::Verdict::Never, explore::Proof::Fixpoint, {}});
  exploration.stuck.count = 1;
  exploration.stuck.examples.push_back({2, {{0, 1}, {1, 1}}});
  return exploration;
}

TEST(Map, PageColoursEventsByTheProofTheirFindingsRestOnAndShowsThem) {
  const auto files = house();
  const Loaded source(files, "house", "house.aspects");
  struct Case {
    explore::Proof proof;
    std::string_view category;  // as Graphviz writes the class: its hyphen a reference
    std::string_view why;
  };
  const Case cases[] = {
      {explore::Proof::Fixpoint, "never&#45;fixpoint",
       "it needs key: lost, which nothing brings about"},
      {explore::Proof::Pairs, "never&#45;pairs",
       "it needs door: open and key: lost at once, which no state holds"},
      {explore::Proof::Search, "never&#45;search",
       "it applies in no reachable state (the search is complete)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    const MapFindings findings(source.map(), explored_house(c.proof));
    const Written page = write(source, findings, {.title = "house"});
    for (const std::string_view drawn :
         {fmt::format("<g id=\"e4\" class=\"node event {}\">", c.category),
          std::string("<g id=\"e0\" class=\"node event reachable\">"),
          std::string("<g id=\"e3\" class=\"node event reachable&#45;path\">"),
          // Lighting the lamp is the last step into the stuck state.
          std::string("<g id=\"e1\" class=\"node event stuck\">")}) {
      EXPECT_NE(page.text.find(drawn), std::string::npos) << drawn;
    }
    const nlohmann::json data = page_data(page.text);
    const nlohmann::json& chest = data["findings"]["4"];
    ASSERT_EQ(chest.size(), 1U);
    EXPECT_EQ(chest[0]["code"], "never-possible");
    EXPECT_EQ(chest[0]["why"], nlohmann::json::array({c.why}));
    EXPECT_EQ(data["events"]["4"]["file"], "house/cellar/stairs.pvd");
    EXPECT_EQ(data["events"]["4"]["line"], 10);
    EXPECT_EQ(data["events"]["4"]["ways"], nlohmann::json::array({"way 1: key: lost > found"}));
  }
  const MapFindings findings(source.map(), explored_house(explore::Proof::Fixpoint));
  const nlohmann::json data = page_data(write(source, findings, {.title = "house"}).text);
  // The key's path, found by the directed search, is not proved shortest.
  const nlohmann::json& key = data["findings"]["3"][0];
  EXPECT_EQ(key["code"], "path");
  EXPECT_EQ(key["path"]["steps"], nlohmann::json::parse("[[0,0],[1,0],[2,0]]"));
  EXPECT_EQ(key["path"]["shortest"], false);
  // The lamp: its path, then the stuck state it leads into with its values.
  const nlohmann::json& lamp = data["findings"]["1"];
  ASSERT_EQ(lamp.size(), 2U);
  EXPECT_EQ(lamp[1]["code"], "stuck-state");
  EXPECT_EQ(lamp[1]["values"], "door: open, lamp: on");
  EXPECT_EQ(data["search"]["engine"], "directed");
  ASSERT_EQ(data["never_holding"].size(), 1U);
  EXPECT_EQ(data["never_holding"][0]["message"], "key: lost can never hold");
  EXPECT_EQ(data["unused"], nlohmann::json::array({"key: found"}));
}

TEST(Map, PlayDataHoldsEveryWayWhenEveryEventIsDrawn) {
  const auto files = house();
  const Loaded source(files, "house", "house.aspects");
  const MapFindings findings = unexplored(source);
  const nlohmann::json play = page_data(write(source, findings, {.title = "house"}).text)["play"];
  EXPECT_EQ(play["conditions"][3],
            nlohmann::json::parse(R"(["key: hidden", "key: found", "key: lost"])"));
  ASSERT_EQ(play["ways"].size(), 5U);
  // Going down: door open, lamp on, from the hall to the cellar.
  EXPECT_EQ(play["ways"][2], nlohmann::json::parse("[[[0,1,1],[1,1,1],[2,0,1]]]"));
  // A map of folders and files holds too few events to play on.
  Options grouped{.max_events = 1, .title = "house"};
  EXPECT_FALSE(page_data(write(source, findings, grouped).text).contains("play"));
}

// The lamp in the well: dropping it loses the story, despairing after that
// leads further into the soft lock; the exit is the goal.
loader::MemoryFileSystem cave() {
  loader::MemoryFileSystem files;
  files.add_file("cave.aspects", "lamp: floor\nmood: calm\ncave: dark\n");
  files.add_file("cave/lamp.pvd",
                 "# pick up the lamp\nlamp: floor > held\n\n"
                 "# drop the lamp in the well\nlamp: held > lost\n\n"
                 "# despair\nlamp: lost\nmood: calm > grim\n");
  files.add_file("cave/way out.pvd",
                 "# light the cave\nlamp: held\ncave: dark > lit\n\n"
                 "# find the exit\ncave: lit\n");
  return files;
}

TEST(Map, GoalsColourPointsOfNoReturnAndSoftLocksInEventsAndFolders) {
  const auto files = cave();
  const Loaded source(files, "cave", "cave.aspects");
  auto goal = findings::resolve_goal(source.story, " way out \xE2\x96\xB6 find the exit ");
  ASSERT_TRUE(goal.has_value());
  const MapFindings findings = explored(source, {*goal});
  Options options;
  options.title = "cave";
  const nlohmann::json data = page_data(write(source, findings, options).text);
  EXPECT_EQ(data["goals"], true);
  EXPECT_EQ(data["soft_locks"], 2);
  EXPECT_EQ(data["no_return"], 1);
  // Dropping the lamp: its path, the soft lock it leads into, and the step
  // that loses the story, with the path to where it does.
  const nlohmann::json& drop = data["findings"]["1"];
  EXPECT_EQ(data["events"]["1"]["category"], "no-return");
  std::vector<std::string> codes;
  for (const auto& finding : drop) codes.push_back(finding["code"]);
  EXPECT_EQ(codes, (std::vector<std::string>{"path", "soft-lock", "point-of-no-return"}));
  EXPECT_EQ(drop[2]["way"], 1);
  EXPECT_EQ(drop[2]["path"]["title"], "where it does");
  EXPECT_EQ(drop[2]["path"]["steps"], nlohmann::json::parse("[[0,0]]"));
  // Despairing after it: the last step into a soft lock.
  EXPECT_EQ(data["events"]["2"]["category"], "soft-lock");
  const nlohmann::json* into = nullptr;
  for (const auto& finding : data["findings"]["2"]) {
    if (into == nullptr && finding["code"] == "soft-lock") into = &finding;
  }
  ASSERT_NE(into, nullptr);
  EXPECT_EQ((*into)["path"]["steps"], nlohmann::json::parse("[[0,0],[1,0],[2,0]]"));
  EXPECT_EQ(data["events"]["4"]["category"], "reachable");
  for (const auto& entry : data["legend"]) {
    if (entry["key"] == "no-return" || entry["key"] == "soft-lock") {
      EXPECT_NE(entry["text"].get<std::string>().find("complete search"), std::string::npos);
    }
  }

  // Without goals nothing is looked for, and nothing is so coloured.
  const MapFindings plain = explored(source);
  const nlohmann::json without = page_data(write(source, plain, {.title = "cave"}).text);
  EXPECT_EQ(without["goals"], false);
  EXPECT_EQ(without["events"]["1"]["category"], "reachable");
  EXPECT_EQ(without["findings"]["1"].size(), 1U) << "its path alone";

  // Folders and files: the file's counts name both, and so do its node's lines.
  options.max_events = 1;
  const Written grouped = write(source, findings, options);
  const nlohmann::json counts = page_data(grouped.text)["groups"]["1"]["counts"];
  EXPECT_EQ(counts, nlohmann::json::parse(R"({"no-return":1,"soft-lock":1,"reachable":1})"));
  const std::multiset<std::string> texts = svg_texts(grouped.text);
  EXPECT_EQ(texts.count("1 no-return"), 1U);
  EXPECT_EQ(texts.count("1 soft-lock"), 1U);
}

TEST(Map, BeyondTheBoundFoldersAndFilesWithTheirOwnMaps) {
  // Six files of three events each in two folders; at most four events a map.
  loader::MemoryFileSystem files;
  for (int folder = 0; folder < 2; ++folder) {
    for (int file = 0; file < 3; ++file) {
      std::string text;
      for (int event = 0; event < 3; ++event) {
        text += fmt::format("# step {}\ns{}: {} > {}\n\n", event, folder, file * 3 + event,
                            file * 3 + event + 1);
      }
      files.add_file(fmt::format("big/part{}/file{}.pvd", folder, file), text);
    }
  }
  const Loaded source(files, "big");
  Options options;
  options.max_events = 4;
  options.title = "big";
  const Written page = write(source, unexplored(source), options);
  EXPECT_TRUE(page.summary.grouped);
  const nlohmann::json data = page_data(page.text);
  // The story's map shows the six files in the boxes of their folders; each
  // folder (three files) and each file (three events) has its map, within
  // the budget of twice the bound in nodes: the two folders' maps (three
  // nodes each and the start's) take it.
  EXPECT_EQ(data["views"][0]["grouped"], true);
  EXPECT_NE(page.text.find("<g id=\"g1\" class=\"cluster box\">"), std::string::npos);
  std::size_t file_nodes = 0;
  for (const auto& [id, group] : data["groups"].items()) {
    if (group["name"].get<std::string>().ends_with(".pvd")) {
      ++file_nodes;
      EXPECT_EQ(group["events"], 3);
    }
  }
  EXPECT_EQ(file_nodes, 6U);
  EXPECT_GE(page.summary.views, 2U);
  EXPECT_NE(page.text.find("a_n2_n3"), std::string::npos) << "file0 brings what file1 requires";
}

// At the start a choice of 21 routes, three to a folder's files, each of
// three steps: 21 events side by side, too wide to read whole.
loader::MemoryFileSystem wide_story(bool one_file) {
  const std::vector<std::string> places{"camp",  "forest",  "river", "cave",
                                        "ridge", "village", "coast"};
  const std::vector<std::string> tasks{"water", "wood", "food"};
  std::map<std::string, std::string> texts;
  for (std::size_t t = 0; t < 21; ++t) {
    const std::string& place = places[t / 3];
    const std::string& task = tasks[t % 3];
    const std::string route = fmt::format("{} at the {}", task, place);
    texts[one_file ? "wide/story.pvd" : fmt::format("wide/{}/{}.pvd", place, task)] += fmt::format(
        "# look for {0}\nroute: > {0}\n\n# gather {0}\nroute: {0}\nload: > half\n\n"
        "# bring back {0}\nroute: {0}\nload: half > full\n\n",
        route);
  }
  loader::MemoryFileSystem files;
  for (const auto& [path, text] : texts) files.add_file(path, text);
  return files;
}

std::size_t overview_index(const nlohmann::json& data) {
  return data["overview"].get<std::size_t>();
}

TEST(Map, AMapTooWideToReadWholeGetsTheFoldersThatCanBe) {
  // Every event, and beside it the seven folders: their 21 files side by
  // side could not be read whole either.
  {
    const auto files = wide_story(false);
    const Loaded source(files, "wide");
    const Written page = write(source, unexplored(source), {.title = "wide"});
    EXPECT_TRUE(page.summary.overview);
    EXPECT_FALSE(page.summary.grouped);
    const nlohmann::json data = page_data(page.text);
    const nlohmann::json& overview = data["views"][overview_index(data)];
    EXPECT_EQ(overview["grouped"], true);
    EXPECT_EQ(overview["group"], 0);
    // The nodes of the overview's drawing are the folders.
    const std::size_t at = page.text.find(fmt::format("id=\"view-{}\"", overview_index(data)));
    const std::string drawn = page.text.substr(at, page.text.find("</div>", at) - at);
    std::set<std::string> shown;
    const std::regex node("<g id=\"n([0-9]+)\" class=\"node group");
    for (auto it = std::sregex_iterator(drawn.begin(), drawn.end(), node);
         it != std::sregex_iterator(); ++it) {
      shown.insert(data["groups"][(*it)[1].str()]["name"].get<std::string>());
    }
    EXPECT_EQ(shown, (std::set<std::string>{"camp", "forest", "river", "cave", "ridge", "village",
                                            "coast"}));
    // Each folder opens its map of three files.
    EXPECT_GE(page.summary.views, 2U + 7U);
  }
  // One file has no folders to show: every event, and nothing beside it.
  {
    const auto files = wide_story(true);
    const Loaded source(files, "wide");
    const Written page = write(source, unexplored(source), {.title = "wide"});
    EXPECT_FALSE(page.summary.overview);
    EXPECT_EQ(page.summary.views, 1U);
    EXPECT_EQ(page_data(page.text)["overview"], -1);
  }
  // A small story is read whole: nothing beside it.
  {
    const auto files = house();
    const Loaded source(files, "house", "house.aspects");
    const Written page = write(source, unexplored(source), {.title = "house"});
    EXPECT_FALSE(page.summary.overview);
    EXPECT_EQ(page.summary.views, 1U);
  }
}

TEST(Escaping, HtmlTextAndPathsAndDot) {
  std::string html;
  append_html_text(html, "<a href=\"x\">&'");
  EXPECT_EQ(html, "&lt;a href=&quot;x&quot;&gt;&amp;&#39;");
  std::string path;
  append_html_path(path, "/a\xE2\x80\xAE/<b>");
  EXPECT_EQ(path, "<bdi></bdi>/<bdi>a\xE2\x80\xAE</bdi>/<bdi>&lt;b&gt;</bdi>");
  std::string title;
  append_isolated_path(title, "a\xE2\x80\xAE/b");
  EXPECT_EQ(title,
            "\xE2\x81\xA8"
            "a\xE2\x80\xAE\xE2\x81\xA9/\xE2\x81\xA8"
            "b\xE2\x81\xA9");
  std::string dot;
  append_dot_string(dot, "a\"b\\c&lt;");
  EXPECT_EQ(dot, "\"a\\\"b\\\\c&amp;lt;\"");
}

TEST(Escaping, HostileFileAndFolderNamesAreShownAsTextEverywhere) {
  const std::vector<std::string> hostile = {"q\"uote'",
                                            "<b>bold",
                                            "&lt;amp&amp;",
                                            "back\\slash\\N\\n",
                                            "\xE2\x80\xAE"
                                            "evil",
                                            "sep\xE2\x80\xA8line",
                                            "x<"};
  loader::MemoryFileSystem files;
  for (const std::string& name : hostile) {
    files.add_file(fmt::format("story/{}/{}.pvd", name, name), "# an event\ndoor: open\n");
  }
  // A folder "x<" and a file "script>.pvd" make the path ".../x</script>.pvd".
  files.add_file("story/x</script>.pvd", "# closing\ndoor: open\n");
  files.add_file(
      "story/ctl\x01"
      ".pvd",
      "# control\ndoor: open\n");
  const Loaded source(files, "story");
  Options options;
  options.title = "story";
  const Written page = write(source, unexplored(source), options);

  // Only the page's own two scripts open and close.
  std::size_t opened = 0;
  std::size_t closed = 0;
  for (std::size_t at = page.text.find("<script"); at != std::string::npos;
       at = page.text.find("<script", at + 1)) {
    ++opened;
  }
  for (std::size_t at = page.text.find("</script"); at != std::string::npos;
       at = page.text.find("</script", at + 1)) {
    ++closed;
  }
  EXPECT_EQ(opened, 2U);
  EXPECT_EQ(closed, 2U);
  EXPECT_EQ(page.text.find("<b>"), std::string::npos);
  const std::size_t data_start = page.text.find("id=\"map-data\">");
  const std::size_t data_end = page.text.find("</script>", data_start);
  EXPECT_EQ(page.text.substr(data_start, data_end - data_start).find("\xE2\x80\xA8"),
            std::string::npos)
      << "U+2028 raw in the script's data";

  // The SVG shows every name as it is, with the control character replaced.
  const std::multiset<std::string> texts = svg_texts(page.text);
  for (const std::string& name : hostile) {
    EXPECT_EQ(texts.count(name), 1U) << name;
    EXPECT_EQ(texts.count(name + ".pvd"), 1U) << name;
  }
  EXPECT_EQ(texts.count("script>.pvd"), 1U);
  EXPECT_EQ(texts.count("ctl\xEF\xBF\xBD.pvd"), 1U);

  // The data gives the script the same names and paths back.
  const nlohmann::json data = page_data(page.text);
  std::set<std::string> paths;
  for (const auto& [id, event] : data["events"].items()) paths.insert(event["file"]);
  for (const std::string& name : hostile) {
    EXPECT_EQ(paths.count(fmt::format("story/{}/{}.pvd", name, name)), 1U) << name;
  }
  EXPECT_EQ(paths.count("story/x</script>.pvd"), 1U);
  EXPECT_EQ(paths.count("story/ctl\xEF\xBF\xBD.pvd"), 1U);

  // And the DOT is read back by Graphviz with every label intact.
  options.format = Format::Dot;
  const Written dot = write(source, unexplored(source), options);
  Layout& layout = Layout::shared();
  const auto svg = layout.svg(dot.text);
  ASSERT_TRUE(svg.has_value());
  const std::multiset<std::string> laid_out = svg_texts(*svg);
  for (const std::string& name : hostile) EXPECT_EQ(laid_out.count(name), 1U) << name;
}

}  // namespace
}  // namespace plotweave::map
