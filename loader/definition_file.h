// One definition file read into the story: header lines name events, blank
// lines end paragraphs, other lines hold condition expressions (or, before the
// first header of a story that is a single file, aspect declarations).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "loader/file_system.h"
#include "loader/line_reader.h"
#include "loader/error_sink.h"
#include "loader/load_error.h"
#include "loader/story.h"
#include "model/story_model.h"
#include "syntax/expansion.h"
#include "syntax/expression.h"
#include "syntax/header_line.h"

namespace plotweave::loader {

// Reads definition files one after another into one story, reusing its
// buffers, so that reading allocates nothing per line on the common path.
class DefinitionReader {
 public:
  explicit DefinitionReader(StoryDraft& story, std::size_t buffer_size = LineReader::kDefaultBufferSize);

  // Reads `file` to its end. Its events are named by `base` (the node of the
  // file's stem in the story's NameTree, or NameTree::kRoot for a story that
  // is a single file, whose lines before the first header then declare
  // aspects) followed by the open headers. Returns the first error with its
  // line number: the failing line's own, or for a refused event (conflicting
  // alternatives, too large an expansion) the line after its header, 0
  // before the first header. What was added before the error stays in the
  // story, which the caller then drops.
  [[nodiscard]] tl::expected<void, LineError> read(File& file, NameTree::Node base);

  // Reads a piece of the one definition file of a story (see FilePieces)
  // that is not its declaration lines: its lines, numbered from
  // `first_line`, as read() would read them after the file's first header,
  // the header stack empty at its start; the event of its last header is
  // left to finish_piece(), so that the caller can put the checks of the
  // next piece's first line before it, as they come in the whole file.
  [[nodiscard]] tl::expected<void, LineError> read_piece(File& file, std::uint64_t first_line);
  // Finishes the event of the last header of the piece read.
  [[nodiscard]] tl::expected<void, LineError> finish_piece();

  // From now on, reads on after errors, as the recovering load does (see
  // load_story_recovering): each error goes to `sink` with the `path` given to
  // read, and read then always succeeds.
  void recover_into(ErrorSink& sink) { sink_ = &sink; }
  [[nodiscard]] tl::expected<void, LineError> read(File& file, NameTree::Node base,
                                                   std::string_view path) {
    path_ = path;
    return read(file, base);
  }

 private:
  // Reads the lines of `file`, numbered from `first_line`, leaving the event
  // of the last header unfinished; `declarations`: the lines before the
  // first header declare aspects.
  [[nodiscard]] tl::expected<void, LineError> read_lines(File& file, NameTree::Node base,
                                                         bool declarations,
                                                         std::uint64_t first_line);
  // Drops the event being collected and the lines up to the next header.
  void drop_event();
  // Finishes the event before a header that failed (recovering load only).
  void finish_recovered(NameTree::Node base, std::uint64_t start_line);

  // Empties the event being collected, for the next one.
  void start_event();
  void close_paragraph();
  [[nodiscard]] tl::expected<void, LineError> finish_event(NameTree::Node base,
                                                           std::uint64_t start_line);

  StoryDraft& story_;
  // The recovering load's errors, or null for the exact load.
  ErrorSink* sink_ = nullptr;
  std::string_view path_;
  // Whether lines are passed over up to the next header (a dropped event's).
  bool skipping_ = false;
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
  LineBuffer buffer_;  // the line buffer of every file it reads
  syntax::HeaderStack headers_;
  std::vector<NameTree::Node> header_nodes_;  // beside headers_: the node of each open header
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
  // will be refused: its later lines are then only checked, not resolved.
  bool refused_ = false;
  // Lines longer than this are counted (into counted_) before they are read,
  // so that a single line of too many conditions adds nothing to the story.
  static constexpr std::size_t kCountedLine = std::size_t{64} * 1024;
  syntax::LeafCount counted_;
  syntax::Alternatives<model::Entry> alternatives_;
  // The leaves of an event without an Or, in order: its alternatives side by side.
  std::vector<model::Entry> only_alternative_;
};

// Reads one definition file with a reader of its own; see DefinitionReader::read.
[[nodiscard]] tl::expected<void, LineError> read_definition_file(StoryDraft& story, File& file,
                                                                 NameTree::Node base);

}  // namespace plotweave::loader
