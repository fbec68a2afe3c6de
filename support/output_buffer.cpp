// The output buffer: large writes through stdio, and the one failure it reports.
#include "support/output_buffer.h"

#include <cstring>

namespace plotweave::support {

std::string_view to_string(OutputError error) {
  switch (error) {
    case OutputError::WriteFailed:
      return "Failed to write the report to standard output";
  }
  return {};
}

OutputBuffer::OutputBuffer(std::FILE* file)
    : file_(file), data_(std::make_unique_for_overwrite<char[]>(kCapacity)) {}

// Text that was never finished is dropped: only finish() can say whether it
// arrived, so writing it here would hide a failure.
OutputBuffer::~OutputBuffer() = default;

void OutputBuffer::append(std::string_view text) {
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
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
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
