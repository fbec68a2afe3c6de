// The record that loading returns: the story model with the name tables that
// map its ids to names.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/index_table.h"
#include "model/story_model.h"

namespace plotweave::loader {

// The names of one aspect: its own, and those of its values by value id
// (value 0, the first, is the default).
struct AspectEntry {
  std::string name;
  std::vector<std::string> values;
};

// The segments of event names, stored once and shared: every node is one
// segment below its parent, so the events of one file share the segments of
// its path, and nested headers share their outer headers.
class NameTree {
 public:
  using Node = std::uint64_t;
  static constexpr Node kRoot = 0;  // no segment; the parent of all first segments

  NameTree();
  // A new node for `segment` below `parent`.
  Node add(Node parent, std::string_view segment);
  // The segments from the first below the root down to `node`, in order.
  void segments(Node node, std::vector<std::string_view>& out) const;
  [[nodiscard]] std::vector<std::string_view> segments(Node node) const;
  [[nodiscard]] std::size_t size() const { return parents_.size(); }

 private:
  std::vector<Node> parents_;
  std::vector<std::uint64_t> text_ends_;  // segment n is text_[text_ends_[n-1], text_ends_[n])
  std::string text_;
};

// The name of one event: the node of its last segment in the story's NameTree.
// Every event name has at least one segment.
struct EventName {
  NameTree::Node node = NameTree::kRoot;
};

// Finds aspects by name and values by aspect and name without scanning the
// tables, with exactly the ids a scan in id order would give (the first entry
// of a name wins). It indexes entries as it meets them, so entries that were
// inserted into the tables directly are found too. Lookups allocate nothing.
class NameIndex {
 public:
  NameIndex();
  ~NameIndex();
  NameIndex(const NameIndex& other);
  NameIndex& operator=(const NameIndex& other);
  NameIndex(NameIndex&& other) noexcept;
  NameIndex& operator=(NameIndex&& other) noexcept;

  // The first aspect of `aspects` named `name`, or nothing (always nothing
  // for a name that breaks the name rule).
  [[nodiscard]] std::optional<std::uint64_t> find_aspect(const IndexTable<AspectEntry>& aspects,
                                                         std::string_view name);
  // The first value of `entry`, the entry of aspect `aspect`, named `name`.
  // Unlike aspects, a value that breaks the name rule may be found: check
  // the rule first.
  [[nodiscard]] std::optional<std::uint64_t> find_value(std::uint64_t aspect,
                                                        const AspectEntry& entry,
                                                        std::string_view name);

 private:
  struct Tables;
  std::unique_ptr<Tables> tables_;
};

struct Story {
  model::StoryModel model;
  IndexTable<EventName> event_names;  // position = event id
  IndexTable<AspectEntry> aspects;    // position = aspect id
  NameTree name_segments;             // the segments that event_names refer to
  NameIndex names;                    // aspects and values by name

  // The segments of the name of event `id`, outermost first.
  [[nodiscard]] std::vector<std::string_view> event_name(model::EventId id) const {
    return name_segments.segments(event_names[id].node);
  }
};

}  // namespace plotweave::loader
