// The story's text by file and line.
#include "lint/story_text.h"

#include <utility>

#include "loader/line_reader.h"

namespace plotweave::lint {

void StoryText::add_file(std::string_view path, std::shared_ptr<const loader::FileText> text) {
  auto file = std::make_unique<File>();
  file->text = std::move(text);
  last_ = file.get();
  files_.insert_or_assign(std::string(path), std::move(file));
}

void StoryText::add_line(std::size_t offset, std::size_t length) {
  if (last_ == nullptr) return;
  last_->starts.push_back(offset);
  last_->lengths.push_back(length);
}

void StoryText::add_text(std::string_view path, std::string_view bytes) {
  std::shared_ptr<const loader::FileText> text = loader::FileText::of(bytes);
  add_file(path, text);
  loader::LineReader lines(*text);
  for (;;) {
    const auto line = lines.next();
    if (!line || !*line) return;  // what the load does not read has no line
    add_line(static_cast<std::size_t>((*line)->data() - text->bytes().data()), (*line)->size());
  }
}

std::string_view StoryText::line(std::string_view path, std::uint64_t line) const {
  const auto found = files_.find(path);
  if (found == files_.end() || line == 0 || line > found->second->starts.size()) return {};
  const File& file = *found->second;
  return file.text->bytes().substr(file.starts[line - 1], file.lengths[line - 1]);
}

const loader::FileText* StoryText::file(std::string_view path) const {
  const auto found = files_.find(path);
  return found == files_.end() ? nullptr : found->second->text.get();
}

}  // namespace plotweave::lint
