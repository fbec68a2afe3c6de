// The progress line, and its erasing from a signal handler.
#include "findings/progress.h"

#include <unistd.h>

#include <atomic>
#include <string>

namespace plotweave::findings {
namespace {

constexpr std::string_view kErase = "\r\x1b[K";

// The descriptor a progress line is shown on, or -1: what a signal handler
// needs to erase it.
std::atomic<int> shown_on{-1};

}  // namespace

ProgressLine::ProgressLine(std::FILE* err, bool enabled, std::chrono::milliseconds delay)
    : err_(err), enabled_(enabled), delay_(delay), start_(Clock::now()), last_(start_) {}

bool ProgressLine::due() {
  if (!enabled_) return false;
  const auto now = Clock::now();
  if (now - start_ < delay_ || (shown_ && now - last_ < std::chrono::milliseconds(100))) {
    return false;
  }
  last_ = now;
  return true;
}

double ProgressLine::seconds() const {
  return std::chrono::duration<double>(Clock::now() - start_).count();
}

void ProgressLine::show(std::string_view text) {
  std::string line(kErase);
  line += text;
  // Known before it is drawn: a signal that comes as the line appears erases it.
  shown_on.store(::fileno(err_));
  shown_ = true;
  std::fwrite(line.data(), 1, line.size(), err_);
  std::fflush(err_);
}

void ProgressLine::erase() {
  if (!shown_) return;
  shown_on.store(-1);
  std::fwrite(kErase.data(), 1, kErase.size(), err_);
  std::fflush(err_);
  shown_ = false;
}

void erase_progress_line_from_signal() noexcept {
  const int fd = shown_on.exchange(-1);
  if (fd >= 0) static_cast<void>(::write(fd, kErase.data(), kErase.size()));
}

}  // namespace plotweave::findings
