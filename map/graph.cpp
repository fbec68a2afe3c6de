// Groups, conditions and the arrows between events and between groups.
#include "map/graph.h"

#include <algorithm>
#include <bit>
#include <string_view>
#include <unordered_map>

namespace plotweave::map {

std::vector<std::string_view> MapStory::event_place(std::uint64_t event) const {
  // The event's file path as the walk formed it: the story path, then the
  // entries below it joined with slashes.
  std::string_view file = story.event_location(event).file;
  if (file == path) return {};
  if (file.starts_with(path)) file.remove_prefix(path.size());
  while (file.starts_with('/')) file.remove_prefix(1);
  std::vector<std::string_view> place;
  while (!file.empty()) {
    const std::size_t slash = file.find('/');
    if (slash != 0) place.push_back(file.substr(0, slash));
    if (slash == std::string_view::npos) break;
    file.remove_prefix(slash + 1);
  }
  return place;
}

GroupTree::GroupTree(const MapStory& source) {
  groups_.push_back(Group{});
  event_group_.resize(source.event_count());
  // Children by name, so that consecutive events of one file find their group
  // at once and a file met again later joins the group it already has.
  std::vector<std::map<std::string, std::size_t, std::less<>>> children(1);
  std::string_view last_file;
  std::size_t last_group = 0;
  for (std::uint64_t event = 0; event < source.event_count(); ++event) {
    // Consecutive events of one file share its group: the place is looked at
    // only where the file changes.
    const std::string_view file = source.story.event_location(event).file;
    if (event == 0 || file != last_file) {
      const std::vector<std::string_view> place = source.event_place(event);
      std::size_t group = 0;
      for (std::string_view segment : place) {
        auto found = children[group].find(segment);
        if (found == children[group].end()) {
          const std::size_t created = groups_.size();
          groups_.push_back(
              Group{std::string(segment), group, groups_[group].depth + 1, {}, {}, 0});
          groups_[group].children.push_back(created);
          children.emplace_back();
          found = children[group].emplace(std::string(segment), created).first;
        }
        group = found->second;
      }
      last_group = group;
      last_file = file;
    }
    event_group_[event] = last_group;
    groups_[last_group].events.push_back(event);
  }
  // Totals bottom up: a group is created after its parent.
  for (std::size_t at = groups_.size(); at-- > 0;) {
    groups_[at].total_events += groups_[at].events.size();
    if (at != 0) groups_[groups_[at].parent].total_events += groups_[at].total_events;
  }
}

std::size_t GroupTree::ancestor_at(std::size_t group, std::size_t depth) const {
  while (groups_[group].depth > depth) group = groups_[group].parent;
  return group;
}

std::vector<std::uint64_t> GroupTree::events_below(std::size_t group) const {
  std::vector<std::uint64_t> result;
  std::vector<std::size_t> pending{group};
  while (!pending.empty()) {
    const std::size_t at = pending.back();
    pending.pop_back();
    result.insert(result.end(), groups_[at].events.begin(), groups_[at].events.end());
    // Last child first onto the stack: the events come out in the tree's order.
    pending.insert(pending.end(), groups_[at].children.rbegin(), groups_[at].children.rend());
  }
  if (!std::is_sorted(result.begin(), result.end())) std::sort(result.begin(), result.end());
  return result;
}

ConditionIndex::ConditionIndex(const explore::CompactStory& story) {
  std::size_t count = 0;
  first_.reserve(story.aspect_count());
  for (const std::uint32_t values : story.value_counts) {
    first_.push_back(count);
    count += values;
  }
  const std::size_t events = story.event_count();
  required_.resize(count);
  producer_starts_.resize(count + 1);
  starts_.resize(events);
  brings_starts_.reserve(events + 1);
  needs_starts_.reserve(events + 1);
  // The last event that counted a condition, so that each counts once.
  constexpr std::uint32_t kNoEvent = 0xFFFFFFFFU;
  std::vector<std::uint32_t> last_brought(count, kNoEvent);
  std::vector<std::uint32_t> last_needed(count, kNoEvent);
  for (std::uint32_t event = 0; event < events; ++event) {
    for (std::uint32_t way = story.event_starts[event]; way < story.event_starts[event + 1];
         ++way) {
      bool from_defaults = true;
      for (const explore::CompactEntry& entry : story.entries_of(way)) {
        from_defaults = from_defaults && entry.from == 0;
        const auto needed = static_cast<std::uint32_t>(first_[entry.aspect] + entry.from);
        ++required_[needed];
        if (last_needed[needed] != event) {
          last_needed[needed] = event;
          needs_.push_back(needed);
        }
        if (entry.from == entry.to) continue;
        const auto brought = static_cast<std::uint32_t>(first_[entry.aspect] + entry.to);
        if (last_brought[brought] != event) {
          last_brought[brought] = event;
          ++producer_starts_[brought + 1];
          brings_.push_back(brought);
        }
      }
      if (from_defaults) starts_[event] = true;
    }
    brings_starts_.push_back(static_cast<std::uint32_t>(brings_.size()));
    needs_starts_.push_back(static_cast<std::uint32_t>(needs_.size()));
  }
  for (std::size_t c = 0; c < count; ++c) producer_starts_[c + 1] += producer_starts_[c];
  producers_.resize(producer_starts_[count]);
  std::vector<std::uint32_t> fill(producer_starts_.begin(), producer_starts_.end() - 1);
  for (std::uint32_t event = 0; event < events; ++event) {
    for (const std::uint32_t c : brings(event)) producers_[fill[c]++] = event;
  }
}

explore::Condition ConditionIndex::condition(std::size_t id) const {
  const auto after = std::upper_bound(first_.begin(), first_.end(), id);
  // Aspects without values take no ids, so the last aspect starting at or
  // before `id` is the one that holds it.
  const auto aspect = static_cast<std::uint64_t>(after - first_.begin() - 1);
  return explore::Condition{aspect, id - first_[aspect]};
}

std::vector<explore::Condition> ConditionIndex::unused() const {
  std::vector<explore::Condition> result;
  for (std::size_t id = 0; id < required_.size(); ++id) {
    if (!producers(id).empty() && required_[id] == 0) result.push_back(condition(id));
  }
  return result;
}

GroupConditions::GroupConditions(const GroupTree& tree, const ConditionIndex& index)
    : brings_(tree.groups().size()), needs_(tree.groups().size()), starts_(tree.groups().size()) {
  constexpr std::uint32_t kNoGroup = 0xFFFFFFFFU;
  std::vector<std::uint32_t> brought(index.condition_count(), kNoGroup);
  std::vector<std::uint32_t> needed(index.condition_count(), kNoGroup);
  const auto add = [](std::vector<std::uint32_t>& out, std::vector<std::uint32_t>& seen,
                      std::uint32_t group, std::span<const std::uint32_t> conditions) {
    for (const std::uint32_t c : conditions) {
      if (seen[c] != group) {
        seen[c] = group;
        out.push_back(c);
      }
    }
  };
  // Children before parents: a group is created after its parent.
  for (std::size_t at = tree.groups().size(); at-- > 0;) {
    const auto stamp = static_cast<std::uint32_t>(at);
    const Group& group = tree.group(at);
    for (const std::uint64_t event : group.events) {
      add(brings_[at], brought, stamp, index.brings(event));
      add(needs_[at], needed, stamp, index.needs(event));
      starts_[at] = starts_[at] || index.starts(event);
    }
    for (const std::size_t child : group.children) {
      add(brings_[at], brought, stamp, brings_[child]);
      add(needs_[at], needed, stamp, needs_[child]);
      starts_[at] = starts_[at] || starts_[child];
    }
  }
}

namespace {

// Calls `link(condition, a, b)` once for every condition and every pair of
// positions a != b or a == b where an item at position a brings the
// condition about and an item at position b requires it; items are given by
// `count`, `brings(i)`, `needs(i)` and `position(i)`. Stops when `link`
// returns false. A counting sort of the items' conditions, so the cost is
// that of the conditions listed.
template <class Brings, class Needs, class Position, class Link>
void for_each_link(const ConditionIndex& index, std::size_t count, Brings&& brings, Needs&& needs,
                   Position&& position, Link&& link) {
  const std::size_t conditions = index.condition_count();
  std::vector<std::uint32_t> produced_start(conditions + 1, 0);
  std::vector<std::uint32_t> required_start(conditions + 1, 0);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::uint32_t c : needs(i)) ++required_start[c + 1];
    for (std::uint32_t c : brings(i)) ++produced_start[c + 1];
  }
  for (std::size_t c = 0; c < conditions; ++c) {
    produced_start[c + 1] += produced_start[c];
    required_start[c + 1] += required_start[c];
  }
  std::vector<std::uint32_t> produced(produced_start.back());
  std::vector<std::uint32_t> required(required_start.back());
  std::uint32_t most = 0;
  {
    std::vector<std::uint32_t> produced_fill(produced_start.begin(), produced_start.end() - 1);
    std::vector<std::uint32_t> required_fill(required_start.begin(), required_start.end() - 1);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t at = position(i);
      most = std::max(most, at + 1);
      for (std::uint32_t c : needs(i)) required[required_fill[c]++] = at;
      for (std::uint32_t c : brings(i)) produced[produced_fill[c]++] = at;
    }
  }
  // Positions come in the order of the items; repeats are dropped per condition.
  constexpr std::uint32_t kNever = 0xFFFFFFFFU;
  std::vector<std::uint32_t> seen_from(most, kNever);
  std::vector<std::uint32_t> seen_to(most, kNever);
  std::vector<std::uint32_t> from;
  std::vector<std::uint32_t> to;
  for (std::size_t c = 0; c < conditions; ++c) {
    if (produced_start[c] == produced_start[c + 1] || required_start[c] == required_start[c + 1]) {
      continue;
    }
    from.clear();
    to.clear();
    const auto stamp = static_cast<std::uint32_t>(c);
    for (std::uint32_t i = produced_start[c]; i < produced_start[c + 1]; ++i) {
      if (seen_from[produced[i]] != stamp) {
        seen_from[produced[i]] = stamp;
        from.push_back(produced[i]);
      }
    }
    for (std::uint32_t i = required_start[c]; i < required_start[c + 1]; ++i) {
      if (seen_to[required[i]] != stamp) {
        seen_to[required[i]] = stamp;
        to.push_back(required[i]);
      }
    }
    for (std::uint32_t a : from) {
      for (std::uint32_t b : to) {
        if (!link(c, a, b)) return;
      }
    }
  }
}

}  // namespace

std::optional<std::vector<EventEdge>> event_edges(const ConditionIndex& index,
                                                  std::span<const std::uint64_t> events,
                                                  std::size_t max_edges) {
  // Each pair of positions once, its conditions in the ascending order they
  // are met in; sorted by the pair at the end.
  std::unordered_map<std::uint64_t, std::uint32_t> slot_of;
  std::vector<std::pair<std::uint64_t, std::vector<explore::Condition>>> edges;
  bool too_many = false;
  for_each_link(
      index, events.size(), [&](std::size_t i) { return index.brings(events[i]); },
      [&](std::size_t i) { return index.needs(events[i]); },
      [](std::size_t i) { return static_cast<std::uint32_t>(i); },
      [&](std::size_t c, std::uint32_t a, std::uint32_t b) {
        const std::uint64_t key = (std::uint64_t{a} << 32U) | b;
        const auto [at, added] = slot_of.try_emplace(key, static_cast<std::uint32_t>(edges.size()));
        if (added) {
          too_many = edges.size() >= max_edges;
          if (too_many) return false;
          edges.emplace_back(key, std::vector<explore::Condition>{});
        }
        edges[at->second].second.push_back(index.condition(c));
        return true;
      });
  if (too_many) return std::nullopt;
  std::sort(edges.begin(), edges.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<EventEdge> result;
  result.reserve(edges.size());
  for (auto& [key, conditions] : edges) {
    result.push_back(
        EventEdge{events[key >> 32U], events[key & 0xFFFFFFFFU], std::move(conditions)});
  }
  return result;
}

std::vector<GroupEdge> group_edges(const GroupConditions& below, const ConditionIndex& index,
                                   std::span<const std::size_t> groups) {
  const std::size_t n = groups.size();
  const std::size_t conditions = index.condition_count();
  std::vector<std::uint32_t> counts(n * n, 0);
  std::vector<std::uint32_t> examples(n * n, 0);
  // Two ways to the same counts: pair by pair for each condition, which
  // costs the sum over conditions of bringers times requirers; or for each
  // pair of groups the intersection of bit sets, which costs n * n words of
  // conditions. The cheaper is taken: on a large story many groups bring
  // about and require the same hot conditions.
  std::vector<std::uint32_t> bringers(conditions, 0);
  std::vector<std::uint32_t> requirers(conditions, 0);
  for (const std::size_t group : groups) {
    for (const std::uint32_t c : below.brings(group)) ++bringers[c];
    for (const std::uint32_t c : below.needs(group)) ++requirers[c];
  }
  std::uint64_t pair_work = 0;
  for (std::size_t c = 0; c < conditions; ++c) {
    pair_work += std::uint64_t{bringers[c]} * requirers[c];
  }
  const std::size_t words = (conditions + 63) / 64;
  if (pair_work <= std::uint64_t{n} * n * words) {
    for_each_link(
        index, n, [&](std::size_t i) { return below.brings(groups[i]); },
        [&](std::size_t i) { return below.needs(groups[i]); },
        [](std::size_t i) { return static_cast<std::uint32_t>(i); },
        [&](std::size_t c, std::uint32_t a, std::uint32_t b) {
          if (a != b) {
            std::uint32_t& count = counts[a * n + b];
            if (count++ == 0) examples[a * n + b] = static_cast<std::uint32_t>(c);
          }
          return true;
        });
  } else {
    std::vector<std::uint64_t> brings(n * words, 0);
    std::vector<std::uint64_t> needs(n * words, 0);
    for (std::size_t i = 0; i < n; ++i) {
      for (const std::uint32_t c : below.brings(groups[i])) {
        brings[i * words + c / 64] |= std::uint64_t{1} << (c % 64);
      }
      for (const std::uint32_t c : below.needs(groups[i])) {
        needs[i * words + c / 64] |= std::uint64_t{1} << (c % 64);
      }
    }
    for (std::size_t a = 0; a < n; ++a) {
      for (std::size_t b = 0; b < n; ++b) {
        if (a == b) continue;
        std::uint32_t count = 0;
        std::uint32_t first = 0;
        for (std::size_t w = 0; w < words; ++w) {
          const std::uint64_t both = brings[a * words + w] & needs[b * words + w];
          if (both == 0) continue;
          if (count == 0) first = static_cast<std::uint32_t>(w * 64 + std::countr_zero(both));
          count += static_cast<std::uint32_t>(std::popcount(both));
        }
        counts[a * n + b] = count;
        examples[a * n + b] = first;
      }
    }
  }
  std::vector<GroupEdge> result;
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b < n; ++b) {
      if (counts[a * n + b] != 0) {
        result.push_back(GroupEdge{a, b, counts[a * n + b], index.condition(examples[a * n + b])});
      }
    }
  }
  return result;
}

StoryGraph::StoryGraph(const MapStory& story)
    : StoryGraph(story, std::async(std::launch::async, [&story] { return GroupTree(story); })) {}

StoryGraph::StoryGraph(const MapStory& story, std::future<GroupTree> tree_built)
    : index(story.compact), tree(tree_built.get()), below(tree, index) {}

}  // namespace plotweave::map
