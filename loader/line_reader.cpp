// The line reader: one search for the line feed per line over a large buffer,
// refilled in place; only a line longer than the buffer makes it grow. Runs
// of ASCII are found as the bytes arrive, so that only lines that hold other
// bytes are checked as UTF-8 one by one.
#include "loader/line_reader.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <span>

#include "loader/file_text.h"
#include "support/out_of_memory.h"
#include "support/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plotweave::loader {

namespace {

// The position of the first byte of [from, to) that is not ASCII, or `to`.
std::size_t first_non_ascii(const char* bytes, std::size_t from, std::size_t to) {
  std::size_t pos = from;
#if defined(__SSE2__)
  for (; pos + 16 <= to; pos += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(chunk));
    if (high != 0) return pos + static_cast<std::size_t>(std::countr_zero(high));
  }
#endif
  while (pos < to && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
  return pos;
}

// The position of the first line feed in [from, to), or `to`. The bytes up to
// to + 15 can be read (the buffer's padding), which spares a call for the
// short lines that most are.
std::size_t find_line_feed(const char* bytes, std::size_t from, std::size_t to) {
#if defined(__SSE2__)
  const __m128i feed = _mm_set1_epi8('\n');
  for (std::size_t pos = from; pos < to; pos += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pos));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, feed)));
    if (found != 0) return std::min(to, pos + static_cast<std::size_t>(std::countr_zero(found)));
  }
  return to;
#else
  const void* found = std::memchr(bytes + from, '\n', to - from);
  return found == nullptr ? to : static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
#endif
}

}  // namespace

void LineBuffer::Free::operator()(char* bytes) const { std::free(bytes); }

LineBuffer::LineBuffer(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
  data_.reset(static_cast<char*>(std::malloc(capacity_ + kPadding)));
  if (data_ == nullptr) support::allocation_failed();
}

void LineBuffer::grow() {
  const std::size_t grown = capacity_ * 2;
  char* bigger = static_cast<char*>(std::realloc(data_.get(), grown + kPadding));
  if (bigger == nullptr) support::allocation_failed();
  static_cast<void>(data_.release());
  data_.reset(bigger);
  capacity_ = grown;
}

void LineBuffer::shrink(std::size_t capacity) {
  capacity = std::max<std::size_t>(capacity, 1);
  if (capacity >= capacity_) return;
  // Shrinking in place cannot fail; should it move, the bytes move with it.
  char* smaller = static_cast<char*>(std::realloc(data_.get(), capacity + kPadding));
  if (smaller == nullptr) return;
  static_cast<void>(data_.release());
  data_.reset(smaller);
  capacity_ = capacity;
}

// Nothing is read from the buffer before the first fill, which zeroes the
// padding after the bytes read.
LineReader::LineReader(File& file, std::size_t buffer_size)
    : file_(&file), own_(std::in_place, buffer_size), buffer_(&*own_), bytes_(buffer_->data()) {}

LineReader::LineReader(File& file, LineBuffer& buffer)
    : file_(&file), buffer_(&buffer), bytes_(buffer.data()) {}

LineReader::LineReader(const FileText& text)
    : bytes_(text.bytes().data()), read_fails_(!text.complete()) {
  end_ = text.bytes().size();
  ascii_ = first_non_ascii(bytes_, 0, end_);
  end_of_file_ = text.complete();
}

tl::expected<std::optional<std::string_view>, LineFailure> LineReader::next() {
  if (failure_) return tl::unexpected(*failure_);
  if (finished_) return std::nullopt;
  std::size_t line_end = 0;
  for (;;) {
    const std::size_t feed = find_line_feed(bytes_, scan_, end_);
    if (feed < end_) {
      line_end = feed;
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
    if (read_fails_) {
      // A text read whole ends where the file's read failed.
      ++line_number_;
      failure_ = LineFailure::ReadFailed;
      return tl::unexpected(*failure_);
    }
    // The line continues beyond the bytes read: keep its beginning at the
    // front of the buffer, grow the buffer if the line fills it, read more.
    if (begin_ > 0) {
      std::memmove(buffer_->data(), buffer_->data() + begin_, end_ - begin_);
      end_ -= begin_;
      scan_ -= begin_;
      ascii_ -= begin_;
      begin_ = 0;
    }
    if (end_ == buffer_->capacity()) {
      buffer_->grow();
      bytes_ = buffer_->data();
    }
    const auto read =
        file_->read(std::span<char>(buffer_->data() + end_, buffer_->capacity() - end_));
    if (!read) {
      ++line_number_;
      failure_ = LineFailure::ReadFailed;
      return tl::unexpected(*failure_);
    }
    if (*read == 0) {
      end_of_file_ = true;
    } else {
      const bool all_ascii = ascii_ == end_;
      end_ += *read;
      if (all_ascii) ascii_ = first_non_ascii(buffer_->data(), ascii_, end_);
    }
    // What follows the text read is zeros, up to the padding's end.
    std::memset(buffer_->data() + end_, 0, LineBuffer::kPadding);
  }
  ++line_number_;
  std::string_view line(bytes_ + begin_, line_end - begin_);
  // Only a carriage return right before the line feed belongs to the line end.
  if (line_end < end_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  const bool ascii = line_end <= ascii_;
  begin_ = std::min(line_end + 1, end_);
  if (!ascii) {
    // Look for the next run of ASCII from the next line on.
    if (ascii_ < begin_) ascii_ = first_non_ascii(bytes_, begin_, end_);
    if (!support::is_valid_utf8(line, /*padded=*/true)) {
      failure_ = LineFailure::InvalidUtf8;
      return tl::unexpected(*failure_);
    }
  }
  return line;
}

}  // namespace plotweave::loader
