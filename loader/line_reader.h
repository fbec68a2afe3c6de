// Lines of a file, read through one buffer: each line without its line feed
// (and without a carriage return directly before it), validated as UTF-8,
// numbered from 1. A line longer than the buffer grows the buffer, so memory
// follows the longest line, not the file. The same lines of a file read
// whole (FileText), in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>

#include "loader/file_system.h"

namespace plotweave::loader {

enum class LineFailure : std::uint8_t {
  ReadFailed,   // the file could not be read
  InvalidUtf8,  // the line's bytes are not well-formed UTF-8
};

// The storage of a LineReader, which a caller reading many files one after
// another can keep, so that every file does not allocate a buffer anew.
class LineBuffer {
 public:
  // The bytes after the end of every line that can be read as well: the
  // text that follows it, or zeros. Lets a reader load whole words near the
  // end of a line without checking for the end of the buffer.
  static constexpr std::size_t kPadding = 64;

  explicit LineBuffer(std::size_t capacity);
  [[nodiscard]] char* data() { return data_.get(); }
  [[nodiscard]] const char* data() const { return data_.get(); }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }
  // Doubles the capacity, keeping the bytes. A large buffer grows in place
  // or has its pages moved, never copied beside itself.
  void grow();
  // Gives back what lies beyond `capacity` (at least 1) bytes, keeping those.
  void shrink(std::size_t capacity);

 private:
  struct Free {
    void operator()(char* bytes) const;
  };
  std::unique_ptr<char, Free> data_;  // capacity_ + kPadding bytes
  std::size_t capacity_;
};

class FileText;

class LineReader {
 public:
  static constexpr std::size_t kDefaultBufferSize = std::size_t{64} * 1024;

  // Reads `file` (which must outlive the reader) through a buffer of
  // `buffer_size` bytes (at least 1).
  explicit LineReader(File& file, std::size_t buffer_size = kDefaultBufferSize);
  // Reads `file` through `buffer`, which must outlive the reader; its
  // contents are overwritten.
  LineReader(File& file, LineBuffer& buffer);
  // Reads the lines of `text` (which must outlive the reader) in place: the
  // lines are views into it, and a text that is not complete fails where
  // the file's read failed.
  explicit LineReader(const FileText& text);

  // The next line, valid until the next call, or nothing after the last one
  // (a final line feed does not start an empty line). A line that cannot be
  // read or is not UTF-8 fails; line_number() then names it, and every later
  // call fails the same way. LineBuffer::kPadding bytes after the line's end
  // can be read.
  [[nodiscard]] tl::expected<std::optional<std::string_view>, LineFailure> next();

  // The number of the line last returned or failed; 0 before the first.
  [[nodiscard]] std::uint64_t line_number() const { return line_number_; }

 private:
  File* file_ = nullptr;           // null for a text read whole
  std::optional<LineBuffer> own_;  // the buffer, unless the caller lent one
  LineBuffer* buffer_ = nullptr;   // null for a text read whole
  const char* bytes_ = nullptr;    // the buffer's bytes, or the text's
  bool read_fails_ = false;        // the text read whole ends where a read failed
  std::size_t begin_ = 0;          // start of the unread text
  std::size_t scan_ = 0;           // from here on, no line feed has been looked for yet
  std::size_t end_ = 0;            // end of the bytes read
  std::size_t ascii_ = 0;          // the bytes from begin_ up to here are all ASCII
  std::uint64_t line_number_ = 0;
  bool end_of_file_ = false;
  bool finished_ = false;
  std::optional<LineFailure> failure_;
};

}  // namespace plotweave::loader
