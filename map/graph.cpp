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
    // Last child first onto the stack: the events come out in the tree's order.
    pending.insert(pending.end(), groups_[at].children.rbegin(), groups_[at].children.rend());
  }
  if (!std::is_sorted(result.begin(), result.end())) std::sort(result.begin(), result.end());
  return result;
}

ConditionIndex::ConditionIndex(const StorySource& source) {
  std::size_t count = 0;
  for (AspectId aspect = 0; aspect < source.aspect_count(); ++aspect) {
    first_.push_back(count);
    count += source.value_count(aspect);
  }
  required_.resize(count);
  producer_starts_.resize(count + 1);
  starts_.resize(source.event_count());
  std::vector<Entry> entries;
  // Two passes: count, then place; an event counts once per condition it
  // brings about, as the last producer placed shows.
  std::vector<std::uint32_t> last(count, 0xFFFFFFFFU);
  for (int pass = 0; pass < 2; ++pass) {
    for (EventId event = 0; event < source.event_count(); ++event) {
      for (std::size_t way = 0; way < source.alternative_count(event); ++way) {
        source.entries(event, way, entries);
        bool from_defaults = true;
        for (const Entry& entry : entries) {
          from_defaults = from_defaults && entry.from == 0;
          if (pass == 0) {
            const auto needed = static_cast<std::uint32_t>(first_[entry.aspect] + entry.from);
            ++required_[needed];
            if (std::find(needs_.begin() + needs_starts_.back(), needs_.end(), needed) ==
                needs_.end()) {
              needs_.push_back(needed);
            }
          }
          if (entry.from == entry.to) continue;
          const std::size_t c = first_[entry.aspect] + entry.to;
          if (last[c] == event) continue;
          last[c] = static_cast<std::uint32_t>(event);
          if (pass == 0) {
            ++producer_starts_[c + 1];
            brings_.push_back(static_cast<std::uint32_t>(c));
          } else {
            producers_[producer_starts_[c]++] = static_cast<std::uint32_t>(event);
          }
        }
        if (pass == 0 && from_defaults) starts_[event] = true;
      }
      if (pass == 0) {
        brings_starts_.push_back(static_cast<std::uint32_t>(brings_.size()));
        needs_starts_.push_back(static_cast<std::uint32_t>(needs_.size()));
      }
    }
    if (pass == 0) {
      for (std::size_t c = 0; c < count; ++c) producer_starts_[c + 1] += producer_starts_[c];
      producers_.resize(producer_starts_[count]);
      std::fill(last.begin(), last.end(), 0xFFFFFFFFU);
    } else {
      // Placing moved every start to the next one's; move them back.
      for (std::size_t c = count; c > 0; --c) producer_starts_[c] = producer_starts_[c - 1];
      producer_starts_[0] = 0;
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
  for (std::size_t id = 0; id < required_.size(); ++id) {
    if (!producers(id).empty() && required_[id] == 0) result.push_back(condition(id));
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
void for_each_link(const ConditionIndex& index, std::span<const EventId> events,
                   std::span<const std::uint32_t> positions, Link&& link) {
  const std::size_t conditions = index.condition_count();
  std::vector<std::uint32_t> produced_start(conditions + 1, 0);
  std::vector<std::uint32_t> required_start(conditions + 1, 0);
  for (EventId event : events) {
    for (std::uint32_t c : index.needs(event)) ++required_start[c + 1];
    for (std::uint32_t c : index.brings(event)) ++produced_start[c + 1];
  }
  for (std::size_t c = 0; c < conditions; ++c) {
    produced_start[c + 1] += produced_start[c];
    required_start[c + 1] += required_start[c];
  }
  std::vector<std::uint32_t> produced(produced_start.back());
  std::vector<std::uint32_t> required(required_start.back());
  {
    std::vector<std::uint32_t> produced_fill(produced_start.begin(), produced_start.end() - 1);
    std::vector<std::uint32_t> required_fill(required_start.begin(), required_start.end() - 1);
    for (std::size_t i = 0; i < events.size(); ++i) {
      for (std::uint32_t c : index.needs(events[i])) required[required_fill[c]++] = positions[i];
      for (std::uint32_t c : index.brings(events[i])) produced[produced_fill[c]++] = positions[i];
    }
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

std::optional<std::vector<EventEdge>> event_edges(const ConditionIndex& index,
                                                  std::span<const EventId> events,
                                                  std::size_t max_edges) {
  std::vector<std::uint32_t> positions(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) positions[i] = static_cast<std::uint32_t>(i);
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<Condition>> edges;
  bool too_many = false;
  for_each_link(index, events, positions, [&](std::size_t c, std::uint32_t a, std::uint32_t b) {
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

std::vector<GroupEdge> group_edges(const GroupTree& tree, const ConditionIndex& index,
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
  for_each_link(index, events, positions, [&](std::size_t c, std::uint32_t a, std::uint32_t b) {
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
