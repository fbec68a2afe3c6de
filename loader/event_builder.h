// The events of a definition file built from its classified lines: the one
// stack of open headers, the paragraphs of the event being collected, the
// guard on its expansion, and its ways handed to the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "loader/error_sink.h"
#include "loader/load_error.h"
#include "loader/load_observer.h"
#include "loader/story.h"
#include "model/story_model.h"
#include "syntax/expansion.h"
#include "syntax/expression.h"

namespace plotweave::loader {

// Collects one event at a time into the story, reusing its buffers from
// event to event and file to file.
class EventBuilder {
 public:
  explicit EventBuilder(StoryDraft& story);

  // Every error from now on goes to `sink` with the path last set, and the
  // event it concerns is dropped, as the recovering load does.
  void recover_into(ErrorSink& sink) { sink_ = &sink; }
  // From now on, the names of every expression line go to `observer`.
  void observe_into(LoadObserver& observer) { observer_ = &observer; }
  void set_path(std::string_view path) { path_ = path; }

  // Starts a file or a piece: no header open, no event collected; its events
  // are named by `base` followed by the open headers.
  void begin(NameTree::Node base);

  // The number of open headers.
  [[nodiscard]] std::size_t depth() const { return headers_.size(); }
  // Closes `close_count` open headers and opens the header `name` of line
  // `line`: the event collected from now on is its.
  void open_header(std::size_t close_count, std::string_view name, std::uint64_t line);

  // Adds the expression line numbered `number` to the current paragraph, or
  // fails with its error, the event then as it was. A line longer than
  // kCountedLine, and every line of an event already past the expansion's
  // limit, is counted before anything is resolved: such an event is refused
  // when it is finished and adds no names.
  [[nodiscard]] tl::expected<void, LineError> add_expression(std::string_view line,
                                                             std::uint64_t number);
  // A blank line: the current paragraph, if any, is closed.
  void end_paragraph();
  // Finishes the event collected: one alternative per paragraph when no line
  // holds an Or, otherwise the guarded expansion, each way handed to the
  // model. A refusal is reported at the line after the event's header (0
  // before the first header).
  [[nodiscard]] tl::expected<void, LineError> finish_event();
  // Drops the event collected (recovering load).
  void drop_event();
  // Finishes the event before a header that failed (recovering load only).
  void finish_recovered();

  static constexpr std::size_t kCountedLine = std::size_t{64} * 1024;

 private:
  void start_event();

  StoryDraft& story_;
  ErrorSink* sink_ = nullptr;  // null for the exact load
  LoadObserver* observer_ = nullptr;
  std::string_view path_;
  // The node of each open header, outermost first, below base_.
  std::vector<NameTree::Node> headers_;
  NameTree::Node base_ = NameTree::kRoot;
  // In the recovering load: the ways of an event are tried on a model of
  // their own before any reaches the story's, so that a refused event leaves
  // no trace; it holds one event's ways at a time and is renewed now and then.
  model::StoryBuilder trial_;
  std::size_t trial_entries_ = 0;
  // In the recovering load: the leaves of the event at the end of each
  // expression line, and that line's number, to name a way's lines.
  std::vector<LineLeaves> line_leaves_;
  // The ways of the event being finished, in order.
  std::vector<std::span<const model::Entry>> ways_;
  // The line of the event being collected: its header's, or before the
  // file's first header its first expression line's (0 until then).
  std::uint64_t event_line_ = 0;
  // The line after the header of the event being collected (0 before the
  // first header): where a refusal of the event is reported.
  std::uint64_t event_start_line_ = 0;
  // The event being collected, in postorder: its closed paragraphs, then the
  // lines of the current one.
  syntax::Expression<model::Entry> event_;
  std::size_t paragraph_lines_ = 0;  // expression lines of the current paragraph
  // The leaves of the event at the end of each of its closed paragraphs.
  std::vector<std::size_t> paragraph_ends_;
  // The leaves of the event so far.
  std::uint64_t event_leaves_ = 0;
  // Whether a line of the event holds an Or (a list of values or a "|"):
  // without one, each paragraph is one alternative and no expansion is needed.
  bool lines_have_or_ = false;
  // Whether the event holds more than syntax::kMaxExpandedLeaves leaves and
  // will be refused: its later lines are then only counted, not resolved.
  bool refused_ = false;
  syntax::LeafCount counted_;
  syntax::Alternatives<model::Entry> alternatives_;
  // The leaves of an event without an Or, in order: its alternatives side by side.
  std::vector<model::Entry> only_alternative_;
};

}  // namespace plotweave::loader
