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

#include "map/drawing.h"
#include "map/graph.h"
#include "map/layout.h"
#include "map/legend.h"
#include "map/page.h"

namespace plotweave::map {
namespace {

// Most nodes in a map of folders and files.
constexpr std::size_t kMaxGroupNodes = 60;
// Most arrows in a map of events, per event drawn.
constexpr std::size_t kArrowsPerEvent = 8;
// Most nodes and arrows laid out in all the maps that open from a map of
// folders and files, and most such maps: dot's time grows with both.
constexpr std::size_t kOpenedElements = 1500;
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

constexpr std::size_t kCategoryCount = 7;
using Counts = std::array<std::size_t, kCategoryCount>;

// One map in the page: the events of a folder or file, or its folders and files.
struct View {
  std::size_t group = 0;
  bool grouped = false;
  Drawing drawing;
  std::size_t arrows_left_out = 0;  // weaker arrows between groups not drawn
};

std::string condition_text(const StorySource& source, Condition condition) {
  std::string value = display_text(source.value_name(condition.aspect, condition.value));
  return fmt::format("{}: {}", display_text(source.aspect_name(condition.aspect)),
                     value.empty() ? std::string("(empty default)") : value);
}

// An event's name inside a sentence: each segment in a directional isolate
// (U+2068 ... U+2069), so that a right-to-left override in a file's name
// cannot reverse the words after it.
std::string joined_name(const StorySource& source, EventId event) {
  std::string result;
  for (std::string_view segment : source.event_name(event)) {
    if (!result.empty()) result += " \xE2\x96\xB6 ";  // " ▶ "
    result += "\xE2\x81\xA8" + display_text(segment) + "\xE2\x81\xA9";
  }
  return result;
}

class MapBuilder {
 public:
  MapBuilder(const StorySource& source, const StoryGraph& graph, const Findings& findings,
             const Options& options, const std::vector<std::size_t>& excluded)
      : excluded_(excluded),
        source_(source),
        findings_(findings),
        options_(options),
        tree_(graph.tree),
        index_(graph.index),
        below_(graph.below),
        group_view_(tree_.groups().size(), kNoView),
        counts_(tree_.groups().size(), Counts{}) {
    for (EventId event = 0; event < source.event_count(); ++event) {
      ++counts_[tree_.group_of(event)]
               [static_cast<std::size_t>(category_of(findings.events[event]))];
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
        const EventId event = std::stoull(node.id.substr(1));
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

  [[nodiscard]] std::string data_json() const;

 private:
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
      const std::vector<EventId> events = tree_.events_below(group);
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
        drawing.boxes.push_back(Box{fmt::format("g{}", at), display_text(tree_.group(at).name),
                                    box_of.at(tree_.group(at).parent)});
      }
      const std::vector<std::size_t>& children = tree_.group(at).children;
      for (auto child = children.rbegin(); child != children.rend(); ++child) {
        if (wanted[*child]) pending.push_back(*child);
      }
    }
    return box_of;
  }

  View event_view(std::size_t group, const std::vector<EventId>& events,
                  const std::vector<EventEdge>& edges) {
    View view{group, false, {}};
    Drawing& drawing = view.drawing;
    std::vector<bool> wanted(tree_.groups().size());
    for (EventId event : events) {
      for (std::size_t at = tree_.group_of(event); at != group && !wanted[at];
           at = tree_.group(at).parent) {
        wanted[at] = true;
      }
    }
    const auto box_of = add_boxes(drawing, group, wanted);
    bool any_start = false;
    for (EventId event : events) any_start = any_start || index_.starts(event);
    if (any_start) {
      drawing.nodes.push_back(Node{"start", "start", "#334155", "start", 0, true});
    }
    for (EventId event : events) {
      const CategoryStyle& style = style_of(category_of(findings_.events[event]));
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
      for (const Condition& condition : edge.conditions) {
        if (!tooltip.empty()) tooltip += ", ";
        tooltip += condition_text(source_, condition);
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

  Category group_category(std::size_t group) const {
    const Counts& counts = counts_[group];
    for (std::size_t c = 0; c < static_cast<std::size_t>(Category::Reachable); ++c) {
      if (counts[c] != 0) return static_cast<Category>(c);
    }
    return counts[static_cast<std::size_t>(Category::Unknown)] != 0 ? Category::Unknown
                                                                    : Category::Reachable;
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
      std::string label = display_text(tree_.group(node).name);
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
                      edge.conditions == 1 ? "" : "s", condition_text(source_, edge.example)),
          "brings"});
    }
    return view;
  }

  // An event's name below its file: its headers, or the file's stem for the
  // lines before the first header.
  std::string node_label(EventId event) const {
    const std::vector<std::string_view> name = source_.event_name(event);
    const std::size_t place = source_.event_place(event).size();
    std::string label;
    if (name.empty()) return label;
    for (std::size_t i = place < name.size() ? place : name.size() - 1; i < name.size(); ++i) {
      if (!label.empty()) label += " \xE2\x96\xB6 ";
      label += display_text(name[i]);
    }
    return label;
  }

  void append_event(std::string& out, EventId event, const EventDetail& detail) const;
  void append_group(std::string& out, std::size_t group) const;

  const std::vector<std::size_t>& excluded_;  // groups that get no map of their own
  const StorySource& source_;
  const Findings& findings_;
  const Options& options_;
  const GroupTree& tree_;
  const ConditionIndex& index_;
  const GroupConditions& below_;
  std::vector<View> views_;
  std::vector<std::size_t> group_view_;
  std::vector<Counts> counts_;
  std::vector<EventId> described_;  // events drawn one by one, in order of drawing
  std::unordered_map<EventId, std::size_t> event_view_;
  std::vector<std::size_t> listed_;  // groups drawn as nodes
  std::size_t overview_ = kNoView;
};

std::string_view verdict_text(const EventFinding& finding, bool explored) {
  switch (finding.verdict) {
    case Verdict::Reachable:
      return "reachable: the search found a path to it";
    case Verdict::Never:
      return finding.tier == Tier::Search
                 ? "never possible: the complete search found no state where it applies"
                 : "never possible: a condition it requires can never hold";
    case Verdict::Unknown:
      break;
  }
  return explored ? "unknown: the search stopped before deciding" : "unknown: not explored";
}

void append_strings(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out += ',';
    append_json_string(out, texts[i]);
  }
  out += ']';
}

void append_path(std::string& out, std::string_view key, const std::vector<Step>& path) {
  out += fmt::format(",\"{}\":[", key);
  for (std::size_t i = 0; i < path.size() && i < kShownSteps; ++i) {
    if (i != 0) out += ',';
    out += fmt::format("[{},{}]", path[i].event, path[i].alternative);
  }
  out += fmt::format("],\"{}_length\":{}", key, path.size());
}

void MapBuilder::append_event(std::string& out, EventId event, const EventDetail& detail) const {
  const EventFinding& finding = findings_.events[event];
  out += fmt::format("\"{}\":{{\"name\":", event);
  std::vector<std::string> name;
  for (std::string_view segment : source_.event_name(event)) name.push_back(display_text(segment));
  append_strings(out, name);
  out += ",\"file\":";
  append_json_string(out, display_text(source_.event_file(event)));
  out += fmt::format(",\"line\":{},\"category\":\"{}\",\"verdict\":", source_.event_line(event),
                     style_of(category_of(finding)).key);
  append_json_string(out, verdict_text(finding, findings_.explored));
  const auto found = event_view_.find(event);
  out += fmt::format(",\"view\":{}",
                     found == event_view_.end() ? -1 : static_cast<long long>(found->second));

  std::vector<std::string> ways;
  std::vector<std::string> why;
  std::vector<Entry> entries;
  for (std::size_t way = 0; way < source_.alternative_count(event); ++way) {
    source_.entries(event, way, entries);
    std::string text = fmt::format("way {}: ", way + 1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& entry = entries[i];
      if (i != 0) text += " & ";
      text += condition_text(source_, Condition{entry.aspect, entry.from});
      if (entry.from != entry.to) {
        const std::string to = display_text(source_.value_name(entry.aspect, entry.to));
        text += " > " + (to.empty() ? std::string("(empty default)") : to);
      }
    }
    ways.push_back(std::move(text));
    if (way >= detail.alternatives.size()) continue;
    const AlternativeFinding& alternative = detail.alternatives[way];
    if (alternative.verdict != Verdict::Never) continue;
    if (alternative.tier == Tier::Search) {
      why.push_back(fmt::format("way {}: no reachable state allows it", way + 1));
      continue;
    }
    for (const Condition& condition : alternative.blocked_by) {
      const auto& producers = index_.producers(index_.id(condition));
      std::string reason;
      if (producers.empty()) {
        reason = "which nothing brings about";
      } else {
        reason = "which only ";
        for (std::size_t i = 0; i < producers.size() && i < 5; ++i) {
          if (i != 0) reason += ", ";
          reason += joined_name(source_, producers[i]);
        }
        if (producers.size() > 5) reason += fmt::format(" and {} more", producers.size() - 5);
        reason += producers.size() == 1 ? " brings about, and it is never possible"
                                        : " bring about, and they are never possible";
      }
      why.push_back(fmt::format("way {}: requires {}, {}", way + 1,
                                condition_text(source_, condition), reason));
    }
  }
  if (detail.alternatives.empty() && source_.alternative_count(event) == 0 &&
      finding.verdict == Verdict::Never) {
    why.emplace_back("it has no way of being taken");
  }
  out += ",\"ways\":";
  append_strings(out, ways);
  out += ",\"why\":";
  append_strings(out, why);
  // A shortest path; where taking a way loses the story, one to where it
  // does; where the event leads into a soft lock, one into it.
  const std::vector<Step> path =
      finding.verdict == Verdict::Reachable ? detail.path : std::vector<Step>{};
  append_path(out, "path", path);
  out += ",\"losing\":[";
  for (std::size_t i = 0; i < detail.losing.size(); ++i) {
    if (i != 0) out += ',';
    out += fmt::format("{{\"way\":{}", detail.losing[i].alternative + 1);
    append_path(out, "path", detail.losing[i].path);
    out += '}';
  }
  out += ']';
  append_path(out, "soft_lock_path", detail.soft_lock_path);
  out += '}';
}

void MapBuilder::append_group(std::string& out, std::size_t group) const {
  const Group& g = tree_.group(group);
  out += fmt::format("\"{}\":{{\"name\":", group);
  append_json_string(out, display_text(g.name));
  out += fmt::format(
      ",\"parent\":{},\"events\":{},\"view\":{},\"counts\":{{", g.parent, g.total_events,
      group_view_[group] == kNoView ? -1 : static_cast<long long>(group_view_[group]));
  bool first = true;
  for (const CategoryStyle& style : category_styles()) {
    const std::size_t count = counts_[group][static_cast<std::size_t>(style.category)];
    if (count == 0) continue;
    if (!first) out += ',';
    first = false;
    out += fmt::format("\"{}\":{}", style.key, count);
  }
  out += "},\"never\":[";
  const std::size_t never = counts_[group][static_cast<std::size_t>(Category::NeverByFixpoint)] +
                            counts_[group][static_cast<std::size_t>(Category::NeverBySearch)];
  if (group_view_[group] == kNoView && never != 0) {
    std::size_t listed = 0;
    for (EventId event : tree_.events_below(group)) {
      if (findings_.events[event].verdict != Verdict::Never) continue;
      if (listed++ == kListedNever) break;
      if (listed > 1) out += ',';
      append_json_string(out, joined_name(source_, event));
    }
  }
  out += "]}";
}

std::string MapBuilder::data_json() const {
  std::string out = "{\"title\":";
  append_json_string(out, display_text(options_.title));
  out +=
      fmt::format(",\"explored\":{},\"searched\":{},\"complete\":{},\"overview\":{},\"legend\":[",
                  findings_.explored ? "true" : "false", findings_.searched ? "true" : "false",
                  findings_.search_complete ? "true" : "false",
                  overview_ == kNoView ? -1 : static_cast<long long>(overview_));
  for (const CategoryStyle& style : category_styles()) {
    if (style.key != category_styles().front().key) out += ',';
    out += fmt::format("{{\"key\":\"{}\",\"fill\":\"{}\",\"text\":", style.key, style.fill);
    append_json_string(out, style.legend);
    out += '}';
  }
  out += "],\"views\":[";
  for (std::size_t v = 0; v < views_.size(); ++v) {
    if (v != 0) out += ',';
    const Group& g = tree_.group(views_[v].group);
    std::string title;
    for (std::size_t at = views_[v].group; at != 0; at = tree_.group(at).parent) {
      title = display_text(tree_.group(at).name) + (title.empty() ? "" : "/") + title;
    }
    out += fmt::format("{{\"group\":{},\"grouped\":{},\"title\":", views_[v].group,
                       views_[v].grouped ? "true" : "false");
    append_json_string(out, title);
    out += fmt::format(",\"parent\":{},\"left_out\":{}}}", g.parent, views_[v].arrows_left_out);
  }
  // Events drawn, and the events their paths pass through (by name only).
  std::map<EventId, EventDetail> details;
  for (const EventId event : described_) details.emplace(event, findings_.detail_of(event));
  std::vector<EventId> passed;
  const auto pass = [&](const std::vector<Step>& path) {
    for (std::size_t i = 0; i < path.size() && i < kShownSteps; ++i)
      passed.push_back(path[i].event);
  };
  for (const auto& [event, detail] : details) {
    pass(detail.path);
    for (const LosingWay& way : detail.losing) pass(way.path);
    pass(detail.soft_lock_path);
  }
  for (const EventId event : passed) {
    if (!details.contains(event)) details.emplace(event, findings_.detail_of(event));
  }
  out += "],\"events\":{";
  bool first = true;
  for (const auto& [event, detail] : details) {
    if (!first) out += ',';
    first = false;
    append_event(out, event, detail);
  }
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
  out += "},\"groups\":{";
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i != 0) out += ',';
    append_group(out, groups[i]);
  }
  out += "},\"never_holding\":[";
  for (std::size_t i = 0; i < findings_.never_holding.size(); ++i) {
    if (i != 0) out += ',';
    const ConditionFinding& c = findings_.never_holding[i];
    append_json_string(out, fmt::format("{} ({})", condition_text(source_, c.condition),
                                        c.tier == Tier::Search ? "proved by the complete search"
                                                               : "proved by the fixpoint"));
  }
  out += "],\"unused\":[";
  const std::vector<Condition> unused = index_.unused();
  for (std::size_t i = 0; i < unused.size(); ++i) {
    if (i != 0) out += ',';
    append_json_string(out, condition_text(source_, unused[i]));
  }
  out += fmt::format("],\"stuck\":{},\"goals\":{},\"soft_locks\":{},\"no_return\":{}}}",
                     findings_.stuck_count, findings_.with_goals ? "true" : "false",
                     findings_.soft_lock_count, findings_.no_return_count);
  return out;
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
  Layout layout_;
  std::unordered_map<std::string, tl::expected<std::string, LayoutError>> done_;
};

tl::expected<MapSummary, std::string> write_html(const StorySource& source, const StoryGraph& graph,
                                                 const Findings& findings, Options options,
                                                 support::OutputBuffer& out) {
  Layouts layouts;
  // The opened maps that dot takes too long over, left out.
  std::vector<std::size_t> excluded;
  // Built again, from the layouts done, whenever a map is left out: the
  // budget of the others, and what the page's data names, change with it.
  for (;;) {
    MapBuilder builder(source, graph, findings, options, excluded);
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
    write_page(out, display_text(options.title), pages, builder.data_json());
    return summary_of(builder);
  }
}

}  // namespace

tl::expected<MapSummary, std::string> write_map(const StorySource& source, const StoryGraph& graph,
                                                const Findings& findings, const Options& options,
                                                support::OutputBuffer& out) {
  if (options.format == Format::Html) return write_html(source, graph, findings, options, out);
  MapBuilder builder(source, graph, findings, options, {});
  builder.accept(builder.story_view());
  // The legend as comments, for authors who lay the graph out themselves.
  std::string legend = "// Colours of the events (class, fill: meaning):\n";
  for (const CategoryStyle& style : category_styles()) {
    legend += fmt::format("//   {}, {}: {}\n", style.key, style.fill, style.legend);
  }
  out.append(legend);
  out.append(to_dot(builder.views().front().drawing, display_text(options.title)));
  return summary_of(builder);
}

tl::expected<MapSummary, std::string> write_map(const StorySource& source, const Findings& findings,
                                                const Options& options,
                                                support::OutputBuffer& out) {
  return write_map(source, StoryGraph(source), findings, options, out);
}

}  // namespace plotweave::map
