// Reading definition files: classifying lines, collecting each event's
// paragraphs in one flat expression, and handing its alternatives to the model.
#include "loader/definition_file.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "loader/aspect_file.h"
#include "loader/condition_names.h"
#include "syntax/expression_parser.h"
#include "syntax/white_space.h"

namespace plotweave::loader {

DefinitionReader::DefinitionReader(StoryDraft& story, std::size_t buffer_size)
    : story_(story), buffer_(buffer_size) {}

void DefinitionReader::start_event() {
  line_leaves_.clear();
  event_.clear();
  event_leaves_ = 0;
  lines_have_or_ = false;
  refused_ = false;
  paragraph_ends_.clear();
}

void DefinitionReader::close_paragraph() {
  if (paragraph_lines_ == 0) return;
  // The lines of a refused event left no nodes to join.
  if (paragraph_lines_ >= 2 && !refused_) {
    event_.push_group(syntax::ExpressionKind::And, paragraph_lines_);
  }
  paragraph_lines_ = 0;
  paragraph_ends_.push_back(event_leaves_);
}

tl::expected<void, LineError> DefinitionReader::finish_event(NameTree::Node base,
                                                             std::uint64_t start_line) {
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
  const NameTree::Node name = header_nodes_.empty() ? base : header_nodes_.back();
  story_.event_names.insert(event->event(), EventName{name});
  story_.sources.add_event(event->event(), event_line_);
  return {};
}

void DefinitionReader::drop_event() {
  start_event();
  paragraph_lines_ = 0;
  line_leaves_.clear();
  skipping_ = true;
}

tl::expected<void, LineError> DefinitionReader::read(File& file, NameTree::Node base) {
  // Lines before the first header declare aspects only in a story that is a
  // single file: there the name has no segment from the walk.
  if (auto read = read_lines(file, base, base == NameTree::kRoot, 1); !read) return read;
  close_paragraph();
  return finish_event(base, event_start_line_);
}

tl::expected<void, LineError> DefinitionReader::read_piece(File& file, std::uint64_t first_line) {
  return read_lines(file, NameTree::kRoot, false, first_line);
}

tl::expected<void, LineError> DefinitionReader::finish_piece() {
  close_paragraph();
  return finish_event(NameTree::kRoot, event_start_line_);
}

tl::expected<void, LineError> DefinitionReader::read_lines(File& file, NameTree::Node base,
                                                           bool declarations,
                                                           std::uint64_t first_line) {
  headers_.clear();
  header_nodes_.clear();
  start_event();
  paragraph_lines_ = 0;
  line_leaves_.clear();
  skipping_ = false;
  event_start_line_ = 0;
  event_line_ = 0;
  // An error of line `n`: the exact load ends with it, the recovering load
  // records it and drops the event.
  const auto fail = [&](LineError error,
                        std::string_view line) -> std::optional<tl::expected<void, LineError>> {
    if (sink_ == nullptr) return tl::unexpected(std::move(error));
    sink_->line_error(path_, std::move(error), line);
    drop_event();
    return std::nullopt;
  };

  LineReader lines(file, buffer_);
  for (;;) {
    const auto next = lines.next();
    const std::uint64_t n = lines.line_number() + (first_line - 1);
    if (!next) {
      if (auto failed = fail(LineError{n, InputError{}}, {})) return *failed;
      // The rest of the file is dropped with the event.
      return {};
    }
    if (!*next) break;
    const std::string_view line = **next;

    if (syntax::trim(line).empty()) {
      close_paragraph();
      continue;
    }
    if (line.front() == '#') {
      syntax::HeaderLine header = syntax::parse_header_line(line, headers_);
      if (std::holds_alternative<syntax::HeaderError>(header)) {
        if (sink_ == nullptr) {
          return tl::unexpected(LineError{n, SubheaderWithoutMatchingHeader{}});
        }
        // The header ends the event before it, which is finished as usual;
        // the header itself is dropped with the lines below it.
        sink_->line_error(path_, LineError{n, SubheaderWithoutMatchingHeader{}}, line);
        finish_recovered(base, event_start_line_);
        skipping_ = true;
        declarations = false;
        continue;
      }
      if (auto* change = std::get_if<syntax::HeaderChange>(&header)) {
        // The name is the rest of the line after the number signs, trimmed.
        bool bad_name = false;
        if (const auto bad = find_invalid_character(change->name)) {
          if (sink_ == nullptr) {
            return tl::unexpected(LineError{n, InvalidEventNameCharacter{*bad}});
          }
          sink_->line_error(path_, LineError{n, InvalidEventNameCharacter{*bad}}, line);
          // Kept on the header stack, so that the headers below it nest as
          // written; the event it opens is dropped.
          bad_name = true;
          finish_recovered(base, event_start_line_);
        } else {
          close_paragraph();
          skipping_ = false;
          // The event so far is named by the headers as they were before this one.
          if (auto finished = finish_event(base, event_start_line_); !finished) {
            return tl::unexpected(std::move(finished.error()));
          }
        }
        const std::size_t kept =
            header_nodes_.size() - std::min(change->close_count, header_nodes_.size());
        header_nodes_.resize(kept);
        header_nodes_.push_back(
            story_.name_segments.add(kept == 0 ? base : header_nodes_.back(), change->name));
        syntax::apply(std::move(*change));
        event_start_line_ = n + 1;
        event_line_ = n;
        declarations = false;
        skipping_ = bad_name;
        continue;
      }
    }
    if (skipping_) continue;
    story_.sources.set_line(n);
    if (declarations) {
      if (auto declared = declare_aspect(story_, line); !declared) {
        if (sink_ == nullptr) {
          return tl::unexpected(LineError{n, AspectDeclaration{std::move(declared.error())}});
        }
        // The line is dropped.
        sink_->line_error(path_, LineError{n, AspectDeclaration{std::move(declared.error())}},
                          line);
      }
      continue;
    }
    if (event_line_ == 0) event_line_ = n;
    if (refused_ || line.size() > kCountedLine) {
      // Counted before anything is resolved: an event of more conditions
      // than any expansion may hold is refused when it is finished, unless
      // an error comes first, so its names need not be resolved at all.
      counted_.clear();
      if (auto checked = check_condition(line, counted_); !checked) {
        if (auto failed = fail(LineError{n, ExpressionFailed{std::move(checked.error())}}, line)) {
          return *failed;
        }
        continue;
      }
      if (refused_ || event_leaves_ + counted_.leaves() > syntax::kMaxExpandedLeaves) {
        refused_ = true;
        ++paragraph_lines_;
        continue;
      }
    }
    const std::size_t mark = event_.node_count();
    if (auto parsed = read_expression(line, story_, event_, Padded{}); !parsed) {
      if (auto failed = fail(LineError{n, ExpressionFailed{std::move(parsed.error())}}, line)) {
        return *failed;
      }
      continue;
    }
    for (const auto& node : event_.nodes().subspan(mark)) {
      if (node.kind == syntax::ExpressionKind::Leaf) ++event_leaves_;
      if (node.kind == syntax::ExpressionKind::Or) lines_have_or_ = true;
    }
    ++paragraph_lines_;
    if (sink_ != nullptr) line_leaves_.push_back(LineLeaves{event_leaves_, n});
  }
  return {};
}

void DefinitionReader::finish_recovered(NameTree::Node base, std::uint64_t start_line) {
  // Only the recovering load gets here; its finish_event never fails.
  skipping_ = false;
  close_paragraph();
  static_cast<void>(finish_event(base, start_line));
  line_leaves_.clear();
}

tl::expected<void, LineError> read_definition_file(StoryDraft& story, File& file, NameTree::Node base) {
  DefinitionReader reader(story);
  return reader.read(file, base);
}

}  // namespace plotweave::loader
