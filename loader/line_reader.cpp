// The line reader: one memchr per line over a large buffer, refilled in place;
// only a line longer than the buffer makes it grow.
#include "loader/line_reader.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "loader/utf8.h"

namespace plotweave::loader {

LineReader::LineReader(File& file, std::size_t buffer_size)
    : file_(file),
      buffer_(std::make_unique<char[]>(std::max<std::size_t>(buffer_size, 1))),
      capacity_(std::max<std::size_t>(buffer_size, 1)) {}

tl::expected<std::optional<std::string_view>, LineFailure> LineReader::next() {
  if (failure_) return tl::unexpected(*failure_);
  if (finished_) return std::nullopt;
  std::size_t line_end = 0;
  for (;;) {
    const void* feed = std::memchr(buffer_.get() + scan_, '\n', end_ - scan_);
    if (feed != nullptr) {
      line_end = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer_.get());
      scan_ = line_end + 1;
      break;
    }
    scan_ = end_;
    if (end_of_file_) {
      if (begin_ == end_) {
        finished_ = true;
        return std::nullopt;
      }
      line_end = end_;
      break;
    }
    // The line continues beyond the bytes read: keep its beginning at the
    // front of the buffer, grow the buffer if the line fills it, read more.
    if (begin_ > 0) {
      std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      scan_ -= begin_;
      begin_ = 0;
    }
    if (end_ == capacity_) {
      const std::size_t grown = capacity_ * 2;
      auto bigger = std::make_unique<char[]>(grown);
      std::memcpy(bigger.get(), buffer_.get(), end_);
      buffer_ = std::move(bigger);
      capacity_ = grown;
    }
    const auto read = file_.read(std::span<char>(buffer_.get() + end_, capacity_ - end_));
    if (!read) {
      ++line_number_;
      failure_ = LineFailure::ReadFailed;
      return tl::unexpected(*failure_);
    }
    if (*read == 0) {
      end_of_file_ = true;
    } else {
      end_ += *read;
    }
  }
  ++line_number_;
  std::string_view line(buffer_.get() + begin_, line_end - begin_);
  // Only a carriage return right before the line feed belongs to the line end.
  if (line_end < end_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  begin_ = std::min(line_end + 1, end_);
  if (!is_valid_utf8(line)) {
    failure_ = LineFailure::InvalidUtf8;
    return tl::unexpected(*failure_);
  }
  return line;
}

}  // namespace plotweave::loader
