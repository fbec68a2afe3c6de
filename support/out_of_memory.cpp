// The out-of-memory end: a line built in a fixed buffer on the stack, one
// write(2), and _exit.
#include "support/out_of_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "support/display_text.h"

namespace plotweave::support {

namespace {

thread_local const ReadingScope* innermost = nullptr;

// The message, cut short (never split) if the path is too long to show.
class Line {
 public:
  void add(std::string_view text) noexcept {
    if (text.size() > sizeof data_ - 1 - used_) {
      full_ = true;
      return;
    }
    std::memcpy(data_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  [[nodiscard]] bool full() const { return full_; }

  void write_to_standard_error() noexcept {
    data_[used_++] = '\n';
    std::string_view rest(data_, used_);
    while (!rest.empty()) {
      const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
      if (written >= 0) {
        rest.remove_prefix(static_cast<std::size_t>(written));
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd entry{STDERR_FILENO, POLLOUT, 0};
        static_cast<void>(::poll(&entry, 1, -1));
      } else if (errno != EINTR) {
        return;
      }
    }
  }

 private:
  char data_[16384];
  std::size_t used_ = 0;
  bool full_ = false;
};

void on_new_failure() { out_of_memory(); }

std::terminate_handler previous_terminate = nullptr;

[[noreturn]] void on_terminate() {
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      out_of_memory();
    } catch (...) {  // NOLINT(bugprone-empty-catch): any other end is the previous handler's
    }
  }
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

}  // namespace

ReadingScope::ReadingScope(std::string_view path) noexcept : path_(path), outer_(innermost) {
  innermost = this;
}

ReadingScope::~ReadingScope() { innermost = outer_; }

void out_of_memory() noexcept {
  // Threads that run out at once end the run with one line: the first
  // writes it and ends the process; the others wait for that end.
  static std::atomic_flag ending;
  if (ending.test_and_set()) {
    for (;;) ::pause();
  }
  Line line;
  line.add("Out of memory");
  if (const ReadingScope* scope = innermost) {
    Line with_path = line;
    with_path.add(" while reading \"");
    std::size_t pos = 0;
    while (pos < scope->path_.size() && !with_path.full()) {
      with_path.add(next_display_piece(scope->path_, pos));
    }
    with_path.add("\"");
    if (!with_path.full()) line = with_path;
  }
  line.write_to_standard_error();
  ::_exit(1);
}

void allocation_failed() {
  if (const std::new_handler handler = std::get_new_handler()) handler();
  throw std::bad_alloc();
}

void fix_allocator_for_threads() {
#if defined(__GLIBC__)
  // Blocks of this size and more are mapped on their own.
  constexpr int kMmapThreshold = 256 * 1024;
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
#endif
}

void install_out_of_memory_handler() {
  std::set_new_handler(&on_new_failure);
  previous_terminate = std::set_terminate(&on_terminate);
}

}  // namespace plotweave::support
