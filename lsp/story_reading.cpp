// Reading a story for the server: the loader's walk, then each file once,
// through its text held in memory.
#include "lsp/story_reading.h"

#include <algorithm>
#include <utility>

#include "loader/diagnostic_sink.h"

namespace plotweave::lsp {

namespace {

// What reading a file keeps, at most StoryReading::kMaxErrors, with a
// count of the rest: a file of nothing but errors costs no more than a few
// times its size.
void keep_at_most(std::vector<loader::LoadDiagnostic>& errors, std::size_t& more) {
  if (errors.size() <= StoryReading::kMaxErrors) return;
  more = errors.size() - StoryReading::kMaxErrors;
  errors.resize(StoryReading::kMaxErrors);
  errors.shrink_to_fit();
}

}  // namespace

FileText::FileText(std::string file_path, FileRole file_role,
                   std::shared_ptr<const std::string> file_bytes)
    : path(std::move(file_path)),
      role(file_role),
      bytes(std::move(file_bytes)),
      loader_lines(text(), LineIndex::Ends::LineFeed),
      lines(text(), LineIndex::Ends::Protocol) {}

std::string_view FileText::loader_line(std::uint32_t line) const {
  if (line == 0) return {};
  return loader_lines.line(line - 1);
}

std::size_t FileText::loader_line_start(std::uint32_t line) const {
  return loader_lines.start(line == 0 ? 0 : line - 1);
}

std::optional<Span> value_span(const ReadFile& file, std::uint32_t line, std::string_view aspect,
                               std::string_view value) {
  const std::string_view text = file.text->text();
  const std::size_t begin = file.text->loader_line_start(line);
  const std::size_t end = begin + file.text->loader_line(line).size();
  const auto& mentions = file.index->mentions;
  auto it = std::lower_bound(mentions.begin(), mentions.end(), begin,
                             [](const Mention& m, std::size_t at) { return m.name.begin < at; });
  for (; it != mentions.end() && it->name.end <= end; ++it) {
    if (it->kind == Mention::Kind::Value && it->name.of(text) == value &&
        file.index->aspect_of(*it).of(text) == aspect) {
      return it->name;
    }
  }
  return std::nullopt;
}

const ReadFile* StoryReading::find(std::string_view path) const {
  const auto it = file_by_path_.find(path);
  return it == file_by_path_.end() ? nullptr : &files_[it->second];
}

bool StoryReading::current(const DocumentStore& store, std::string_view path) const {
  const ReadFile* file = find(path);
  if (file == nullptr) return true;
  const Document* document = store.find(path);
  if (document != nullptr) return !file->stamp && file->text->bytes == document->checked;
  return file->stamp.has_value();
}

void StoryReading::read_file(const DocumentStore& store, std::size_t number,
                             const loader::TreeFile* entry, const Stamp& stamp) {
  ReadFile& file = files_[number];
  const std::string path = file.text->path;  // the old text goes below
  const Document* document = store.find(path);
  file.stamp = document == nullptr && stamp ? stamp(path) : std::nullopt;
  if (document == nullptr && !file.stamp) file.stamp = std::string();
  auto bytes = store.read(path);
  file.text = std::make_shared<const FileText>(path, file.text->role, std::move(bytes));
  file.index = std::make_shared<const FileIndex>(index_file(file.text->text(), file.text->role));
  file.more_errors = 0;
  file.generation = ++generation_;
  if (entry == nullptr) {
    file.kept = nullptr;
    file.counts = nullptr;
    return;
  }
  ReadTexts texts(store);
  texts.add(path, file.text->bytes);
  auto kept = std::make_shared<loader::KeptFile>(loader::read_kept_file(texts, *entry));
  keep_at_most(kept->errors, file.more_errors);
  file.counts = std::make_shared<const NameCounts>(
      count_names(loader::StoryDraft(kept->image.draft).finish()));
  file.kept = std::move(kept);
}

void StoryReading::read(const DocumentStore& store, const std::string& root,
                        const std::optional<std::string>& aspect_path, const Stamp& stamp) {
  std::vector<ReadFile> previous = std::move(files_);
  std::map<std::string, std::size_t, std::less<>> previous_by_path = std::move(file_by_path_);
  files_.clear();
  file_by_path_.clear();
  root_ = root;
  aspect_path_ = aspect_path;

  // The aspect file and a story of one file are read by the walk, from
  // texts read here first.
  ReadTexts texts(store);
  const auto add_whole = [&](const std::string& path, FileRole role) {
    file_by_path_.emplace(path, files_.size());
    ReadFile& file = files_.emplace_back();
    file.text = std::make_shared<const FileText>(path, role, nullptr);
    read_file(store, files_.size() - 1, nullptr, stamp);
    texts.add(path, files_.back().text->bytes);
  };
  if (aspect_path) add_whole(*aspect_path, FileRole::AspectFile);
  const auto root_status = store.status(root);
  if (root_status && root_status->kind == loader::EntryKind::RegularFile) {
    add_whole(root, FileRole::SingleFile);
  }
  auto walk = std::make_shared<loader::StoryWalk>(loader::walk_story(
      texts, root, aspect_path ? std::optional<std::string_view>(*aspect_path) : std::nullopt));
  // At most kMaxErrors of each file.
  walk_errors_.clear();
  more_walk_errors_.clear();
  std::map<std::string_view, std::size_t> per_file;
  for (const loader::LoadDiagnostic& error : walk->errors) {
    if (++per_file[error.file] > kMaxErrors) {
      ++more_walk_errors_[error.file];
    } else {
      walk_errors_.push_back(error);
    }
  }
  first_tree_file_ = files_.size();
  for (const loader::TreeFile& entry : walk->files) {
    const auto old = previous_by_path.find(entry.path);
    file_by_path_.emplace(entry.path, files_.size());
    if (old != previous_by_path.end() && previous[old->second].kept != nullptr) {
      ReadFile& kept = previous[old->second];
      const Document* document = store.find(entry.path);
      const bool same = document != nullptr
                            ? !kept.stamp && kept.text->bytes == document->checked
                            : kept.stamp && stamp && kept.stamp == stamp(entry.path);
      if (same) {
        files_.push_back(std::move(kept));
        continue;
      }
    }
    files_.emplace_back().text =
        std::make_shared<const FileText>(entry.path, FileRole::TreeFile, nullptr);
    read_file(store, files_.size() - 1, &entry, stamp);
  }
  walk_counts_ = count_names(loader::StoryDraft(walk->base).finish());
  walk_ = std::move(walk);
  walk_generation_ = ++generation_;
}

bool StoryReading::read_again(const DocumentStore& store, std::string_view path,
                              const Stamp& stamp) {
  const auto it = file_by_path_.find(path);
  if (it == file_by_path_.end() || it->second < first_tree_file_) return false;
  const std::size_t number = it->second;
  read_file(store, number, &walk_->files[number - first_tree_file_], stamp);
  return true;
}

std::vector<std::string> StoryReading::directories() const {
  std::vector<std::string> out{root_};
  for (std::size_t f = first_tree_file_; f < files_.size(); ++f) {
    std::string_view path = files_[f].text->path;
    for (;;) {
      const std::size_t slash = path.rfind('/');
      if (slash == std::string_view::npos || slash == 0) break;
      path = path.substr(0, slash);
      if (path.size() <= root_.size()) break;
      out.emplace_back(path);
    }
  }
  std::sort(out.begin() + 1, out.end());
  out.erase(std::unique(out.begin() + 1, out.end()), out.end());
  return out;
}

}  // namespace plotweave::lsp
