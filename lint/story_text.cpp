// The story's text by file and line.
#include "lint/story_text.h"

#include <utility>

#include "loader/line_reader.h"

namespace plotweave::lint {

// Keeps each file's bytes under its path and answers for a line by number from tables of offsets,
// filled the first time that file is asked for a line. Adding a path again installs a fresh
// record, so offsets into the earlier bytes are not applied to the new ones.
void StoryText::add_file(std::string_view path, std::shared_ptr<const loader::FileText> text) {
  auto file = std::make_unique<File>();
  file->text = std::move(text);
  files_.insert_or_assign(std::string(path), std::move(file));
}

void StoryText::add_text(std::string_view path, std::string_view bytes) {
  add_file(path, loader::FileText::of(bytes));
}

void StoryText::cut(File& file) {
  // Set before reading, so a file whose reading stops early is not cut again at each call.
  file.cut = true;
  loader::LineReader lines(*file.text);
  for (;;) {
    const auto line = lines.next();
    if (!line || !*line) return;  // what the load does not read has no line
    file.starts.push_back(static_cast<std::uint64_t>((*line)->data() - file.text->bytes().data()));
    file.lengths.push_back((*line)->size());
  }
}

std::string_view StoryText::line(std::string_view path, std::uint64_t line) const {
  const auto found = files_.find(path);
  if (found == files_.end() || line == 0) return {};
  File& file = *found->second;
  if (!file.cut) cut(file);
  if (line > file.starts.size()) return {};
  return file.text->bytes().substr(file.starts[line - 1], file.lengths[line - 1]);
}

const loader::FileText* StoryText::file(std::string_view path) const {
  const auto found = files_.find(path);
  return found == files_.end() ? nullptr : found->second->text.get();
}

}  // namespace plotweave::lint
