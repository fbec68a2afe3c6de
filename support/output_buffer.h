// Text on its way to an output stream, collected in one large buffer so that
// a report of millions of lines costs a few large writes, not one per line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <tl/expected.hpp>

namespace plotweave::support {

enum class OutputError : std::uint8_t {
  WriteFailed,
};

// "Failed to write the report to standard output".
[[nodiscard]] std::string_view to_string(OutputError error);

// Writes all of `text` to `file`. A stream with a descriptor (standard output
// and standard error) is flushed and then written with write(2): a
// non-blocking descriptor whose reader is slow is waited for (poll) instead of
// being taken for a failed one, and an interrupted write goes on. Other
// streams go through stdio. Fails only on a real write error (a full disk, a
// reader that is gone while SIGPIPE is ignored).
[[nodiscard]] bool write_fully(std::FILE* file, std::string_view text);

class OutputBuffer {
 public:
  static constexpr std::size_t kCapacity = std::size_t{1} << 16;

  // Collects text for `file`, which stays the caller's.
  explicit OutputBuffer(std::FILE* file);
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;
  ~OutputBuffer();

  // Appends `text`; writes the buffer out whenever it is full. After the
  // first failed write nothing more is written, and finish() reports it.
  // Inline for the common case of a short text that fits, since a report
  // appends a few pieces per line.
  void append(std::string_view text) {
    if (text.size() - 1 < kCapacity - used_) {  // not empty, and it fits
      std::memcpy(data_.get() + used_, text.data(), text.size());
      used_ += text.size();
      return;
    }
    append_slowly(text);
  }
  // Writes out what is left and flushes the stream. Fails when any write or
  // the flush failed, so a truncated output is never taken for a whole one.
  [[nodiscard]] tl::expected<void, OutputError> finish();

 private:
  void append_slowly(std::string_view text);
  void write(std::string_view text);

  std::FILE* file_;
  std::unique_ptr<char[]> data_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace plotweave::support
