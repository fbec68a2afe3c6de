// Groups, conditions and the arrows between events and between groups.
#include "map/graph.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace plotweave::map {

GroupTree::GroupTree(const StorySource& source) {
  groups_.push_back(Group{});
  event_group_.resize(source.event_count());
  // Children by name, so that consecutive events of one file find their group
  // at once and a file met again later joins the group it already has.
  std::vector<std::map<std::string, std::size_t, std::less<>>> children(1);
  std::vector<std::string_view> last_place;
  std::size_t last_group = 0;
  for (EventId event = 0; event < source.event_count(); ++event) {
    std::vector<std::string_view> place = source.event_place(event);
    if (event == 0 || place != last_place) {
      std::size_t group = 0;
      for (std::string_view segment : place) {
        auto found = children[group].find(segment);
        if (found == children[group].end()) {
          const std::size_t created = groups_.size();
          groups_.push_back(Group{std::string(segment), group, groups_[group].depth + 1, {}, {}, 0});
          groups_[group].children.push_back(created);
          children.emplace_back();
          found = children[group].emplace(std::string(segment), created).first;
        }
        group = found->second;
      }
      last_group = group;
      last_place = std::move(place);
    }
    event_group_[event] = last_group;
    groups_[last_group].events.push_back(event);
    for (std::size_t at = last_group;; at = groups_[at].parent) {
      ++groups_[at].total_events;
      if (at == 0) break;
    }
  }
}

std::size_t GroupTree::ancestor_at(std::size_t group, std::size_t depth) const {
  while (groups_[group].depth > depth) group = groups_[group].parent;
  return group;
}

std::vector<EventId> GroupTree::events_below(std::size_t group) const {
  std::vector<EventId> result;
  std::vector<std::size_t> pending{group};
  while (!pending.empty()) {
    const std::size_t at = pending.back();
    pending.pop_back();
    result.insert(result.end(), groups_[at].events.begin(), groups_[at].events.end());
    pending.insert(pending.end(), groups_[at].children.begin(), groups_[at].children.end());
  }
  std::sort(result.begin(), result.end());
  return result;
}

ConditionIndex::ConditionIndex(const StorySource& source) {
  std::size_t count = 0;
  for (AspectId aspect = 0; aspect < source.aspect_count(); ++aspect) {
    first_.push_back(count);
    count += source.value_count(aspect);
  }
  producers_.resize(count);
  consumers_.resize(count);
  starts_.resize(source.event_count());
  std::vector<Entry> entries;
  for (EventId event = 0; event < source.event_count(); ++event) {
    for (std::size_t way = 0; way < source.alternative_count(event); ++way) {
      source.entries(event, way, entries);
      bool from_defaults = true;
      for (const Entry& entry : entries) {
        from_defaults = from_defaults && entry.from == 0;
        auto& consumers = consumers_[first_[entry.aspect] + entry.from];
        if (consumers.empty() || consumers.back() != event) consumers.push_back(event);
        if (entry.from != entry.to) {
          auto& producers = producers_[first_[entry.aspect] + entry.to];
          if (producers.empty() || producers.back() != event) producers.push_back(event);
        }
      }
      if (from_defaults) starts_[event] = true;
    }
  }
}

Condition ConditionIndex::condition(std::size_t id) const {
  const auto after = std::upper_bound(first_.begin(), first_.end(), id);
  // Aspects without values take no ids, so the last aspect starting at or
  // before `id` is the one that holds it.
  const auto aspect = static_cast<AspectId>(after - first_.begin() - 1);
  return Condition{aspect, id - first_[aspect]};
}

std::vector<Condition> ConditionIndex::unused() const {
  std::vector<Condition> result;
  for (std::size_t id = 0; id < producers_.size(); ++id) {
    if (!producers_[id].empty() && consumers_[id].empty()) result.push_back(condition(id));
  }
  return result;
}

namespace {

// Calls `link(condition, a, b)` once for every condition and every pair of
// positions a != b or a == b where an event at position a brings the
// condition about and an event at position b requires it; `events` and
// `positions` run in step. Stops when `link` returns false. A counting sort
// of the events' entries by condition, so the cost is that of the entries.
template <class Link>
void for_each_link(const StorySource& source, const ConditionIndex& index,
                   std::span<const EventId> events, std::span<const std::uint32_t> positions,
                   Link&& link) {
  const std::size_t conditions = index.condition_count();
  std::vector<std::uint32_t> produced_start(conditions + 1, 0);
  std::vector<std::uint32_t> required_start(conditions + 1, 0);
  std::vector<Entry> entries;
  auto for_each_entry = [&](auto&& visit) {
    for (std::size_t i = 0; i < events.size(); ++i) {
      for (std::size_t way = 0; way < source.alternative_count(events[i]); ++way) {
        source.entries(events[i], way, entries);
        for (const Entry& entry : entries) visit(entry, positions[i]);
      }
    }
  };
  for_each_entry([&](const Entry& entry, std::uint32_t) {
    ++required_start[index.id({entry.aspect, entry.from}) + 1];
    if (entry.from != entry.to) ++produced_start[index.id({entry.aspect, entry.to}) + 1];
  });
  for (std::size_t c = 0; c < conditions; ++c) {
    produced_start[c + 1] += produced_start[c];
    required_start[c + 1] += required_start[c];
  }
  std::vector<std::uint32_t> produced(produced_start.back());
  std::vector<std::uint32_t> required(required_start.back());
  {
    std::vector<std::uint32_t> produced_fill(produced_start.begin(), produced_start.end() - 1);
    std::vector<std::uint32_t> required_fill(required_start.begin(), required_start.end() - 1);
    for_each_entry([&](const Entry& entry, std::uint32_t position) {
      required[required_fill[index.id({entry.aspect, entry.from})]++] = position;
      if (entry.from != entry.to) {
        produced[produced_fill[index.id({entry.aspect, entry.to})]++] = position;
      }
    });
  }
  // Positions come in the order of `events`; repeats are dropped per condition.
  constexpr std::uint32_t kNever = 0xFFFFFFFFU;
  std::uint32_t most = 0;
  for (std::uint32_t position : positions) most = std::max(most, position + 1);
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

std::optional<std::vector<EventEdge>> event_edges(const StorySource& source,
                                                  const ConditionIndex& index,
                                                  std::span<const EventId> events,
                                                  std::size_t max_edges) {
  std::vector<std::uint32_t> positions(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) positions[i] = static_cast<std::uint32_t>(i);
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<Condition>> edges;
  bool too_many = false;
  for_each_link(source, index, events, positions, [&](std::size_t c, std::uint32_t a, std::uint32_t b) {
    edges[{a, b}].push_back(index.condition(c));
    too_many = edges.size() > max_edges;
    return !too_many;
  });
  if (too_many) return std::nullopt;
  std::vector<EventEdge> result;
  result.reserve(edges.size());
  for (auto& [ends, conditions] : edges) {
    result.push_back(EventEdge{events[ends.first], events[ends.second], std::move(conditions)});
  }
  return result;
}

std::vector<GroupEdge> group_edges(const StorySource& source, const GroupTree& tree,
                                   const ConditionIndex& index,
                                   std::span<const std::size_t> groups) {
  const std::size_t n = groups.size();
  std::vector<EventId> events;
  std::vector<std::uint32_t> positions;
  for (std::size_t at = 0; at < n; ++at) {
    for (EventId event : tree.events_below(groups[at])) {
      events.push_back(event);
      positions.push_back(static_cast<std::uint32_t>(at));
    }
  }
  std::vector<std::uint32_t> counts(n * n, 0);
  std::vector<std::uint32_t> examples(n * n, 0);
  for_each_link(source, index, events, positions, [&](std::size_t c, std::uint32_t a, std::uint32_t b) {
    if (a != b) {
      std::uint32_t& count = counts[a * n + b];
      if (count++ == 0) examples[a * n + b] = static_cast<std::uint32_t>(c);
    }
    return true;
  });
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

}  // namespace plotweave::map
