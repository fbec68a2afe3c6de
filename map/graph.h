// The story as a graph: events grouped by the folders and files that hold
// them, and an arrow from one event to another when a way of the first brings
// about a condition that a way of the second requires. For large stories the
// same arrows aggregated between groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "explore/compact_story.h"
#include "explore/exploration.h"
#include "loader/story.h"

namespace plotweave::map {

// The story a map is drawn from: the loaded story, its ways in the flat form
// that exploring reads too, and the path it was loaded from, as given, below
// which its events' files are placed in folders.
struct MapStory {
  const loader::Story& story;
  const explore::CompactStory& compact;
  std::string_view path;

  [[nodiscard]] std::size_t event_count() const { return compact.event_count(); }
  // The folders and the file below the story root that hold the event, as
  // bytes (the file with its extension); empty for a story that is one file.
  [[nodiscard]] std::vector<std::string_view> event_place(std::uint64_t event) const;
};

// A folder or a file of the story's tree; group 0 is the story root.
struct Group {
  std::string name;  // the folder's or file's name as bytes; empty for the root
  std::size_t parent = 0;
  std::size_t depth = 0;  // the root's is 0
  std::vector<std::size_t> children;
  std::vector<std::uint64_t> events;  // the events directly in this group, ascending
  std::size_t total_events = 0;       // in this group and below it
};

class GroupTree {
 public:
  explicit GroupTree(const MapStory& story);

  [[nodiscard]] const std::vector<Group>& groups() const { return groups_; }
  [[nodiscard]] const Group& group(std::size_t id) const { return groups_[id]; }
  // The group that directly holds the event.
  [[nodiscard]] std::size_t group_of(std::uint64_t event) const { return event_group_[event]; }
  // The ancestor of `group` (itself included) at `depth`, or the group itself
  // when it is shallower.
  [[nodiscard]] std::size_t ancestor_at(std::size_t group, std::size_t depth) const;
  // Every event in the group and below it, ascending.
  [[nodiscard]] std::vector<std::uint64_t> events_below(std::size_t group) const;

 private:
  std::vector<Group> groups_;
  std::vector<std::size_t> event_group_;
};

// For every condition, the events with a way that brings it about (an entry
// changing its aspect to its value), ascending and without repeats, and how
// many ways require it (an entry whose from value it is).
class ConditionIndex {
 public:
  explicit ConditionIndex(const explore::CompactStory& story);

  [[nodiscard]] std::size_t condition_count() const { return required_.size(); }
  [[nodiscard]] std::size_t id(explore::Condition condition) const {
    return first_[condition.aspect] + condition.value;
  }
  [[nodiscard]] explore::Condition condition(std::size_t id) const;
  [[nodiscard]] std::span<const std::uint32_t> producers(std::size_t id) const {
    return std::span<const std::uint32_t>(producers_)
        .subspan(producer_starts_[id], producer_starts_[id + 1] - producer_starts_[id]);
  }
  // How many ways require the condition.
  [[nodiscard]] std::size_t required(std::size_t id) const { return required_[id]; }
  // The conditions the event's ways bring about, and those they require,
  // each without repeats.
  [[nodiscard]] std::span<const std::uint32_t> brings(std::uint64_t event) const {
    return std::span<const std::uint32_t>(brings_).subspan(
        brings_starts_[event], brings_starts_[event + 1] - brings_starts_[event]);
  }
  [[nodiscard]] std::span<const std::uint32_t> needs(std::uint64_t event) const {
    return std::span<const std::uint32_t>(needs_).subspan(
        needs_starts_[event], needs_starts_[event + 1] - needs_starts_[event]);
  }
  // Whether some way of the event applies in the start state (requires only defaults).
  [[nodiscard]] bool starts(std::uint64_t event) const { return starts_[event]; }
  // Conditions that some way brings about and no way requires.
  [[nodiscard]] std::vector<explore::Condition> unused() const;

 private:
  std::vector<std::size_t> first_;  // by aspect: the id of its value 0
  // The producers of condition c are producers_[producer_starts_[c], producer_starts_[c + 1]).
  std::vector<std::uint32_t> producer_starts_;
  std::vector<std::uint32_t> producers_;
  std::vector<std::uint32_t> required_;
  std::vector<std::uint32_t> brings_starts_{0};
  std::vector<std::uint32_t> brings_;
  std::vector<std::uint32_t> needs_starts_{0};
  std::vector<std::uint32_t> needs_;
  std::vector<bool> starts_;
};

struct EventEdge {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::vector<explore::Condition> conditions;  // ascending by condition id
};

// The arrows among `events` (ascending), ordered by (from, to); nothing when
// there would be more than `max_edges`. Costs what the events' ways hold,
// not what the story holds.
[[nodiscard]] std::optional<std::vector<EventEdge>> event_edges(
    const ConditionIndex& index, std::span<const std::uint64_t> events, std::size_t max_edges);

struct GroupEdge {
  std::size_t from = 0;  // positions in the list of groups given
  std::size_t to = 0;
  std::size_t conditions = 0;  // how many conditions one brings about and the other requires
  explore::Condition example;  // the first of them
};

// For every group, the conditions that the events below it bring about and
// those they require, each without repeats, and whether one of them
// can be taken at the start: built once, bottom up, so that a map of groups
// costs what its groups list, not what the events below them hold.
class GroupConditions {
 public:
  GroupConditions(const GroupTree& tree, const ConditionIndex& index);

  [[nodiscard]] std::span<const std::uint32_t> brings(std::size_t group) const {
    return brings_[group];
  }
  [[nodiscard]] std::span<const std::uint32_t> needs(std::size_t group) const {
    return needs_[group];
  }
  [[nodiscard]] bool starts(std::size_t group) const { return starts_[group]; }

 private:
  std::vector<std::vector<std::uint32_t>> brings_;
  std::vector<std::vector<std::uint32_t>> needs_;
  std::vector<bool> starts_;
};

// The arrows aggregated between `groups`, each standing for every event below
// it; ordered by (from, to). Arrows from a group to itself are left out.
[[nodiscard]] std::vector<GroupEdge> group_edges(const GroupConditions& below,
                                                 const ConditionIndex& index,
                                                 std::span<const std::size_t> groups);

// What every map of a story is drawn from, built once: the tree of groups,
// the condition index and the conditions below each group. It reads only the
// story, not what exploring found, so it can be built while the story is
// explored.
struct StoryGraph {
  // The tree and the index are built at once, on two threads.
  explicit StoryGraph(const MapStory& story);

  ConditionIndex index;
  GroupTree tree;
  GroupConditions below;

 private:
  StoryGraph(const MapStory& story, std::future<GroupTree> tree_built);
};

}  // namespace plotweave::map
