// The record that loading returns: the story model with the name tables that
// map its ids to names.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "loader/index_table.h"
#include "loader/source_map.h"
#include "support/fatal.h"
#include "support/pod_vector.h"
#include "model/story_model.h"

namespace plotweave::loader {

// The value names of an aspect. Most aspects have one or two values, which
// the entry then holds without a heap allocation of their own.
using ValueNames = absl::InlinedVector<std::string, 2>;

// The names of one aspect: its own, and those of its values by value id
// (value 0, the first, is the default).
struct AspectEntry {
  std::string name;
  ValueNames values;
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
  // The node just above `node` (kRoot above a first segment), and the segment
  // of `node`; for readers that walk many names and share the work of their
  // common parts. `node` must be below size() and not the root.
  [[nodiscard]] Node parent(Node node) const {
    support::require(node != kRoot && node < parents_.size(), "NameTree: node does not exist");
    return parents_[node];
  }
  // Asks the processor to fetch what parent() and segment() of `node` read,
  // for a reader that knows the next nodes ahead; does nothing else. The
  // text is found through the node, so a reader fetches the node first and
  // the text a little later.
  void prefetch(Node node) const {
    if (node == kRoot || node >= parents_.size()) return;
    __builtin_prefetch(parents_.data() + node);
    __builtin_prefetch(text_ends_.data() + node - 1);
  }
  void prefetch_text(Node node) const {
    if (node == kRoot || node >= parents_.size()) return;
    __builtin_prefetch(text_.data() + text_ends_[node - 1]);
  }
  [[nodiscard]] std::string_view segment(Node node) const {
    support::require(node != kRoot && node < parents_.size(), "NameTree: node does not exist");
    const std::size_t begin = text_ends_[node - 1];
    return {text_.data() + begin, text_ends_[node] - begin};
  }
  // Where the nodes of another tree that stand below its root go: those
  // numbered below `end` (and not below an earlier range's end) below `at`.
  struct GraftRange {
    Node end;
    Node at;
  };
  // Adds every node of `other` but its root, in order, each below the node
  // it has in `other` or, for a node below the root of `other`, below the
  // `at` of its range in `ranges` (ascending by end): node n of `other`
  // becomes the returned node + n - 1.
  Node graft(const NameTree& other, std::span<const GraftRange> ranges);

 private:
  // 32 bits each: beyond 4294967295 nodes or bytes of segments the program
  // stops ("story too large"), like the model.
  support::PodVector<std::uint32_t> parents_;
  support::PodVector<std::uint32_t> text_ends_;  // segment n is text_[text_ends_[n-1], text_ends_[n])
  support::PodVector<char> text_;
};

// The name of one event: the node of its last segment in the story's NameTree.
// Every event name has at least one segment.
struct EventName {
  NameTree::Node node = NameTree::kRoot;
};

// Finds aspects by name and values by aspect and name without scanning the
// tables, with exactly the ids a scan in id order would give (the first entry
// of a name wins). Every name that obeys the name rule is interned once, as a
// symbol: a lookup is one probe of the symbols by text and then, for a value,
// a comparison of small numbers. Names that break the rule are never interned,
// so a name with a symbol is known to obey it. The index meets the entries of
// the tables as they come, so entries that were inserted into the tables
// directly are found too; the add_ functions spare it the rule check of an
// entry that its caller has just checked.
class NameIndex {
 public:
  using Symbol = std::uint32_t;
  static constexpr Symbol kNoSymbol = 0xFFFFFFFFU;

  // What a lookup found: the id, or nothing; and the symbol of the name, or
  // kNoSymbol when no entry bears it (only then may it break the rule).
  struct Lookup {
    std::optional<std::uint64_t> id;
    Symbol symbol = kNoSymbol;
  };

  NameIndex();
  ~NameIndex();
  NameIndex(const NameIndex& other);
  NameIndex& operator=(const NameIndex& other);
  NameIndex(NameIndex&& other) noexcept;
  NameIndex& operator=(NameIndex&& other) noexcept;

  // The first aspect of `aspects` named `name`, or nothing (always nothing
  // for a name that breaks the name rule).
  [[nodiscard]] std::optional<std::uint64_t> find_aspect(const IndexTable<AspectEntry>& aspects,
                                                         std::string_view name) {
    return lookup_aspect(aspects, name).id;
  }
  [[nodiscard]] Lookup lookup_aspect(const IndexTable<AspectEntry>& aspects,
                                     std::string_view name);
  // Records that aspect `id`, the last entry of `aspects`, is named `name`,
  // which obeys the rule; `symbol` is what lookup_aspect gave for it.
  void add_aspect(const IndexTable<AspectEntry>& aspects, std::uint64_t id, std::string_view name,
                  Symbol symbol);

  // The first value of `entry`, the entry of aspect `aspect`, named `name`
  // (always nothing for a name that breaks the name rule).
  [[nodiscard]] std::optional<std::uint64_t> find_value(std::uint64_t aspect,
                                                        const AspectEntry& entry,
                                                        std::string_view name) {
    return lookup_value(aspect, entry, name).id;
  }
  [[nodiscard]] Lookup lookup_value(std::uint64_t aspect, const AspectEntry& entry,
                                    std::string_view name);
  // Records that value `id`, the last of `entry`, is named `name`, which
  // obeys the rule; `symbol` is what lookup_value gave for it.
  void add_value(std::uint64_t aspect, const AspectEntry& entry, std::uint64_t id,
                 std::string_view name, Symbol symbol);

  // Indexes every entry of `aspects` and every value of each, so that the
  // const lookups below answer for the whole table.
  void complete(const IndexTable<AspectEntry>& aspects);
  // After complete() and no further change to the tables: the first aspect
  // named `name`, and the first value of `aspect` named `name`, or nothing
  // (always nothing for a name that breaks the name rule).
  [[nodiscard]] std::optional<std::uint64_t> find_aspect(std::string_view name) const;
  [[nodiscard]] std::optional<std::uint64_t> find_value(std::uint64_t aspect,
                                                        std::string_view name) const;

 private:
  struct Tables;
  std::unique_ptr<Tables> tables_;
};

// A story while it loads: the model being built, and the name tables as they
// grow. finish() turns it into the Story that loading returns.
struct StoryDraft;

// A loaded story: the finished model with the name tables that map its ids
// to names. Nothing changes it any more, so a const Story may be read from
// many threads at once.
struct Story {
  model::StoryModel model;
  IndexTable<EventName> event_names;  // position = event id
  IndexTable<AspectEntry> aspects;    // position = aspect id
  NameTree name_segments;             // the segments that event_names refer to
  NameIndex names;                    // aspects and values by name, complete
  SourceMap sources;                  // where events, aspects and values were written

  // The segments of the name of event `id`, outermost first.
  [[nodiscard]] std::vector<std::string_view> event_name(model::EventId id) const {
    return name_segments.segments(event_names[id].node);
  }
  // The aspect named exactly `name`, or nothing; the first of that name in id
  // order. A name that breaks the name rule is never found.
  [[nodiscard]] std::optional<model::AspectId> find_aspect(std::string_view name) const {
    return names.find_aspect(name);
  }
  // The value of `aspect` named exactly `name`, or nothing; likewise. An
  // aspect id that the story does not hold stops the program.
  [[nodiscard]] std::optional<model::ValueId> find_value(model::AspectId aspect,
                                                         std::string_view name) const;
  // Where event `id` was written: its file and the line of the header that
  // opened it (for an event before its file's first header, the line of its
  // first expression line).
  [[nodiscard]] SourceLocation event_location(model::EventId id) const {
    return sources.event(id);
  }
  // Where value `value` of `aspect` was first declared or mentioned; for the
  // aspect file, its path as given.
  [[nodiscard]] SourceLocation value_location(model::AspectId aspect, model::ValueId value) const {
    return sources.value(aspect, value);
  }
  // Where aspect `aspect` was first declared or mentioned (with its default).
  [[nodiscard]] SourceLocation aspect_location(model::AspectId aspect) const {
    return sources.value(aspect, 0);
  }
};

struct StoryDraft {
  model::StoryBuilder model;
  IndexTable<EventName> event_names;  // position = event id
  IndexTable<AspectEntry> aspects;    // position = aspect id
  NameTree name_segments;             // the segments that event_names refer to
  NameIndex names;                    // aspects and values by name
  SourceMap sources;                  // where events, aspects and values were written
  // The name of the default value of an aspect that a condition mentions
  // first. A draft of one file read apart from its story has a name here
  // that no condition can hold, so that its merge can tell the default from
  // a value written "" (see file_image.h).
  std::string mentioned_default;

  // The finished story: the model's relations built, the name index complete.
  [[nodiscard]] Story finish() &&;

  // The segments of the name of event `id`, outermost first.
  [[nodiscard]] std::vector<std::string_view> event_name(model::EventId id) const {
    return name_segments.segments(event_names[id].node);
  }
};

}  // namespace plotweave::loader
