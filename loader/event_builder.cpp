// Building events from the lines of a definition file: the header stack, the
// paragraphs of the event being collected in one flat expression, the guard
// on its expansion, and its ways handed to the model.
#include "loader/event_builder.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "loader/condition_names.h"
#include "syntax/expression_parser.h"

namespace plotweave::loader {

EventBuilder::EventBuilder(StoryDraft& story) : story_(story) {}

void EventBuilder::begin(NameTree::Node base) {
  base_ = base;
  headers_.clear();
  start_event();
  paragraph_lines_ = 0;
  event_start_line_ = 0;
  event_line_ = 0;
}

void EventBuilder::open_header(std::size_t close_count, std::string_view name, std::uint64_t line) {
  headers_.resize(headers_.size() - std::min(close_count, headers_.size()));
  headers_.push_back(story_.name_segments.add(headers_.empty() ? base_ : headers_.back(), name));
  event_start_line_ = line + 1;
  event_line_ = line;
}

tl::expected<void, LineError> EventBuilder::add_expression(std::string_view line,
                                                           std::uint64_t number) {
  if (event_line_ == 0) event_line_ = number;
  if (refused_ || line.size() > kCountedLine) {
    // Counted before anything is resolved: an event of more conditions
    // than any expansion may hold is refused when it is finished, unless
    // an error comes first, so its names need not be resolved at all.
    counted_.clear();
    auto checked = check_condition(line, counted_);
    if (!checked || refused_ || event_leaves_ + counted_.leaves() > syntax::kMaxExpandedLeaves) {
      // Its names are not resolved.
      if (observer_ != nullptr) observe_names(line, story_, *observer_, number);
    }
    if (!checked) {
      return tl::unexpected(LineError{number, ExpressionFailed{std::move(checked.error())}});
    }
    if (refused_ || event_leaves_ + counted_.leaves() > syntax::kMaxExpandedLeaves) {
      refused_ = true;
      ++paragraph_lines_;
      return {};
    }
  }
  const std::size_t mark = event_.node_count();
  auto parsed = observer_ == nullptr
                    ? read_expression(line, story_, event_, Padded{})
                    : read_expression(line, story_, event_, Padded{}, *observer_, number);
  if (!parsed) {
    return tl::unexpected(LineError{number, ExpressionFailed{std::move(parsed.error())}});
  }
  for (const auto& node : event_.nodes().subspan(mark)) {
    if (node.kind == syntax::ExpressionKind::Leaf) ++event_leaves_;
    if (node.kind == syntax::ExpressionKind::Or) lines_have_or_ = true;
  }
  ++paragraph_lines_;
  if (sink_ != nullptr) line_leaves_.push_back(LineLeaves{event_leaves_, number});
  return {};
}

void EventBuilder::start_event() {
  line_leaves_.clear();
  event_.clear();
  event_leaves_ = 0;
  lines_have_or_ = false;
  refused_ = false;
  paragraph_ends_.clear();
}

void EventBuilder::end_paragraph() {
  if (paragraph_lines_ == 0) return;
  // The lines of a refused event left no nodes to join.
  if (paragraph_lines_ >= 2 && !refused_) {
    event_.push_group(syntax::ExpressionKind::And, paragraph_lines_);
  }
  paragraph_lines_ = 0;
  paragraph_ends_.push_back(event_leaves_);
}

tl::expected<void, LineError> EventBuilder::finish_event() {
  const std::uint64_t start_line = event_start_line_;
  const std::size_t paragraphs = paragraph_ends_.size();
  if (paragraphs == 0) return {};
  if (paragraphs >= 2 && !refused_) event_.push_group(syntax::ExpressionKind::Or, paragraphs);

  // The event's ways, in order.
  const auto refuse = [&](LineErrorKind kind) -> tl::expected<void, LineError> {
    if (sink_ == nullptr) return tl::unexpected(LineError{start_line, std::move(kind)});
    sink_->line_error(path_, LineError{start_line, std::move(kind)}, {});
    start_event();
    return {};
  };
  // The exact load creates the event before it looks at its ways, as the
  // story is dropped at the first error anyway; the recovering load creates
  // it only once every way has passed.
  std::optional<model::EventHandle> event;
  if (sink_ == nullptr) event = story_.model.add_event();
  if (refused_) return refuse(TooManyAlternatives{});
  ways_.clear();
  const auto& nodes = event_.nodes();
  if (nodes.size() == 1) {
    // The common event of one condition: its only alternative is that leaf.
    ways_.emplace_back(&nodes[0].leaf, 1);
  } else if (!lines_have_or_) {
    // No line holds a list of values or a "|": every paragraph is one
    // alternative, its leaves in order, as the expansion would give them.
    if (paragraphs > syntax::kMaxAlternatives || event_leaves_ > syntax::kMaxExpandedLeaves) {
      return refuse(TooManyAlternatives{});
    }
    only_alternative_.clear();
    for (const auto& node : nodes) {
      if (node.kind == syntax::ExpressionKind::Leaf) only_alternative_.push_back(node.leaf);
    }
    const std::span<const model::Entry> leaves = only_alternative_;
    std::size_t begin = 0;
    for (const std::size_t end : paragraph_ends_) {
      ways_.push_back(leaves.subspan(begin, end - begin));
      begin = end;
    }
  } else {
    const syntax::ExpansionSize size = syntax::expansion_size(event_);
    if (size.alternatives > syntax::kMaxAlternatives || size.leaves > syntax::kMaxExpandedLeaves) {
      return refuse(TooManyAlternatives{});
    }
    syntax::expand_into(event_, alternatives_);
    for (const std::span<const model::Entry> alternative : alternatives_) {
      ways_.push_back(alternative);
    }
  }
  if (sink_ != nullptr) {
    // The trial model takes the ways first; renewed once it holds as many
    // entries as the story has aspects (and at least 64 Ki), so that renewing
    // costs a constant per entry.
    if (trial_entries_ > std::max<std::size_t>(story_.model.aspect_count(), 65536)) {
      trial_ = model::StoryBuilder{};
      trial_entries_ = 0;
    }
    while (trial_.aspect_count() < story_.model.aspect_count()) trial_.add_aspect();
    model::EventHandle trial = trial_.add_event();
    for (std::size_t i = 0; i < ways_.size(); ++i) {
      trial_entries_ += ways_[i].size();
      if (auto added = trial.add_alternative(ways_[i]); !added) {
        sink_->refused_ways(path_, LineError{start_line, ConflictingConditions{added.error()}},
                            RefusedWays{event_, ways_, i, added.error(), line_leaves_});
        start_event();
        return {};
      }
    }
    event = story_.model.add_event();
  }
  for (const std::span<const model::Entry> way : ways_) {
    if (auto added = event->add_alternative(way); !added) {
      // Only the exact load gets here: the trial took every way.
      return tl::unexpected(LineError{start_line, ConflictingConditions{added.error()}});
    }
  }
  start_event();
  const NameTree::Node name = headers_.empty() ? base_ : headers_.back();
  story_.event_names.insert(event->event(), EventName{name});
  story_.sources.add_event(event->event(), event_line_);
  return {};
}

void EventBuilder::drop_event() {
  start_event();
  paragraph_lines_ = 0;
  line_leaves_.clear();
}

void EventBuilder::finish_recovered() {
  // Only the recovering load gets here; its finish_event never fails.
  end_paragraph();
  static_cast<void>(finish_event());
  line_leaves_.clear();
}

}  // namespace plotweave::loader
