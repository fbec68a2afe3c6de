// Where the events, aspects and values of a story were written: the file (its
// path as load errors print it) and the line, counted from 1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "support/pod_vector.h"
#include "model/story_model.h"

namespace plotweave::loader {

// A place in the story's files. The view lives as long as the story.
struct SourceLocation {
  std::string_view file;
  std::uint32_t line = 0;  // 0: not known (a story built without the loader)
  friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
};

// The places of a story, filled by the loader as it reads: each file's path is
// stored once and places refer to it by number. Events are recorded in id
// order, so the events of one file are a run, and each event's line is kept
// in one byte as the distance from the line of the event before it (an event
// whose distance does not fit, and every 64th, keep their line whole): the
// checker, which never asks, pays about a byte per event. An aspect's place
// is that of its default value, which is created with it.
class SourceMap {
 public:
  using FileId = std::uint32_t;
  // A place as the map keeps it: the file by number.
  struct Place {
    FileId file;
    std::uint32_t line;
  };

  // Stores `path` as a new file and makes it the file of the places recorded
  // from now on.
  FileId enter_file(std::string_view path);
  // The line of the places recorded from now on (beyond 2^32 - 1, that).
  void set_line(std::uint64_t line) {
    line_ = line > 0xFFFFFFFFU ? 0xFFFFFFFFU : static_cast<std::uint32_t>(line);
  }
  // The current file, and a return to one entered before.
  [[nodiscard]] FileId file() const { return file_; }
  void select_file(FileId file) { file_ = file; }
  // Records event `id`, the next, at `line` of the current file.
  void add_event(model::EventId id, std::uint64_t line) { add_event(id, line, file_); }
  // The same in `file`, without reading or changing the current file: the
  // places of values may meanwhile be recorded on another thread.
  void add_event(model::EventId id, std::uint64_t line, FileId file);
  // Records value `value` of `aspect`, the next of that aspect, at the
  // current place.
  void add_value(model::AspectId aspect, model::ValueId value);

  [[nodiscard]] SourceLocation event(model::EventId id) const;
  // The line of every event, in id order, appended to `out`.
  void event_lines(std::vector<std::uint32_t>& out) const;
  [[nodiscard]] SourceLocation value(model::AspectId aspect, model::ValueId value) const;
  // The same place by file number; {0, 0} for one not recorded.
  [[nodiscard]] Place value_place(model::AspectId aspect, model::ValueId value) const;
  // The number of files entered: every definition file read, and the aspect
  // file when it could be opened.
  [[nodiscard]] std::size_t file_count() const { return files_.size(); }

 private:
  // From event `first_event` on, the events are in `file`.
  struct FileRun {
    model::EventId first_event;
    FileId file;
  };
  [[nodiscard]] SourceLocation location(Place place) const;

  std::vector<std::string> files_;
  FileId file_ = 0;
  std::uint32_t line_ = 0;
  static constexpr std::size_t kLineBlock = 64;
  static constexpr std::uint8_t kWholeLine = 0xFF;
  struct WholeLine {
    model::EventId event;
    std::uint32_t line;
  };
  std::vector<FileRun> event_runs_;
  // By event id: the distance to the line of the event before, or kWholeLine;
  // in blocks of fixed size, so that growing leaves no slack to speak of.
  static constexpr std::size_t kStepChunk = std::size_t{1} << 16U;
  std::vector<std::vector<std::uint8_t>> step_chunks_;
  std::size_t event_count_ = 0;
  void push_step(std::uint8_t step);
  [[nodiscard]] std::uint8_t step(model::EventId id) const {
    return step_chunks_[id / kStepChunk][id % kStepChunk];
  }
  support::PodVector<std::uint32_t> block_lines_;  // the line of every 64th event
  support::PodVector<WholeLine> whole_lines_;      // ascending by event
  std::uint32_t last_line_ = 0;
  std::vector<absl::InlinedVector<Place, 2>> value_places_;  // by aspect id, then value id
};

}  // namespace plotweave::loader
