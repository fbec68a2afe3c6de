// Reading a file whole into a buffer that doubles as it fills.
#include "loader/file_text.h"

#include <cstring>
#include <span>

namespace plotweave::loader {

namespace {

constexpr std::size_t kFirstRead = std::size_t{64} * 1024;

}  // namespace

void FileText::pad() { std::memset(buffer_.data() + size_, 0, LineBuffer::kPadding); }

std::shared_ptr<const FileText> FileText::of(std::string_view bytes) {
  std::shared_ptr<FileText> text(new FileText(bytes.size()));
  if (!bytes.empty()) std::memcpy(text->buffer_.data(), bytes.data(), bytes.size());
  text->size_ = bytes.size();
  text->pad();
  return text;
}

tl::expected<std::shared_ptr<const FileText>, OpenFailure> read_file_text(
    const FileSystem& file_system, std::string_view path) {
  auto file = file_system.open(path);
  if (!file) return tl::unexpected(file.error());
  std::shared_ptr<FileText> text(new FileText(kFirstRead));
  for (;;) {
    if (text->size_ == text->buffer_.capacity()) text->buffer_.grow();
    const auto read = (*file)->read(std::span<char>(text->buffer_.data() + text->size_,
                                                    text->buffer_.capacity() - text->size_));
    if (!read) {
      text->complete_ = false;
      break;
    }
    if (*read == 0) break;
    text->size_ += *read;
  }
  // A text is kept as long as its file is (the server holds every file of a
  // story): it holds its bytes, not the room read into.
  text->buffer_.shrink(text->size_);
  text->pad();
  return text;
}

}  // namespace plotweave::loader
