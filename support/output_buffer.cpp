// The output buffer: large writes straight to the descriptor, and the one
// failure it reports.
#include "support/output_buffer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plotweave::support {

std::string_view to_string(OutputError error) {
  switch (error) {
    case OutputError::WriteFailed:
      return "Failed to write the report to standard output";
  }
  return {};
}

namespace {

// Waits until `fd` can take more bytes; false when waiting itself fails.
bool wait_for_room(int fd) {
  pollfd entry{fd, POLLOUT, 0};
  for (;;) {
    if (::poll(&entry, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

bool write_descriptor(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written >= 0) {
      text.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for_room(fd)) continue;
    return false;
  }
  return true;
}

}  // namespace

bool write_fully(std::FILE* file, std::string_view text) {
  const int fd = ::fileno(file);
  if (fd < 0) return std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // What stdio holds goes first, so that the order of the text stays.
  if (std::fflush(file) != 0) return false;
  return write_descriptor(fd, text);
}

OutputBuffer::OutputBuffer(std::FILE* file)
    : file_(file), data_(std::make_unique_for_overwrite<char[]>(kCapacity)) {}

// Text that was never finished is dropped: only finish() can say whether it
// arrived, so writing it here would hide a failure.
OutputBuffer::~OutputBuffer() = default;

void OutputBuffer::append_slowly(std::string_view text) {
  if (text.empty()) return;
  if (text.size() > kCapacity - used_) {
    write({data_.get(), used_});
    used_ = 0;
    // A text larger than the whole buffer goes out directly.
    if (text.size() >= kCapacity) {
      write(text);
      return;
    }
  }
  std::memcpy(data_.get() + used_, text.data(), text.size());
  used_ += text.size();
}

void OutputBuffer::write(std::string_view text) {
  if (failed_ || text.empty()) return;
  if (!write_fully(file_, text)) failed_ = true;
}

tl::expected<void, OutputError> OutputBuffer::finish() {
  write({data_.get(), used_});
  used_ = 0;
  // stdio keeps its own buffer; only the flush shows whether that part arrived.
  if (std::fflush(file_) != 0 || std::ferror(file_) != 0) failed_ = true;
  if (failed_) return tl::make_unexpected(OutputError::WriteFailed);
  return {};
}

}  // namespace plotweave::support
