// The places of a story's events, aspects and values.
#include "loader/source_map.h"

#include <algorithm>

#include "support/stored_id.h"

namespace plotweave::loader {

// Packs the lines of events into one-byte distances while a story loads, and unpacks them by id
// afterwards. Events and values must arrive in id order, since positions in the tables stand for
// ids; others are dropped. add_event() writes the distances, the whole lines and the file runs
// that event() searches backwards and event_lines() replays forwards. Values instead take the
// current file and line.
SourceMap::FileId SourceMap::enter_file(std::string_view path) {
  file_ = support::to_stored(files_.size(), "files");
  files_.emplace_back(path);
  return file_;
}

void SourceMap::add_event(model::EventId id, std::uint64_t line, FileId file) {
  if (id != event_count_) return;  // an event recorded out of turn has no place
  // Going back to an earlier file opens another run. The first run starts at event 0, so every
  // recorded id has one.
  if (event_runs_.empty() || event_runs_.back().file != file) {
    event_runs_.push_back(FileRun{id, file});
  }
  const auto narrow = line > 0xFFFFFFFFU ? 0xFFFFFFFFU : static_cast<std::uint32_t>(line);
  if (id % kLineBlock == 0) {
    block_lines_.push_back(narrow);
    // A placeholder that keeps positions equal to ids; readers test for a block start before they
    // read a step.
    push_step(0);
  } else if (narrow >= last_line_ && narrow - last_line_ < kWholeLine) {
    push_step(static_cast<std::uint8_t>(narrow - last_line_));
  } else {
    whole_lines_.push_back(WholeLine{id, narrow});
    push_step(kWholeLine);
  }
  // The clamped line, because readers add the next distance to that.
  last_line_ = narrow;
}

void SourceMap::add_value(model::AspectId aspect, model::ValueId value) {
  if (aspect > value_places_.size()) return;  // an aspect made without the loader
  if (aspect == value_places_.size()) value_places_.emplace_back();
  auto& places = value_places_[aspect];
  if (value != places.size()) return;
  places.push_back(Place{file_, line_});
}

void SourceMap::push_step(std::uint8_t step) {
  // The first block grows as events come, so that the map of a few events
  // (a file's image, which the language server keeps for each file) stays
  // small; every later one is made whole at once.
  if (event_count_ % kStepChunk == 0) {
    step_chunks_.emplace_back();
    if (event_count_ > 0) step_chunks_.back().reserve(kStepChunk);
  }
  step_chunks_.back().push_back(step);
  ++event_count_;
}

SourceLocation SourceMap::location(Place place) const {
  if (place.file >= files_.size()) return {};
  return SourceLocation{files_[place.file], place.line};
}

SourceLocation SourceMap::event(model::EventId id) const {
  if (id >= event_count_) return {};
  // Back to the nearest event whose line is kept whole, adding the distances.
  std::uint32_t line = 0;
  for (model::EventId at = id;; --at) {
    if (at % kLineBlock == 0) {
      line += block_lines_[at / kLineBlock];
      break;
    }
    if (step(at) == kWholeLine) {
      const auto whole = std::lower_bound(
          whole_lines_.begin(), whole_lines_.end(), at,
          [](const WholeLine& w, model::EventId event) { return w.event < event; });
      line += whole->line;
      break;
    }
    line += step(at);
  }
  // The last run that starts at or before `id`.
  const auto run = std::upper_bound(
      event_runs_.begin(), event_runs_.end(), id,
      [](model::EventId event, const FileRun& r) { return event < r.first_event; });
  return location(Place{std::prev(run)->file, line});
}

void SourceMap::event_lines(std::vector<std::uint32_t>& out) const {
  out.reserve(out.size() + event_count_);
  std::size_t whole = 0;
  std::uint32_t line = 0;
  for (model::EventId id = 0; id < event_count_; ++id) {
    if (id % kLineBlock == 0) {
      line = block_lines_[id / kLineBlock];
    } else if (step(id) == kWholeLine) {
      // Whole lines were appended in id order, so a cursor replaces the search; block starts do
      // not advance it.
      line = whole_lines_[whole++].line;
    } else {
      line += step(id);
    }
    out.push_back(line);
  }
}

SourceMap::Place SourceMap::value_place(model::AspectId aspect, model::ValueId value) const {
  if (aspect >= value_places_.size() || value >= value_places_[aspect].size()) return {0, 0};
  return value_places_[aspect][value];
}

SourceLocation SourceMap::value(model::AspectId aspect, model::ValueId value) const {
  if (aspect >= value_places_.size() || value >= value_places_[aspect].size()) return {};
  return location(value_places_[aspect][value]);
}

}  // namespace plotweave::loader
