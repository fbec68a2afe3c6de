// Reading a story for the server: the loader's walk, then each file once,
// through its text held in memory.
#include "lsp/story_reading.h"

#include <algorithm>
#include <utility>

#include "loader/diagnostic_sink.h"

namespace plotweave::lsp {

// Keeps a story in memory between edits, reading again what changed and carrying the rest over.
// read() walks the tree, puts the files that the walk read itself first in files_ and the tree's
// files after them in the walk's order, so that an index less first_tree_file_ is an index into
// the walk's own list. read_again() relies on that match and replaces one entry in place. The use
// counts in names_ are kept by adding a table when it comes in and taking the same table away when
// it goes.
SourceText::SourceText(std::string file_path, FileRole file_role,
                       std::shared_ptr<const loader::FileText> file_bytes)
    : path(std::move(file_path)),
      role(file_role),
      bytes(std::move(file_bytes)),
      loader_lines(text(), LineIndex::Ends::LineFeed),
      lines(text(), LineIndex::Ends::Protocol) {}

std::string_view SourceText::loader_line(std::uint32_t line) const {
  if (line == 0) return {};
  return loader_lines.line(line - 1);
}

std::size_t SourceText::loader_line_start(std::uint32_t line) const {
  return loader_lines.start(line == 0 ? 0 : line - 1);
}

// Relies on the mentions being sorted by where their names begin. For a line of 12 bytes starting
// at byte 40, the search starts at the first name from byte 40 on and stops at the first one
// ending after byte 52. If the line names the value twice for this aspect, the first place is
// returned.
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

// The pointer goes into files_: the next read() makes it invalid, and read_again() changes what it
// points to.
const ReadFile* StoryReading::find(std::string_view path) const {
  const auto it = file_by_path_.find(path);
  return it == file_by_path_.end() ? nullptr : &files_[it->second];
}

// Compares which text object was read, not its characters. A path outside the story counts as
// current, having nothing to renew. A file read from an open document and closed since is not
// current, as its source is still set; the disk's stamp is not looked at here.
bool StoryReading::current(const DocumentStore& store, std::string_view path) const {
  const ReadFile* file = find(path);
  if (file == nullptr) return true;
  const Document* document = store.find(path);
  if (document != nullptr) return file->source == document->checked;
  return file->source == nullptr;
}

ReadFile& StoryReading::take(IndexBuilder::File& built, ReadFile& file, const DocumentStore& store,
                             const Stamp& stamp) {
  const Document* document = store.find(built.path);
  file.source = document != nullptr ? document->checked : nullptr;
  // The stamp before the reading would do as well: a change in between is
  // noticed at the next look at the disk.
  file.stamp = document == nullptr && stamp ? stamp(built.path) : std::nullopt;
  // Empties `built`, so the lookups by its path have to come before this.
  file.text =
      std::make_shared<const SourceText>(std::move(built.path), built.role, std::move(built.text));
  file.index = std::make_shared<const FileIndex>(std::move(built.index));
  file.more_errors = 0;
  file.generation = ++generation_;
  return file;
}

// Taking away adds -1 as an unsigned number, which wraps to one less: 3 + 4294967295 gives 2. Each
// removal must therefore repeat an earlier addition with the same table and the same `first_value`
// (1 for a tree file, 0 for the walk), or a count would wrap below zero. Entries that reach zero
// are erased, so names_ holds only names in use.
void StoryReading::count(const loader::SymbolTableBuilder& table, std::size_t first_value,
                         int sign) {
  for (std::size_t a = 0; a < table.aspect_count(); ++a) {
    const std::string_view aspect = table.aspect_name(a);
    auto it = names_.find(aspect);
    if (it == names_.end()) it = names_.try_emplace(std::string(aspect)).first;
    NameUse& use = it->second;
    use.files += static_cast<std::uint32_t>(sign);
    for (std::size_t v = first_value; v < table.value_count(a); ++v) {
      const std::string_view value = table.value_name(a, v);
      auto found = use.values.find(value);
      if (found == use.values.end()) found = use.values.try_emplace(std::string(value), 0).first;
      found->second += static_cast<std::uint32_t>(sign);
      if (found->second == 0) use.values.erase(found);
    }
    if (use.files == 0) names_.erase(it);
  }
}

void StoryReading::read_file(const DocumentStore& store, std::size_t number,
                             const loader::TreeFile& entry, const Stamp& stamp) {
  ReadFile& file = files_[number];
  // The old names go while `kept` still holds the table they were counted from; for a new entry
  // there is none.
  if (file.kept != nullptr) count(file.kept->image.draft.names, 1, -1);
  IndexBuilder builder;
  auto kept = std::make_shared<loader::KeptFile>(
      loader::read_kept_file(store, entry, &builder, kMaxErrors));
  // Kept as long as the file is unchanged: copied to the size it holds.
  kept->image = loader::FileImage(kept->image);
  count(kept->image.draft.names, 1, 1);
  if (builder.files().empty()) {
    // It could not be opened: no text, no index.
    IndexBuilder::File none{entry.path, FileRole::TreeFile, nullptr, {}};
    take(none, file, store, stamp);
  } else {
    take(builder.files().front(), file, store, stamp);
  }
  // Set after take(), which resets it to zero.
  file.more_errors = kept->more_errors;
  // finish() runs on a copy of the draft, so the kept image stays as it was read.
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
  // Done while walk_ is still the previous walk, with the same first value its names were added
  // with.
  if (walk_ != nullptr) count(walk_->base.names, 0, -1);

  // The walk reads the aspect file and a story of one file itself.
  IndexBuilder builder;
  auto walk = std::make_shared<loader::StoryWalk>(loader::walk_story(
      store, root, aspect_path ? std::optional<std::string_view>(*aspect_path) : std::nullopt,
      &builder, kMaxErrors));
  for (IndexBuilder::File& built : builder.files()) {
    // The path is noted before take() moves it away, and the size is the index of the entry
    // appended next.
    file_by_path_.emplace(built.path, files_.size());
    take(built, files_.emplace_back(), store, stamp);
  }
  walk_errors_ = walk->errors;
  more_walk_errors_ = walk->more_errors;
  first_tree_file_ = files_.size();
  for (const loader::TreeFile& entry : walk->files) {
    const auto old = previous_by_path.find(entry.path);
    file_by_path_.emplace(entry.path, files_.size());
    if (old != previous_by_path.end() && previous[old->second].kept != nullptr) {
      ReadFile& kept = previous[old->second];
      const Document* document = store.find(entry.path);
      // An open file is the same if it was read from the very text the document holds. A file on
      // disk must have been read from disk and have equal stamps then and now; without a stamp it
      // is read again.
      const bool same = document != nullptr ? kept.source == document->checked
                                            : kept.source == nullptr && kept.stamp && stamp &&
                                                  kept.stamp == stamp(entry.path);
      if (same) {
        // The move leaves `kept` null in the previous entry, so the loop over the previous files
        // does not take away the names of a file carried over.
        files_.push_back(std::move(kept));
        continue;
      }
    }
    files_.emplace_back();
    read_file(store, files_.size() - 1, entry, stamp);
  }
  // The names of the files not carried over go.
  for (ReadFile& old : previous) {
    if (old.kept != nullptr) count(old.kept->image.draft.names, 1, -1);
  }
  count(walk->base.names, 0, 1);
  walk_counts_ = count_names(loader::StoryDraft(walk->base).finish());
  // The folders that hold the story's files, and the root.
  directories_.assign(1, root_);
  for (std::size_t f = first_tree_file_; f < files_.size(); ++f) {
    std::string_view path = files_[f].text->path;
    for (;;) {
      const std::size_t slash = path.rfind('/');
      if (slash == std::string_view::npos || slash == 0) break;
      path = path.substr(0, slash);
      // With the root "story", the file "story/a/b/c" adds "story/a/b" and "story/a", then stops
      // at "story", which is already the first entry.
      if (path.size() <= root_.size()) break;
      directories_.emplace_back(path);
    }
  }
  // Sorting starts after the root to keep it first, and brings equal folders together, as
  // std::unique drops only neighbours.
  std::sort(directories_.begin() + 1, directories_.end());
  directories_.erase(std::unique(directories_.begin() + 1, directories_.end()), directories_.end());
  walk_ = std::move(walk);
  walk_generation_ = ++generation_;
}

bool StoryReading::read_again(const DocumentStore& store, std::string_view path,
                              const Stamp& stamp) {
  const auto it = file_by_path_.find(path);
  if (it == file_by_path_.end() || it->second < first_tree_file_) return false;
  const std::size_t number = it->second;
  // With one file before the tree's, files_[3] is the walk's file 2. The walk itself is not
  // renewed.
  read_file(store, number, walk_->files[number - first_tree_file_], stamp);
  return true;
}

}  // namespace plotweave::lsp
