// The walk of the story's tree, as the loader walks it, recorded.
#include "lsp/snapshot.h"

#include <algorithm>
#include <cstring>

#include "loader/definition_tree.h"
#include "support/utf8.h"
#include "lsp/shared_text_file.h"

namespace plotweave::lsp {

namespace {

// Replays a file that opened but could not be read to its end when the snapshot was taken: opening
// it succeeds and every read fails.
class FailingFile final : public loader::File {
 public:
  tl::expected<std::size_t, loader::ReadFailure> read(std::span<char> /*buffer*/) override {
    return tl::unexpected(loader::ReadFailure{});
  }
};

// Replays a directory's recorded entries in their original order. It refers to the snapshot's own
// list, so the snapshot must outlive it.
class RecordedListing final : public loader::DirectoryListing {
 public:
  RecordedListing(const std::vector<std::optional<std::string>>& entries, bool broken)
      : entries_(entries), broken_(broken) {}
  tl::expected<std::optional<loader::ListedEntry>, loader::ListFailure> next() override {
    // A listing that broke off first yields the entries it had given, then fails, so a reader sees
    // the failure at the same point.
    if (next_ == entries_.size()) {
      if (broken_) return tl::unexpected(loader::ListFailure{});
      return std::optional<loader::ListedEntry>();
    }
    const auto& entry = entries_[next_++];
    if (!entry) return std::optional<loader::ListedEntry>(tl::unexpected(loader::EntryFailure{}));
    return std::optional<loader::ListedEntry>(loader::ListedEntry(std::string_view(*entry)));
  }

 private:
  const std::vector<std::optional<std::string>>& entries_;
  bool broken_;
  std::size_t next_ = 0;
};

}  // namespace

// Everything is read here, once; status(), open() and list() then answer from the record without
// touching the disk.
Snapshot::Snapshot(const loader::FileSystem& file_system, std::string_view root,
                   std::optional<std::string_view> aspect_path) {
  // Only the text is recorded, so status() knows this path only if the walk meets it too.
  if (aspect_path) read(file_system, std::string(*aspect_path), FileRole::AspectFile, {});
  std::vector<std::string> segments;
  walk(file_system, std::string(root), segments, true);
}

void Snapshot::read(const loader::FileSystem& file_system, const std::string& path, FileRole role,
                    const std::vector<std::string>& segments) {
  auto opened = file_system.open(path);
  // Nothing is recorded, so open() on the snapshot fails for this path as well.
  if (!opened) return;
  auto text = std::make_shared<std::string>();
  bool failed = false;
  char buffer[65536];
  for (;;) {
    auto n = (*opened)->read(buffer);
    if (!n) {
      failed = true;
      break;
    }
    if (*n == 0) break;
    text->append(buffer, *n);
  }
  // A partly read text is dropped. The null pointer marks the failure, and open() turns it into a
  // FailingFile.
  std::shared_ptr<const std::string> kept = failed ? nullptr : std::move(text);
  texts_[path] = kept;
  files_.push_back(StoryFile{path, role, segments, kept});
}

void Snapshot::walk(const loader::FileSystem& file_system, const std::string& path,
                    std::vector<std::string>& segments, bool is_root) {
  if (statuses_.contains(path)) return;  // seen on another path: the loader stops there
  auto status = file_system.status(path);
  // Failures are recorded too, so the same query later gets the same answer.
  statuses_.emplace(path, status);
  if (!status) return;
  if (status->kind == loader::EntryKind::RegularFile) {
    // Without a slash, rfind() gives npos and adding 1 wraps to 0, so the whole path is taken as
    // the name.
    const auto extension = loader::extension(std::string_view(path).substr(path.rfind('/') + 1));
    if (extension && *extension == "pvd") {
      read(file_system, path, is_root ? FileRole::SingleFile : FileRole::TreeFile, segments);
    }
    return;
  }
  if (status->kind != loader::EntryKind::Directory) return;
  // Compares identity, not path, because a link back to a parent has a new path each time round
  // and would never end. Only directories now being walked count, so two links to one directory
  // side by side are both followed.
  const std::pair<std::uint64_t, std::uint64_t> id{status->device, status->inode};
  if (std::find(open_directories_.begin(), open_directories_.end(), id) !=
      open_directories_.end()) {
    return;
  }
  auto listing = file_system.list(path);
  if (!listing) return;
  // The walk below adds to listings_ while this reference is in use, so the container must keep
  // its elements in place when others are inserted.
  Listing& recorded = listings_[path];
  std::vector<std::optional<std::string>>& entries = recorded.entries;
  directories_.push_back(path);
  for (;;) {
    // Three layers to unwrap: the listing may fail, it may be at its end, or this one entry may be
    // unreadable. The last is kept as an empty slot so that it replays in its place.
    auto entry = (*listing)->next();
    if (!entry) {
      recorded.broken = true;
      break;
    }
    if (!*entry) break;
    if (**entry) {
      entries.emplace_back(std::string(***entry));
    } else {
      entries.emplace_back(std::nullopt);
    }
  }
  open_directories_.push_back(id);
  // The loader stops at the first error; the walk goes on, so that the index
  // holds every file: a file the loader never reaches just adds nothing.
  for (const auto& entry : entries) {
    if (!entry) continue;
    const std::string_view stem = loader::stem(*entry);
    // Such an entry stays in the recorded listing, but it has no status or text.
    if (!support::is_valid_utf8(stem)) continue;
    // Avoids a double slash when the root ends in one: "/" and "a" give "/a".
    const std::string child = path.ends_with('/') ? path + *entry : path + '/' + *entry;
    // Pushed and popped around each child, so cellar/stairs.pvd is read with the segments "cellar"
    // and "stairs". The root adds none.
    segments.emplace_back(stem);
    walk(file_system, child, segments, false);
    segments.pop_back();
  }
  open_directories_.pop_back();
}

tl::expected<loader::EntryStatus, loader::QueryFailure> Snapshot::status(
    std::string_view path) const {
  const auto it = statuses_.find(path);
  if (it == statuses_.end()) return tl::unexpected(loader::QueryFailure{});
  return it->second;
}

tl::expected<std::unique_ptr<loader::File>, loader::OpenFailure> Snapshot::open(
    std::string_view path) const {
  const auto it = texts_.find(path);
  if (it == texts_.end()) return tl::unexpected(loader::OpenFailure{});
  if (!it->second) return std::make_unique<FailingFile>();
  // The file shares ownership of the text, so unlike a listing it may outlive the snapshot.
  return std::make_unique<SharedTextFile>(it->second);
}

tl::expected<std::unique_ptr<loader::DirectoryListing>, loader::ListFailure> Snapshot::list(
    std::string_view path) const {
  const auto it = listings_.find(path);
  if (it == listings_.end()) return tl::unexpected(loader::ListFailure{});
  return std::make_unique<RecordedListing>(it->second.entries, it->second.broken);
}

}  // namespace plotweave::lsp
