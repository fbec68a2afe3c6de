// A file read whole: the one way the loader, and the tools beside it, take a
// file's bytes in one piece. One open, reads to the end; the bytes are kept
// with LineBuffer::kPadding zero bytes after them, so that the lines of the
// text can be read as a LineReader's are, in place.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <tl/expected.hpp>

#include "loader/file_system.h"
#include "loader/line_reader.h"

namespace plotweave::loader {

class FileText {
 public:
  // The bytes read, and whether they are all of the file (false: a read
  // failed after them).
  [[nodiscard]] std::string_view bytes() const { return {buffer_.data(), size_}; }
  [[nodiscard]] bool complete() const { return complete_; }

  // The text of `bytes`, as if a file held them; complete.
  [[nodiscard]] static std::shared_ptr<const FileText> of(std::string_view bytes);

 private:
  friend tl::expected<std::shared_ptr<const FileText>, OpenFailure> read_file_text(
      const FileSystem& file_system, std::string_view path);
  explicit FileText(std::size_t capacity) : buffer_(capacity) {}
  // Zeros after the bytes, up to the padding's end.
  void pad();

  LineBuffer buffer_;
  std::size_t size_ = 0;
  bool complete_ = true;
};

// Opens the file at `path` once and reads it to its end. Fails only when it
// cannot be opened; a read that fails part-way gives the bytes before it,
// with complete() false.
[[nodiscard]] tl::expected<std::shared_ptr<const FileText>, OpenFailure> read_file_text(
    const FileSystem& file_system, std::string_view path);

}  // namespace plotweave::loader
