// Open buffers over the disk, and editor files passed over in listings.
#include "lsp/overlay_file_system.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "lsp/shared_text_file.h"

namespace plotweave::lsp {

namespace {

// The base listing without editor files, then the buffers of the directory
// that the disk does not hold yet.
class FilteredListing final : public loader::DirectoryListing {
 public:
  // `base` may be null, when the disk could not list the directory: then next() hands out just the
  // names in `extra`.
  FilteredListing(std::unique_ptr<loader::DirectoryListing> base, std::vector<std::string> extra)
      : base_(std::move(base)), extra_(std::move(extra)) {}

  tl::expected<std::optional<loader::ListedEntry>, loader::ListFailure> next() override {
    while (base_) {
      auto entry = base_->next();
      if (!entry) return entry;  // broken off: the directory cannot be read
      if (!*entry) {
        // Dropping the base marks its end, so later calls go straight to the buffers' names and do
        // not ask a finished listing again.
        base_.reset();
        break;
      }
      // An entry can itself be empty; it has no name to test or match, so it is passed on as it
      // came.
      if (**entry) {
        if (is_editor_file(***entry)) continue;
        const auto listed = std::find(extra_.begin(), extra_.end(), ***entry);
        // A name the disk lists is struck from the extras so that it appears once. Extras are
        // handed out only after the base has ended, so next_extra_ is still 0 here and erasing
        // cannot make it skip a name.
        if (listed != extra_.end()) extra_.erase(listed);
      }
      return entry;
    }
    if (next_extra_ < extra_.size()) {
      return std::optional<loader::ListedEntry>(loader::ListedEntry(extra_[next_extra_++]));
    }
    return std::optional<loader::ListedEntry>();
  }

 private:
  std::unique_ptr<loader::DirectoryListing> base_;
  std::vector<std::string> extra_;
  std::size_t next_extra_ = 0;
};

// "/s/a.pvd" gives "/s" and "/a.pvd" gives "/", the root keeping its slash; a path without any
// slash gives an empty view. The result points into `path`.
std::string_view parent_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// Buffer keys and looked-up paths both go through this, so "/s/" and "/s" mean the same. A lone
// "/" is kept, since it names the root.
std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

bool is_editor_file(std::string_view name) {
  if (name.size() >= 2 && name.starts_with(".#")) return true;
  if (name.size() >= 2 && name.back() == '~') return true;
  // Vim's swap files: ".name.swp", and ".swo", ".swn" ... when that is taken.
  if (name.size() >= 5 && name.front() == '.') {
    // For ".door.pvd.swp" this is ".swp". The minimum of five characters keeps a file named just
    // ".swp" from counting as a swap file.
    const std::string_view extension = name.substr(name.size() - 4);
    if (extension[0] == '.' && extension[1] == 's' && extension[2] == 'w' &&
        extension[3] >= 'a' && extension[3] <= 'z') {
      return true;
    }
  }
  return false;
}

void OverlayFileSystem::set(std::string_view path, std::string text) {
  const std::string key(without_trailing_slashes(path));
  // Each edit makes a new string and leaves the old one unmodified, so a file opened earlier goes
  // on reading the text it was opened on.
  buffers_[key] = std::make_shared<const std::string>(std::move(text));
}

void OverlayFileSystem::erase(std::string_view path) {
  const auto it = buffers_.find(without_trailing_slashes(path));
  if (it != buffers_.end()) buffers_.erase(it);
}

// The pointer is borrowed from the map: do not keep it past a set() or erase() of the same path.
const std::string* OverlayFileSystem::find(std::string_view path) const {
  const auto it = buffers_.find(without_trailing_slashes(path));
  return it == buffers_.end() ? nullptr : it->second.get();
}

tl::expected<loader::EntryStatus, loader::QueryFailure> OverlayFileSystem::status(
    std::string_view path) const {
  if (buffers_.contains(without_trailing_slashes(path))) {
    // A saved file keeps the status the disk gives, even while a buffer replaces its text. A
    // buffer with no regular file behind it is still reported as one, with zeros in the other
    // fields.
    auto on_disk = base_.status(path);
    if (on_disk && on_disk->kind == loader::EntryKind::RegularFile) return on_disk;
    return loader::EntryStatus{loader::EntryKind::RegularFile, 0, 0};
  }
  return base_.status(path);
}

tl::expected<std::unique_ptr<loader::File>, loader::OpenFailure> OverlayFileSystem::open(
    std::string_view path) const {
  const auto it = buffers_.find(without_trailing_slashes(path));
  if (it != buffers_.end()) return std::make_unique<SharedTextFile>(it->second);
  return base_.open(path);
}

tl::expected<std::unique_ptr<loader::DirectoryListing>, loader::ListFailure>
OverlayFileSystem::list(std::string_view path) const {
  const std::string_view directory = without_trailing_slashes(path);
  std::vector<std::string> extra;
  // Only direct children count: for "/s", the buffer "/s/new.pvd" adds "new.pvd", while
  // "/s/part/b.pvd" adds nothing.
  for (const auto& [buffer_path, text] : buffers_) {
    if (parent_of(buffer_path) == directory) {
      extra.emplace_back(buffer_path.substr(buffer_path.rfind('/') + 1));
    }
  }
  auto base = base_.list(path);
  if (!base) {
    // A directory the disk cannot list still exists for the caller if a buffer lies in it; without
    // one, the disk's error stands.
    if (extra.empty()) return tl::unexpected(base.error());
    return std::make_unique<FilteredListing>(nullptr, std::move(extra));
  }
  return std::make_unique<FilteredListing>(std::move(*base), std::move(extra));
}

std::unique_ptr<std::string> read_whole_file(const loader::FileSystem& file_system,
                                             std::string_view path) {
  auto file = file_system.open(path);
  if (!file) return nullptr;
  auto text = std::make_unique<std::string>();
  char buffer[65536];
  for (;;) {
    auto n = (*file)->read(buffer);
    // A failure part way discards what was read, so a caller never takes a truncated text for the
    // whole. An empty file gives an empty string, not null.
    if (!n) return nullptr;
    if (*n == 0) break;
    text->append(buffer, *n);
  }
  return text;
}

}  // namespace plotweave::lsp
