// One definition file read into the story: header lines name events, blank
// lines end paragraphs, other lines hold condition expressions (or, before the
// first header of a story that is a single file, aspect declarations).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "loader/error_sink.h"
#include "loader/event_builder.h"
#include "loader/file_system.h"
#include "loader/line_reader.h"
#include "loader/load_error.h"
#include "loader/load_observer.h"
#include "loader/story.h"

namespace plotweave::loader {

// Reads definition files one after another into one story: each line is
// classified and handed to the event builder, which keeps its buffers from
// file to file, so that reading allocates nothing per line on the common path.
class DefinitionReader {
 public:
  explicit DefinitionReader(StoryDraft& story,
                            std::size_t buffer_size = LineReader::kDefaultBufferSize);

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
  void recover_into(ErrorSink& sink) {
    sink_ = &sink;
    events_.recover_into(sink);
  }
  [[nodiscard]] tl::expected<void, LineError> read(File& file, NameTree::Node base,
                                                   std::string_view path) {
    path_ = path;
    events_.set_path(path);
    return read(file, base);
  }

  // From now on, hands what it reads to `observer` (see load_observer.h).
  void observe_into(LoadObserver& observer) {
    observer_ = &observer;
    events_.observe_into(observer);
  }
  // Reads the file at `path` as read() does, the file read whole first and
  // handed to the observer with its lines, headers, events, names and
  // comments. Fails as read() does, or with nothing to read when the file
  // cannot be opened (FailedToOpen).
  struct FailedToOpen {};
  [[nodiscard]] tl::expected<void, std::variant<LineError, FailedToOpen>> read_observed(
      const FileSystem& file_system, std::string_view path, NameTree::Node base, FileRole role);

 private:
  // The kind of each line: blank (white space only), a header (its first
  // byte a number sign), an aspect declaration (before the first header of a
  // story that is a single file) or an expression line.
  [[nodiscard]] static LineKind classify(std::string_view line, bool declarations);

  // Reads the lines of `file`, numbered from `first_line`, leaving the event
  // of the last header unfinished; `declarations`: the lines before the
  // first header declare aspects.
  [[nodiscard]] tl::expected<void, LineError> read_lines(LineReader& lines, NameTree::Node base,
                                                         bool declarations,
                                                         std::uint64_t first_line);

  // What the observer is told of the event being read, over all its lines
  // (those the recovering load passes over after an error too).
  struct ObservedEventState {
    std::uint64_t header_line = 0;
    std::uint64_t first_line = 0;  // 0: no expression line yet
    std::uint64_t last_line = 0;
    std::size_t paragraphs = 0;
    bool in_paragraph = false;
  };
  void observe_line(std::uint64_t number, std::string_view line, LineKind kind);
  // The event read so far is finished: reported if it has lines, with the
  // story's id if the story took it (an event added since `events_before`).
  void observe_event_end(std::size_t events_before);
  // The header of line `number`, at `depth` among the open headers once read;
  // the event before it is finished first.
  void observe_header(std::uint64_t number, std::string_view line, std::size_t events_before,
                      std::size_t depth, bool refused);

  StoryDraft& story_;
  // The recovering load's errors, or null for the exact load.
  ErrorSink* sink_ = nullptr;
  std::string_view path_;
  // Whether lines are passed over up to the next header (a dropped event's).
  bool skipping_ = false;
  LineBuffer buffer_;  // the line buffer of every file it reads
  EventBuilder events_;
  // Null unless observed; then the text of the file being read, the
  // segments of its events' names (the walk's, then the open headers'),
  // and the event being read.
  LoadObserver* observer_ = nullptr;
  const FileText* text_ = nullptr;
  std::size_t walk_segments_ = 0;
  std::vector<std::string> walk_names_;  // the walk's segments, owned
  std::vector<std::string_view> observed_name_;
  ObservedEventState observed_;
};

// Reads one definition file with a reader of its own; see DefinitionReader::read.
[[nodiscard]] tl::expected<void, LineError> read_definition_file(StoryDraft& story, File& file,
                                                                 NameTree::Node base);

}  // namespace plotweave::loader
