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

#include "loader/index_table.h"
#include "loader/source_map.h"
#include "loader/symbol_table.h"
#include "model/story_model.h"
#include "support/fatal.h"
#include "support/pod_vector.h"

namespace plotweave::loader {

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
  support::PodVector<std::uint32_t>
      text_ends_;  // segment n is text_[text_ends_[n-1], text_ends_[n])
  support::PodVector<char> text_;
};

// The name of one event: the node of its last segment in the story's NameTree.
// Every event name has at least one segment.
struct EventName {
  NameTree::Node node = NameTree::kRoot;
};

// A loaded story: the finished model with the name tables that map its ids
// to names and the places where its events, aspects and values were
// written. Made by StoryDraft::finish(); nothing changes it any more, so a
// const Story may be read from many threads at once. A default-constructed
// one is the empty story.
class Story {
 public:
  Story() = default;
  Story(Story&&) noexcept = default;
  Story& operator=(Story&&) noexcept = default;
  Story(const Story&) = delete;
  Story& operator=(const Story&) = delete;
  ~Story() = default;

  // The model: events and their alternatives by id. Its views (events,
  // alternatives) are valid while the story lives where it is.
  [[nodiscard]] const model::StoryModel& model() const { return model_; }
  [[nodiscard]] std::size_t event_count() const { return model_.event_count(); }
  [[nodiscard]] std::size_t aspect_count() const { return model_.aspect_count(); }

  // The names of aspects and values by id, views into the story; value 0 is
  // the aspect's default. An id the story does not hold stops the program.
  [[nodiscard]] std::string_view aspect_name(model::AspectId aspect) const {
    return names_.aspect_name(aspect);
  }
  [[nodiscard]] std::size_t value_count(model::AspectId aspect) const {
    return names_.value_count(aspect);
  }
  [[nodiscard]] std::string_view value_name(model::AspectId aspect, model::ValueId value) const {
    return names_.value_name(aspect, value);
  }
  // The aspect named exactly `name`, or nothing; the first of that name in id
  // order. A name that breaks the name rule is never found.
  [[nodiscard]] std::optional<model::AspectId> find_aspect(std::string_view name) const {
    return names_.find_aspect(name);
  }
  // The value of `aspect` named exactly `name`, or nothing; likewise. An
  // aspect id that the story does not hold stops the program.
  [[nodiscard]] std::optional<model::ValueId> find_value(model::AspectId aspect,
                                                         std::string_view name) const {
    return names_.find_value(aspect, name);
  }
  // The table the names above come from.
  [[nodiscard]] const SymbolTable& names() const { return names_; }

  // The segments of the name of event `id`, outermost first (appended to
  // `out` by the second form). An id the story does not hold stops the program.
  [[nodiscard]] std::vector<std::string_view> event_name(model::EventId id) const {
    return name_tree_.segments(event_node(id));
  }
  void event_name(model::EventId id, std::vector<std::string_view>& out) const {
    name_tree_.segments(event_node(id), out);
  }
  // The node of the last segment of event `id`'s name in name_tree(), for
  // readers that walk many names and share the work of their common parts.
  [[nodiscard]] NameTree::Node event_node(model::EventId id) const {
    if (id >= event_names_.size()) unknown_event(id);
    return event_names_[id].node;
  }
  [[nodiscard]] const NameTree& name_tree() const { return name_tree_; }
  // Asks the processor to fetch what event_node(id) reads; nothing else.
  void prefetch_event(model::EventId id) const {
    if (id < event_names_.size()) __builtin_prefetch(&event_names_[id]);
  }

  // Where event `id` was written: its file and the line of the header that
  // opened it (for an event before its file's first header, the line of its
  // first expression line).
  [[nodiscard]] SourceLocation event_location(model::EventId id) const {
    return sources_.event(id);
  }
  // Where aspect `aspect` was first declared or mentioned (with its default).
  [[nodiscard]] SourceLocation aspect_location(model::AspectId aspect) const {
    return sources_.value(aspect, 0);
  }
  // Where value `value` of `aspect` was first declared or mentioned; for the
  // aspect file, its path as given.
  [[nodiscard]] SourceLocation value_location(model::AspectId aspect, model::ValueId value) const {
    return sources_.value(aspect, value);
  }
  // The number of files read: every definition file, and the aspect file
  // when it could be opened.
  [[nodiscard]] std::size_t file_count() const { return sources_.file_count(); }

 private:
  friend struct StoryDraft;
  [[noreturn]] void unknown_event(model::EventId id) const;

  model::StoryModel model_;
  IndexTable<EventName> event_names_;  // position = event id
  NameTree name_tree_;                 // the segments that event_names_ refer to
  SymbolTable names_;                  // the aspects' and values' names, by id and by name
  SourceMap sources_;                  // where events, aspects and values were written
};

// A story while it loads: the model being built, and the name tables as they
// grow. finish() turns it into the Story that loading returns.
struct StoryDraft {
  model::StoryBuilder model;
  IndexTable<EventName> event_names;  // position = event id
  NameTree name_segments;             // the segments that event_names refer to
  SymbolTableBuilder names;           // the aspects' and values' names, by id and by name
  SourceMap sources;                  // where events, aspects and values were written
  // The default value of an aspect that a condition mentions first: the
  // empty name. A draft of files read apart from their story has
  // SymbolTable::kImageDefault here, so that its merge can tell the default
  // from a value written "" (see file_image.h).
  SymbolTable::Symbol mentioned_default = SymbolTable::kEmptyName;

  // The finished story; the draft is spent.
  [[nodiscard]] Story finish() &&;

  // The segments of the name of event `id`, outermost first.
  [[nodiscard]] std::vector<std::string_view> event_name(model::EventId id) const {
    return name_segments.segments(event_names[id].node);
  }
};

}  // namespace plotweave::loader
