// Test streams: one whose text can be read back, one that fails like a full disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace plotweave::support::testing {

// A stream whose text can be read back.
class MemoryStream {
 public:
  MemoryStream() : file_(open_memstream(&data_, &size_)) {}
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  ~MemoryStream() {
    std::fclose(file_);
    std::free(data_);  // NOLINT(cppcoreguidelines-no-malloc): open_memstream's buffer
  }

  [[nodiscard]] std::FILE* file() const { return file_; }
  [[nodiscard]] std::string text() {
    std::fflush(file_);
    return {data_, size_};
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

// A stream that takes `accepted` bytes and then refuses every write, like a
// full disk. Unbuffered, each write reaches it as it is made; buffered, stdio
// holds small writes back and the failure shows only when they are flushed.
class FailingStream {
 public:
  enum class Buffering : std::uint8_t { None, Stdio };

  explicit FailingStream(std::size_t accepted = 0, Buffering buffering = Buffering::None)
      : accepted_(accepted) {
    cookie_io_functions_t functions{};
    functions.write = &FailingStream::write;
    file_ = fopencookie(this, "w", functions);
    if (buffering == Buffering::None) std::setvbuf(file_, nullptr, _IONBF, 0);
  }
  FailingStream(const FailingStream&) = delete;
  FailingStream& operator=(const FailingStream&) = delete;
  ~FailingStream() { std::fclose(file_); }

  [[nodiscard]] std::FILE* file() const { return file_; }
  // What was accepted before the writes began to fail.
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  static ssize_t write(void* cookie, const char* data, std::size_t size) {
    auto* self = static_cast<FailingStream*>(cookie);
    const std::size_t room = self->accepted_ - self->text_.size();
    if (room == 0) return -1;
    const std::size_t taken = size < room ? size : room;
    self->text_.append(data, taken);
    return static_cast<ssize_t>(taken);
  }

  std::size_t accepted_;
  std::string text_;
  std::FILE* file_ = nullptr;
};

}  // namespace plotweave::support::testing
