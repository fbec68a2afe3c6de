// Builds the views of a map (one for the story, one per folder or file that
// can be opened from it), lays them out and writes the page or the DOT graph.
#include "map/map.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "diagnostics/json_writer.h"
#include "findings/catalogue.h"
#include "findings/names.h"
#include "map/drawing.h"
#include "map/graph.h"
#include "map/layout.h"
#include "map/legend.h"
#include "map/map_findings.h"
#include "map/page.h"
#include "support/display_text.h"

namespace plotweave::map {
namespace {

// Most nodes in a map of folders and files.
constexpr std::size_t kMaxGroupNodes = 60;
// Most arrows in a map of events, per event drawn.
constexpr std::size_t kArrowsPerEvent = 8;
// Most nodes and arrows laid out in all the maps that open from a map of
// folders and files, and most such maps: dot's time grows with both.
constexpr std::size_t kOpenedElements = 1500;
// The first view counts towards this number, so at most 39 maps open from it.
constexpr std::size_t kMaxViews = 40;
// Most arrows out of one folder or file in a map of them: the strongest, by
// the number of conditions they stand for.
constexpr std::size_t kArrowsPerGroup = 3;
// Never-possible events listed by name for a folder or file without its own map.
constexpr std::size_t kListedNever = 20;
// Steps of a path shown; longer paths are cut there.
constexpr std::size_t kShownSteps = 200;

// How long the story's own map of events may take to lay out before the
// map falls back to folders and files.
constexpr std::chrono::milliseconds kLayoutLimit{5000};
// The same for each map opened from a map of folders and files, which is
// left out when it takes longer.
constexpr std::chrono::milliseconds kOpenedLayoutLimit{2000};

// A map of every event whose labels could not be read with the whole of it
// fitted into the map's area of a window of 1366 by 768 pixels (the smallest
// common today), beside the panel, also gets a map of folders and files; the
// page shows whichever its own window can show readably. Labels are 10
// points high, and readable from 9 pixels.
constexpr double kSightWidth = 1000;
constexpr double kSightHeight = 720;
constexpr double kLabelPoints = 10;
constexpr double kReadableLabel = 9;

// Most levels of the tree laid out in search of a map of folders and files
// that can be read whole.
constexpr std::size_t kLevelsTried = 4;

constexpr std::size_t kCategoryCount = static_cast<std::size_t>(Category::Unknown) + 1;
using Counts = std::array<std::size_t, kCategoryCount>;

// One map in the page: the events of a folder or file, or its folders and files.
struct View {
  // Index of the group in the tree; 0 is the whole story.
  std::size_t group = 0;
  bool grouped = false;
  Drawing drawing;
  std::size_t arrows_left_out = 0;  // weaker arrows between groups not drawn
};

class MapBuilder {
 public:
  MapBuilder(const MapStory& story, const StoryGraph& graph, const MapFindings& findings,
             const Options& options, const std::vector<std::size_t>& excluded)
      : excluded_(excluded),
        story_(story),
        findings_(findings),
        names_(findings.names()),
        options_(options),
        tree_(graph.tree),
        index_(graph.index),
        below_(graph.below),
        group_view_(tree_.groups().size(), kNoView),
        counts_(tree_.groups().size(), Counts{}) {
    for (std::uint64_t event = 0; event < story.event_count(); ++event) {
      ++counts_[tree_.group_of(event)][static_cast<std::size_t>(findings.category(event))];
    }
    // Bottom up: a group is created after its parent.
    for (std::size_t at = counts_.size(); at-- > 1;) {
      Counts& parent = counts_[tree_.group(at).parent];
      for (std::size_t c = 0; c < kCategoryCount; ++c) parent[c] += counts_[at][c];
    }
  }

  // The story's map of events, or of its folders and files when the events
  // are too many for one.
  [[nodiscard]] View story_view() { return view_of(0); }

  // Maps of the story's folders and files at each level the tree offers,
  // the deepest first (at most kLevelsTried), for a first sight that can be
  // read; none when there are not at least two folders or files to show.
  [[nodiscard]] std::vector<View> story_group_views() {
    std::vector<std::vector<std::size_t>> found = levels(0);
    std::vector<View> result;
    for (auto level = found.rbegin(); level != found.rend() && result.size() < kLevelsTried;
         ++level) {
      if (level->size() >= 2) result.push_back(group_view(0, *level));
    }
    return result;
  }

  // Takes `view` into the page; `overview` when it is the map of folders
  // and files beside the story's map of every event.
  void accept(View view, bool overview = false) {
    const std::size_t at = views_.size();
    if (overview) overview_ = at;
    group_view_[view.group] = at;
    for (const Node& node : view.drawing.nodes) {
      if (node.id.starts_with('e')) {
        const std::uint64_t event = std::stoull(node.id.substr(1));
        described_.push_back(event);
        event_view_[event] = at;
      } else if (node.id.starts_with('n')) {
        listed_.push_back(std::stoull(node.id.substr(1)));
      }
    }
    views_.push_back(std::move(view));
  }

  // Within the budget, the maps that open from the maps of folders and files.
  void build_opened() {
    std::size_t laid_out = 0;
    std::deque<std::size_t> pending;
    for (const View& view : views_) {
      if (view.grouped) enqueue_groups(view, pending);
    }
    while (!pending.empty() && views_.size() < kMaxViews) {
      const std::size_t group = pending.front();
      pending.pop_front();
      const Group& g = tree_.group(group);
      // A file too large for a map of its events has nothing more to open.
      if (group_view_[group] != kNoView ||
          (g.children.empty() && g.total_events > options_.max_events) ||
          std::find(excluded_.begin(), excluded_.end(), group) != excluded_.end()) {
        continue;
      }
      View view = view_of(group);
      if (view.grouped && g.children.empty()) continue;
      const std::size_t elements = view.drawing.nodes.size() + view.drawing.arrows.size();
      if (laid_out + elements > kOpenedElements) continue;
      laid_out += elements;
      if (view.grouped) enqueue_groups(view, pending);
      accept(std::move(view));
    }
  }

  [[nodiscard]] const std::vector<View>& views() const { return views_; }

  // The data the page's script reads.
  void write_data(diagnostics::JsonWriter& json) const;

 private:
  // Marks a group that has no view. It is written as -1 in the page's data.
  static constexpr std::size_t kNoView = static_cast<std::size_t>(-1);

 public:
  // The map of folders and files beside the map of every event, if any.
  [[nodiscard]] std::size_t overview() const { return overview_; }

 private:
  void enqueue_groups(const View& view, std::deque<std::size_t>& pending) const {
    for (const Node& node : view.drawing.nodes) {
      if (node.id.starts_with('n')) pending.push_back(std::stoull(node.id.substr(1)));
    }
  }

  View view_of(std::size_t group) {
    if (tree_.group(group).total_events <= options_.max_events) {
      const std::vector<std::uint64_t> events = tree_.events_below(group);
      auto edges =
          event_edges(index_, events, kArrowsPerEvent * std::max<std::size_t>(events.size(), 1));
      if (edges) return event_view(group, events, *edges);
    }
    return group_view(group);
  }

  // Boxes for the groups strictly below `top` that hold something in
  // `wanted`, nested as the tree is; returns the box of every group (0 for
  // `top` and for groups not drawn).
  std::unordered_map<std::size_t, std::size_t> add_boxes(Drawing& drawing, std::size_t top,
                                                         const std::vector<bool>& wanted) const {
    std::unordered_map<std::size_t, std::size_t> box_of{{top, 0}};
    // Depth first in the tree's order, so that a box comes before its
    // children; on a stack of its own, as deep as the folders go.
    std::vector<std::size_t> pending{top};
    while (!pending.empty()) {
      const std::size_t at = pending.back();
      pending.pop_back();
      if (at != top) {
        box_of[at] = drawing.boxes.size();
        drawing.boxes.push_back(Box{fmt::format("g{}", at),
                                    support::display_text(tree_.group(at).name),
                                    box_of.at(tree_.group(at).parent)});
      }
      const std::vector<std::size_t>& children = tree_.group(at).children;
      for (auto child = children.rbegin(); child != children.rend(); ++child) {
        if (wanted[*child]) pending.push_back(*child);
      }
    }
    return box_of;
  }

  View event_view(std::size_t group, const std::vector<std::uint64_t>& events,
                  const std::vector<EventEdge>& edges) {
    View view{group, false, {}};
    Drawing& drawing = view.drawing;
    std::vector<bool> wanted(tree_.groups().size());
    for (const std::uint64_t event : events) {
      for (std::size_t at = tree_.group_of(event); at != group && !wanted[at];
           at = tree_.group(at).parent) {
        wanted[at] = true;
      }
    }
    const auto box_of = add_boxes(drawing, group, wanted);
    bool any_start = false;
    for (const std::uint64_t event : events) any_start = any_start || index_.starts(event);
    if (any_start) {
      drawing.nodes.push_back(Node{"start", "start", "#334155", "start", 0, true});
    }
    for (const std::uint64_t event : events) {
      const CategoryStyle& style = style_of(findings_.category(event));
      drawing.nodes.push_back(Node{fmt::format("e{}", event), node_label(event),
                                   std::string(style.fill), fmt::format("event {}", style.key),
                                   box_of.at(tree_.group_of(event)), false});
      if (index_.starts(event)) {
        drawing.arrows.push_back(Arrow{fmt::format("a_start_e{}", event), "start",
                                       fmt::format("e{}", event), "the start", "from-start"});
      }
    }
    for (const EventEdge& edge : edges) {
      std::string tooltip;
      for (const explore::Condition& condition : edge.conditions) {
        if (!tooltip.empty()) tooltip += ", ";
        names_.append_condition(tooltip, condition);
      }
      drawing.arrows.push_back(Arrow{fmt::format("a_e{}_e{}", edge.from, edge.to),
                                     fmt::format("e{}", edge.from), fmt::format("e{}", edge.to),
                                     std::move(tooltip), "brings"});
    }
    return view;
  }

  // The groups a map of `group` shows as nodes: its descendants down to the
  // deepest level at which there are at most kMaxGroupNodes of them (a group
  // that holds events itself is not opened further).
  std::vector<std::size_t> frontier(std::size_t group) const { return levels(group).back(); }

  // The groups below `group` at each depth, from its children down to the
  // frontier: each list differs from the one before it.
  std::vector<std::vector<std::size_t>> levels(std::size_t group) const {
    auto at_depth = [&](std::size_t depth) {
      std::vector<std::size_t> result;
      std::vector<std::size_t> pending{group};
      while (!pending.empty()) {
        const std::size_t at = pending.back();
        pending.pop_back();
        const Group& g = tree_.group(at);
        if (g.total_events == 0) continue;
        if (at != group && (g.depth == depth || g.children.empty() || !g.events.empty())) {
          result.push_back(at);
          continue;
        }
        pending.insert(pending.end(), g.children.rbegin(), g.children.rend());
      }
      return result;
    };
    std::vector<std::vector<std::size_t>> result{at_depth(tree_.group(group).depth + 1)};
    for (std::size_t depth = tree_.group(group).depth + 2;; ++depth) {
      std::vector<std::size_t> deeper = at_depth(depth);
      if (deeper.size() > kMaxGroupNodes || deeper == result.back()) break;
      result.push_back(std::move(deeper));
    }
    return result;
  }

  // The worst of the group's events: a mark or a never first, then unknown,
  // then reachable by a path not proved shortest; reachable when all are.
  Category group_category(std::size_t group) const {
    const Counts& counts = counts_[group];
    const auto has = [&](Category c) { return counts[static_cast<std::size_t>(c)] != 0; };
    for (std::size_t c = 0; c < static_cast<std::size_t>(Category::Reachable); ++c) {
      if (counts[c] != 0) return static_cast<Category>(c);
    }
    if (has(Category::Unknown)) return Category::Unknown;
    if (has(Category::ReachableByAPath)) return Category::ReachableByAPath;
    return Category::Reachable;
  }

  View group_view(std::size_t group) { return group_view(group, frontier(group)); }

  View group_view(std::size_t group, std::vector<std::size_t> nodes) {
    View view{group, true, {}};
    Drawing& drawing = view.drawing;
    if (nodes.empty()) nodes.push_back(group);  // a story that is one file
    std::vector<bool> wanted(tree_.groups().size());
    std::vector<bool> is_node(tree_.groups().size());
    for (std::size_t node : nodes) {
      is_node[node] = true;
      for (std::size_t at = tree_.group(node).parent; at != group && at != 0 && !wanted[at];
           at = tree_.group(at).parent) {
        wanted[at] = true;
      }
    }
    const auto box_of = add_boxes(drawing, group, wanted);
    bool any_start = false;
    for (const std::size_t node : nodes) any_start = any_start || below_.starts(node);
    if (any_start) {
      drawing.nodes.push_back(Node{"start", "start", "#334155", "start", 0, true});
    }
    for (std::size_t at = 0; at < nodes.size(); ++at) {
      const std::size_t node = nodes[at];
      const Counts& counts = counts_[node];
      std::string label = support::display_text(tree_.group(node).name);
      label += fmt::format("\n{} events", tree_.group(node).total_events);
      for (const CategoryStyle& style : category_styles()) {
        const std::size_t count = counts[static_cast<std::size_t>(style.category)];
        if (count != 0 && style.category != Category::Reachable &&
            style.category != Category::Unknown) {
          label += fmt::format("\n{} {}", count, style.key);
        }
      }
      const CategoryStyle& style = style_of(group_category(node));
      std::size_t box = 0;
      if (auto found = box_of.find(tree_.group(node).parent); found != box_of.end()) {
        box = found->second;
      }
      drawing.nodes.push_back(Node{fmt::format("n{}", node), std::move(label),
                                   std::string(style.fill), fmt::format("group {}", style.key), box,
                                   false});
      if (below_.starts(node)) {
        drawing.arrows.push_back(Arrow{fmt::format("a_start_n{}", node), "start",
                                       fmt::format("n{}", node), "the start", "from-start"});
      }
    }
    std::vector<GroupEdge> edges = group_edges(below_, index_, nodes);
    // The strongest arrows out of each node, in the order of the nodes.
    std::stable_sort(edges.begin(), edges.end(), [](const GroupEdge& a, const GroupEdge& b) {
      return a.from != b.from ? a.from < b.from : a.conditions > b.conditions;
    });
    std::vector<GroupEdge> kept;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (i >= kArrowsPerGroup && edges[i - kArrowsPerGroup].from == edges[i].from) {
        ++view.arrows_left_out;
        continue;
      }
      kept.push_back(edges[i]);
    }
    std::sort(kept.begin(), kept.end(), [](const GroupEdge& a, const GroupEdge& b) {
      return a.from != b.from ? a.from < b.from : a.to < b.to;
    });
    for (const GroupEdge& edge : kept) {
      const std::size_t from = nodes[edge.from];
      const std::size_t to = nodes[edge.to];
      drawing.arrows.push_back(Arrow{
          fmt::format("a_n{}_n{}", from, to), fmt::format("n{}", from), fmt::format("n{}", to),
          fmt::format("{} condition{}, such as {}", edge.conditions,
                      edge.conditions == 1 ? "" : "s", names_.condition(edge.example)),
          "brings"});
    }
    return view;
  }

  // An event's name below its file: its headers, or the file's stem for the
  // lines before the first header.
  std::string node_label(std::uint64_t event) const {
    const std::vector<std::string_view> name = story_.story.event_name(event);
    const std::size_t place = story_.event_place(event).size();
    std::string label;
    if (name.empty()) return label;
    for (std::size_t i = place < name.size() ? place : name.size() - 1; i < name.size(); ++i) {
      if (!label.empty()) label += findings::kSegmentSeparator;
      label += support::display_text(name[i]);
    }
    return label;
  }

  void write_event(diagnostics::JsonWriter& json, std::uint64_t event) const;
  void write_group(diagnostics::JsonWriter& json, std::size_t group) const;
  void write_search(diagnostics::JsonWriter& json) const;
  // What the page's play mode takes steps with: every condition's text and
  // every way's entries.
  void write_play(diagnostics::JsonWriter& json) const;

  const std::vector<std::size_t>& excluded_;  // groups that get no map of their own
  const MapStory& story_;
  const MapFindings& findings_;
  const findings::Names& names_;
  const Options& options_;
  const GroupTree& tree_;
  const ConditionIndex& index_;
  const GroupConditions& below_;
  std::vector<View> views_;
  std::vector<std::size_t> group_view_;
  std::vector<Counts> counts_;
  std::vector<std::uint64_t> described_;  // events drawn one by one, in order of drawing
  std::unordered_map<std::uint64_t, std::size_t> event_view_;
  std::vector<std::size_t> listed_;  // groups drawn as nodes
  std::size_t overview_ = kNoView;
};

// The steps of the path to `node`, at most kShownSteps of them, as [event,
// way] pairs, and how many there are; `passed` collects their events.
void write_steps(diagnostics::JsonWriter& json, const explore::PathTree& tree,
                 explore::PathNode node, std::vector<std::uint64_t>& passed) {
  const explore::Path path = tree.path_to(node);
  json.key("steps");
  json.begin_array();
  for (std::size_t i = 0; i < path.size() && i < kShownSteps; ++i) {
    json.begin_array();
    json.number(path[i].event);
    json.number(std::uint64_t{path[i].alternative});
    json.end_array();
    passed.push_back(path[i].event);
  }
  json.end_array();
  json.member("length", std::uint64_t{path.size()});
}

// A finding as the panel shows it: its code and severity, its message and
// why, and the path that shows it, with its title.
void write_finding(diagnostics::JsonWriter& json, const findings::Finding& finding,
                   const MapFindings& findings, std::vector<std::uint64_t>& passed) {
  json.begin_object();
  json.member("code", findings::info(finding.kind).code);
  json.member("severity", findings::to_string(finding.severity));
  json.key("message");
  json.display_string(finding.message);
  json.key("why");
  json.begin_array();
  for (const std::string& line : finding.why) json.display_string(line);
  json.end_array();
  if (finding.subject.alternative) {
    json.member("way", std::uint64_t{*finding.subject.alternative} + 1);
  }
  if (finding.path) {
    json.key("path");
    json.begin_object();
    json.member("title", finding.path->title);
    json.member("shortest", finding.path->shortest);
    write_steps(json, findings.exploration().paths, finding.path->node, passed);
    json.end_object();
  }
  if (finding.values) {
    std::string values;
    for (const explore::Condition& value : *finding.values) {
      if (!values.empty()) values += ", ";
      findings.names().append_condition(values, value);
    }
    json.key("values");
    json.display_string(values);
  }
  json.end_object();
}

void MapBuilder::write_event(diagnostics::JsonWriter& json, std::uint64_t event) const {
  json.key(fmt::format_int(event).str());
  json.begin_object();
  json.key("name");
  json.begin_array();
  for (const std::string_view segment : story_.story.event_name(event))
    json.display_string(segment);
  json.end_array();
  const loader::SourceLocation location = story_.story.event_location(event);
  json.key("file");
  json.display_string(location.file);
  json.member("line", std::uint64_t{location.line});
  json.member("category", style_of(findings_.category(event)).key);
  const auto found = event_view_.find(event);
  json.key("view");
  json.signed_number(found == event_view_.end() ? -1 : static_cast<std::int64_t>(found->second));
  // Each way's conditions, and what taking it changes.
  json.key("ways");
  json.begin_array();
  const explore::CompactStory& compact = story_.compact;
  for (std::uint32_t alt = compact.event_starts[event]; alt < compact.event_starts[event + 1];
       ++alt) {
    std::string text = fmt::format("way {}: ", alt - compact.event_starts[event] + 1);
    bool first = true;
    for (const explore::CompactEntry& entry : compact.entries_of(alt)) {
      if (!first) text += " & ";
      first = false;
      names_.append_condition(text, {entry.aspect, entry.from});
      if (entry.from != entry.to) {
        text += " > ";
        support::append_display_text(story_.story.value_name(entry.aspect, entry.to), text);
      }
    }
    json.display_string(text);
  }
  json.end_array();
  // Each way by what decides it among the event's ways, as the reports name
  // a step; only for an event of several.
  const std::uint32_t ways = compact.event_starts[event + 1] - compact.event_starts[event];
  if (ways > 1) {
    json.key("decided");
    json.begin_array();
    for (std::uint32_t way = 0; way < ways; ++way) json.display_string(names_.way(event, way));
    json.end_array();
  }
  json.end_object();
}

void MapBuilder::write_group(diagnostics::JsonWriter& json, std::size_t group) const {
  const Group& g = tree_.group(group);
  json.key(fmt::format_int(group).str());
  json.begin_object();
  json.key("name");
  json.display_string(g.name);
  json.member("parent", std::uint64_t{g.parent});
  json.member("events", std::uint64_t{g.total_events});
  json.key("view");
  json.signed_number(group_view_[group] == kNoView ? -1
                                                   : static_cast<std::int64_t>(group_view_[group]));
  json.key("counts");
  json.begin_object();
  for (const CategoryStyle& style : category_styles()) {
    const std::size_t count = counts_[group][static_cast<std::size_t>(style.category)];
    if (count != 0) json.member(style.key, std::uint64_t{count});
  }
  json.end_object();
  // For a group without a map of its own, the first of its never-possible
  // events by name.
  json.key("never");
  json.begin_array();
  if (group_view_[group] == kNoView) {
    std::size_t listed = 0;
    for (const std::uint64_t event : tree_.events_below(group)) {
      if (listed == kListedNever) break;
      const Category category = findings_.category(event);
      if (category != Category::NeverByFixpoint && category != Category::NeverByPairs &&
          category != Category::NeverBySearch) {
        continue;
      }
      ++listed;
      json.display_string(names_.event(event));
    }
  }
  json.end_array();
  json.end_object();
}

std::string_view engine_key(explore::Engine engine) { return findings::to_string(engine); }

// What the search did, for the legend's notes.
void MapBuilder::write_search(diagnostics::JsonWriter& json) const {
  const explore::Exploration& exploration = findings_.exploration();
  const explore::SearchStats& search = exploration.search;
  json.key("search");
  json.begin_object();
  json.member("engine", engine_key(search.engine));
  json.member("complete", search.complete);
  json.member("states", search.states);
  if (search.bound) json.member("bound", *search.bound);
  json.member("max_states", search.max_states);
  json.member("timed_out", search.timed_out);
  json.end_object();
  json.member("goals", findings_.with_goals());
  json.member("stuck", exploration.stuck.count);
  json.member("soft_locks",
              exploration.soft_locks ? exploration.soft_locks->count : support::BigCount{});
  json.member("no_return", std::uint64_t{exploration.no_return.size()});
}

void MapBuilder::write_data(diagnostics::JsonWriter& json) const {
  json.begin_object();
  json.key("title");
  json.display_string(options_.title);
  json.key("overview");
  json.signed_number(overview_ == kNoView ? -1 : static_cast<std::int64_t>(overview_));
  write_search(json);
  json.key("legend");
  json.begin_array();
  for (const CategoryStyle& style : category_styles()) {
    json.begin_object();
    json.member("key", style.key);
    json.member("fill", style.fill);
    json.member("text", style.legend);
    json.end_object();
  }
  json.end_array();
  json.key("views");
  json.begin_array();
  for (const View& view : views_) {
    std::string title;
    for (std::size_t at = view.group; at != 0; at = tree_.group(at).parent) {
      title = support::display_text(tree_.group(at).name) + (title.empty() ? "" : "/") + title;
    }
    json.begin_object();
    json.member("group", std::uint64_t{view.group});
    json.member("grouped", view.grouped);
    json.key("title");
    json.display_string(title);
    json.member("parent", std::uint64_t{tree_.group(view.group).parent});
    json.member("left_out", std::uint64_t{view.arrows_left_out});
    json.end_object();
  }
  json.end_array();

  // The findings of the events drawn, and the names of the events their
  // paths pass through.
  std::vector<std::uint64_t> described = described_;
  std::sort(described.begin(), described.end());
  described.erase(std::unique(described.begin(), described.end()), described.end());
  std::vector<std::uint64_t> passed;
  json.key("findings");
  json.begin_object();
  for (const std::uint64_t event : described) {
    json.key(fmt::format_int(event).str());
    json.begin_array();
    for (const findings::Finding& finding : findings_.of_event(event)) {
      write_finding(json, finding, findings_, passed);
    }
    json.end_array();
  }
  json.end_object();
  described.insert(described.end(), passed.begin(), passed.end());
  std::sort(described.begin(), described.end());
  described.erase(std::unique(described.begin(), described.end()), described.end());
  json.key("events");
  json.begin_object();
  for (const std::uint64_t event : described) write_event(json, event);
  json.end_object();

  // The groups drawn and the maps' own, with the folders above them, so
  // that the page can spell out each one's path.
  std::vector<bool> wanted(tree_.groups().size());
  std::vector<std::size_t> groups;
  std::vector<std::size_t> named = listed_;
  for (const View& view : views_) named.push_back(view.group);
  for (std::size_t at : named) {
    for (; !wanted[at]; at = tree_.group(at).parent) {
      wanted[at] = true;
      groups.push_back(at);
      if (at == 0) break;
    }
  }
  std::sort(groups.begin(), groups.end());
  json.key("groups");
  json.begin_object();
  for (const std::size_t group : groups) write_group(json, group);
  json.end_object();

  json.key("never_holding");
  json.begin_array();
  for (const findings::Finding& finding : findings_.never_holding()) {
    json.begin_object();
    json.key("message");
    json.display_string(finding.message);
    json.key("why");
    json.begin_array();
    for (const std::string& line : finding.why) json.display_string(line);
    json.end_array();
    json.end_object();
  }
  json.end_array();
  json.key("unused");
  json.begin_array();
  for (const explore::Condition& condition : index_.unused()) {
    json.display_string(names_.condition(condition));
  }
  json.end_array();
  // Play needs every event: only when the story's own map draws them all.
  if (!views_.front().grouped) write_play(json);
  json.end_object();
}

void MapBuilder::write_play(diagnostics::JsonWriter& json) const {
  const explore::CompactStory& compact = story_.compact;
  json.key("play");
  json.begin_object();
  // Every condition as the reports print it, by aspect and value.
  json.key("conditions");
  json.begin_array();
  for (std::uint32_t aspect = 0; aspect < compact.aspect_count(); ++aspect) {
    json.begin_array();
    for (std::uint32_t value = 0; value < compact.value_counts[aspect]; ++value) {
      json.display_string(names_.condition({aspect, value}));
    }
    json.end_array();
  }
  json.end_array();
  // By event, its ways; by way, its entries [aspect, from, to].
  json.key("ways");
  json.begin_array();
  for (std::size_t event = 0; event < compact.event_count(); ++event) {
    json.begin_array();
    for (std::uint32_t alt = compact.event_starts[event]; alt < compact.event_starts[event + 1];
         ++alt) {
      json.begin_array();
      for (const explore::CompactEntry& entry : compact.entries_of(alt)) {
        json.begin_array();
        json.number(std::uint64_t{entry.aspect});
        json.number(std::uint64_t{entry.from});
        json.number(std::uint64_t{entry.to});
        json.end_array();
      }
      json.end_array();
    }
    json.end_array();
  }
  json.end_array();
  json.end_object();
}

// Whether the labels of a drawing Graphviz laid out as `svg` can be read
// when the whole of it is fitted into the map's area of a small window: the
// size of the drawing is in its view box, in points, one pixel each at the
// scale of 1, where labels are 10 high.
bool readable_whole(std::string_view svg) {
  const std::size_t at = svg.find("viewBox=\"");
  if (at == std::string_view::npos) return true;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  const std::string box(svg.substr(at + 9, svg.find('"', at + 9) - at - 9));
  if (std::sscanf(box.c_str(), "%lf %lf %lf %lf", &x, &y, &width, &height) != 4 || width <= 0 ||
      height <= 0) {
    return true;
  }
  const double scale = std::min(kSightWidth / width, kSightHeight / height);
  return scale * kLabelPoints >= kReadableLabel;
}

MapSummary summary_of(const MapBuilder& builder) {
  MapSummary summary;
  summary.views = builder.views().size();
  summary.grouped = builder.views().front().grouped;
  summary.overview = builder.overview() != static_cast<std::size_t>(-1);
  for (const View& view : builder.views()) {
    if (!view.grouped) {
      for (const Node& node : view.drawing.nodes) summary.event_nodes += node.id.starts_with('e');
    }
  }
  return summary;
}

// Lays out each DOT text once, however often the views are built again.
class Layouts {
 public:
  const tl::expected<std::string, LayoutError>& of(const View& view, bool first) {
    std::string dot = to_dot(view.drawing, "map");
    auto found = done_.find(dot);
    if (found == done_.end()) {
      auto svg = view.grouped ? layout_.svg(dot)
                              : layout_.svg_within(dot, first ? kLayoutLimit : kOpenedLayoutLimit);
      found = done_.emplace(std::move(dot), std::move(svg)).first;
    }
    return found->second;
  }

 private:
  Layout& layout_ = Layout::shared();
  std::unordered_map<std::string, tl::expected<std::string, LayoutError>> done_;
};

tl::expected<MapSummary, std::string> write_html(const MapStory& story, const StoryGraph& graph,
                                                 const MapFindings& findings, Options options,
                                                 support::OutputBuffer& out) {
  Layouts layouts;
  // The opened maps that dot takes too long over, left out.
  std::vector<std::size_t> excluded;
  // Built again, from the layouts done, whenever a map is left out: the
  // budget of the others, and what the page's data names, change with it.
  for (;;) {
    MapBuilder builder(story, graph, findings, options, excluded);
    View first = builder.story_view();
    const bool events = !first.grouped;
    const auto& laid = layouts.of(first, true);
    if (!laid && laid.error() == LayoutError::TooSlow && events && options.max_events > 1) {
      // The story's own map of events: folders and files instead, as for a
      // larger story.
      std::size_t drawn = 0;
      for (const Node& node : first.drawing.nodes) drawn += node.id.starts_with('e');
      options.max_events = std::clamp<std::size_t>(drawn / 4, 1, options.max_events - 1);
      continue;
    }
    if (!laid) return tl::unexpected(std::string(to_string(laid.error())));
    std::vector<PageView> pages;
    if (readable_whole(*laid)) {
      builder.accept(std::move(first));
      pages.push_back(PageView{*laid});
    } else {
      // A map of folders and files that can be read whole, the deepest
      // there is; the shallowest tried when none can. Beside a map of every
      // event, or in place of a map of folders and files too wide to read.
      if (events) {
        builder.accept(std::move(first));
        pages.push_back(PageView{*laid});
      }
      std::vector<View> candidates = builder.story_group_views();
      std::optional<std::size_t> chosen;
      std::string svg;
      for (std::size_t c = 0; c < candidates.size(); ++c) {
        const auto& candidate = layouts.of(candidates[c], false);
        if (!candidate) return tl::unexpected(std::string(to_string(candidate.error())));
        chosen = c;
        svg = *candidate;
        if (readable_whole(*candidate)) break;
      }
      if (chosen) {
        builder.accept(std::move(candidates[*chosen]), events);
        pages.push_back(PageView{std::move(svg)});
      } else if (!events) {
        builder.accept(std::move(first));
        pages.push_back(PageView{*laid});
      }
    }
    const std::size_t story_views = builder.views().size();
    builder.build_opened();
    bool left_out = false;
    for (std::size_t v = story_views; v < builder.views().size() && !left_out; ++v) {
      const View& view = builder.views()[v];
      const auto& svg = layouts.of(view, false);
      if (!svg && svg.error() == LayoutError::TooSlow) {
        excluded.push_back(view.group);
        left_out = true;
      } else if (!svg) {
        return tl::unexpected(std::string(to_string(svg.error())));
      } else {
        pages.push_back(PageView{*svg});
      }
    }
    if (left_out) continue;
    write_page(out, support::display_text(options.title), pages,
               [&builder](diagnostics::JsonWriter& json) { builder.write_data(json); });
    return summary_of(builder);
  }
}

}  // namespace

tl::expected<MapSummary, std::string> write_map(const MapStory& story, const StoryGraph& graph,
                                                const MapFindings& findings, const Options& options,
                                                support::OutputBuffer& out) {
  if (options.format == Format::Html) return write_html(story, graph, findings, options, out);
  MapBuilder builder(story, graph, findings, options, {});
  builder.accept(builder.story_view());
  // The legend as comments, for authors who lay the graph out themselves.
  std::string legend = "// Colours of the events (class, fill: meaning):\n";
  for (const CategoryStyle& style : category_styles()) {
    legend += fmt::format("//   {}, {}: {}\n", style.key, style.fill, style.legend);
  }
  out.append(legend);
  out.append(to_dot(builder.views().front().drawing, support::display_text(options.title)));
  return summary_of(builder);
}

}  // namespace plotweave::map
