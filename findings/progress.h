// The one status line that long work draws on a terminal, redrawn in place
// and erased when the work ends; never drawn into a pipe or a file. A handler
// of SIGINT or SIGTERM in the program's main erases it before the process
// ends, so that an interrupted run leaves the terminal as it found it.
#pragma once

#include <chrono>
#include <cstdio>
#include <string_view>

namespace plotweave::findings {

class ProgressLine {
 public:
  // Draws on `err` only when `enabled` (the stream is a terminal), and only
  // once the work has run for `delay`.
  ProgressLine(std::FILE* err, bool enabled,
               std::chrono::milliseconds delay = std::chrono::seconds(1));
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { erase(); }

  // Whether a new line is due: drawing is enabled, the delay has passed, and
  // a tenth of a second since the last one.
  [[nodiscard]] bool due();
  // The seconds since the work began.
  [[nodiscard]] double seconds() const;
  // Replaces the line with `text`.
  void show(std::string_view text);
  // Erases the line, if one is shown.
  void erase();

 private:
  using Clock = std::chrono::steady_clock;
  std::FILE* err_;
  bool enabled_;
  std::chrono::milliseconds delay_;
  Clock::time_point start_;
  Clock::time_point last_;
  bool shown_ = false;
};

// Erases the progress line that is shown, if any; safe in a signal handler
// (one write(2), nothing allocated or locked).
void erase_progress_line_from_signal() noexcept;

}  // namespace plotweave::findings
