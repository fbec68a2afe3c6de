// A file read from a text in memory that others may hold too: open buffers and
// the texts of a snapshot are read this way, and an edit made later does not
// change what an open file reads.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "loader/file_system.h"

namespace plotweave::lsp {

class SharedTextFile final : public loader::File {
 public:
  explicit SharedTextFile(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}
  tl::expected<std::size_t, loader::ReadFailure> read(std::span<char> buffer) override {
    const std::size_t n = std::min(buffer.size(), text_->size() - position_);
    std::memcpy(buffer.data(), text_->data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  std::shared_ptr<const std::string> text_;
  std::size_t position_ = 0;
};

}  // namespace plotweave::lsp
