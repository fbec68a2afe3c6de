// Open documents over the disk, and editor files passed over in listings.
#include "lsp/document_store.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "diagnostics/uri.h"

namespace plotweave::lsp {

namespace {

// Bytes that `owner` keeps alive, read as a file.
class SharedTextFile final : public loader::File {
 public:
  // `bytes` must point into what `owner` holds: the file keeps the owner alive for as long as it
  // exists and copies nothing up front.
  SharedTextFile(std::shared_ptr<const void> owner, std::string_view bytes)
      : owner_(std::move(owner)), bytes_(bytes) {}
  tl::expected<std::size_t, loader::ReadFailure> read(std::span<char> buffer) override {
    // `position_` never passes the end, so the subtraction cannot wrap. At the end `n` is 0, which
    // `DocumentStore::read` takes as the end of the file.
    const std::size_t n = std::min(buffer.size(), bytes_.size() - position_);
    std::memcpy(buffer.data(), bytes_.data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  std::shared_ptr<const void> owner_;
  std::string_view bytes_;
  std::size_t position_ = 0;
};

// The disk's listing without editor files, then the open documents of the
// directory that the disk does not hold yet.
class StoreListing final : public loader::DirectoryListing {
 public:
  // `disk` may be null, when the disk cannot list the directory but documents are open in it; the
  // listing then starts with `extra` at once.
  StoreListing(std::unique_ptr<loader::DirectoryListing> disk, std::vector<std::string> extra)
      : disk_(std::move(disk)), extra_(std::move(extra)) {}

  tl::expected<std::optional<loader::ListedEntry>, loader::ListFailure> next() override {
    while (disk_) {
      auto entry = disk_->next();
      if (!entry) return entry;  // broken off: the directory cannot be read
      // The disk has no more entries: dropping its listing makes later calls go straight to the
      // extra names.
      if (!*entry) {
        disk_.reset();
        break;
      }
      // An entry that holds no name skips both tests and is passed on as it is.
      if (**entry) {
        if (is_editor_file(***entry)) continue;
        const auto listed = std::find(extra_.begin(), extra_.end(), ***entry);
        // Struck from the extras so that the name is not listed twice: with `a` and `b` open and
        // `a` on the disk, the disk gives `a` and only `b` follows.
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
  std::unique_ptr<loader::DirectoryListing> disk_;
  std::vector<std::string> extra_;
  std::size_t next_extra_ = 0;
};

// `/a/b` gives `/a`, `/a` gives `/` rather than nothing, and a path without a slash gives an empty
// view. The result points into `path`.
std::string_view parent_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace

// Goes by the bare name, not a path: `.#notes`, `notes~` and `.notes.swp` match, while a lone `~`
// or `.swp` does not.
bool is_editor_file(std::string_view name) {
  if (name.size() >= 2 && name.starts_with(".#")) return true;
  if (name.size() >= 2 && name.back() == '~') return true;
  // Vim's swap files: ".name.swp", and ".swo", ".swn" ... when that is taken.
  if (name.size() >= 5 && name.front() == '.') {
    const std::string_view extension = name.substr(name.size() - 4);
    if (extension[0] == '.' && extension[1] == 's' && extension[2] == 'w' && extension[3] >= 'a' &&
        extension[3] <= 'z') {
      return true;
    }
  }
  return false;
}

// Works on the text alone without asking the disk, so symbolic links are not resolved.
// `/a/./b/../c//` becomes `/a/c`; a relative path comes back unchanged.
std::string normal_path(std::string_view path) {
  if (!path.starts_with('/')) return std::string(path);
  std::vector<std::string_view> segments;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // At the root `..` stays at the root: `/../a` gives `/a`.
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string out;
  for (const std::string_view segment : segments) {
    out += '/';
    out += segment;
  }
  return out.empty() ? std::string("/") : out;
}

namespace {

// A file system in which each query, opening and listing fails, so that `ReadTexts` over it can
// open only the texts it was given.
class NoFiles final : public loader::FileSystem {
 public:
  [[nodiscard]] tl::expected<loader::EntryStatus, loader::QueryFailure> status(
      std::string_view /*path*/) const override {
    return tl::unexpected(loader::QueryFailure{});
  }
  [[nodiscard]] tl::expected<std::unique_ptr<loader::File>, loader::OpenFailure> open(
      std::string_view /*path*/) const override {
    return tl::unexpected(loader::OpenFailure{});
  }
  [[nodiscard]] tl::expected<std::unique_ptr<loader::DirectoryListing>, loader::ListFailure> list(
      std::string_view /*path*/) const override {
    return tl::unexpected(loader::ListFailure{});
  }
};

}  // namespace

const loader::FileSystem& no_files() {
  static const NoFiles none;
  return none;
}

tl::expected<loader::EntryStatus, loader::QueryFailure> ReadTexts::status(
    std::string_view path) const {
  return base_.status(path);
}

tl::expected<std::unique_ptr<loader::File>, loader::OpenFailure> ReadTexts::open(
    std::string_view path) const {
  // A text found here hides the base's file, so a reader gets the given text even if the disk has
  // moved on. A null one fails to open rather than falling back to the base.
  const auto it = texts_.find(path);
  if (it == texts_.end()) return base_.open(path);
  if (!it->second) return tl::unexpected(loader::OpenFailure{});
  return std::make_unique<SharedTextFile>(it->second, it->second->bytes());
}

tl::expected<std::unique_ptr<loader::DirectoryListing>, loader::ListFailure> ReadTexts::list(
    std::string_view path) const {
  return base_.list(path);
}

std::unique_ptr<loader::File> shared_text_file(std::shared_ptr<const std::string> text) {
  // Taken before the pointer is moved away; the characters stay where they are, since only the
  // ownership moves. `text` must not be null.
  const std::string_view bytes = *text;
  return std::make_unique<SharedTextFile>(std::move(text), bytes);
}

void DocumentStore::open(const std::string& path, std::string uri, std::int64_t version,
                         std::string text) {
  // `text` and `checked` start as one shared string, so a document is checked as it was opened,
  // before any save.
  auto shared = std::make_shared<const std::string>(std::move(text));
  documents_[path] = Document{std::move(uri), version, shared, shared};
}

void DocumentStore::change(std::string_view path, std::int64_t version, std::string text,
                           bool check_on_type) {
  const auto it = documents_.find(path);
  if (it == documents_.end()) return;
  it->second.version = version;
  // A new string rather than an edit of the old one: whoever still holds the former text keeps it
  // unchanged.
  it->second.text = std::make_shared<const std::string>(std::move(text));
  // Otherwise `checked` stays at the older text, which `open` and `read` go on serving until
  // `save` or `check_all`.
  if (check_on_type) it->second.checked = it->second.text;
}

void DocumentStore::save(std::string_view path) {
  const auto it = documents_.find(path);
  if (it != documents_.end()) it->second.checked = it->second.text;
}

void DocumentStore::check_all() {
  for (auto& [path, document] : documents_) document.checked = document.text;
}

void DocumentStore::close(std::string_view path) {
  const auto it = documents_.find(path);
  if (it != documents_.end()) documents_.erase(it);
}

const Document* DocumentStore::find(std::string_view path) const {
  const auto it = documents_.find(path);
  return it == documents_.end() ? nullptr : &it->second;
}

std::string DocumentStore::uri_of(std::string_view path) const {
  if (const Document* document = find(path)) return document->uri;
  return diagnostics::uri_from_path(path);
}

tl::expected<loader::EntryStatus, loader::QueryFailure> DocumentStore::status(
    std::string_view path) const {
  // An open document counts as a regular file even when the disk holds nothing, or something else,
  // at its path.
  if (documents_.contains(path)) {
    auto on_disk = disk_.status(path);
    if (on_disk && on_disk->kind == loader::EntryKind::RegularFile) return on_disk;
    return loader::EntryStatus{loader::EntryKind::RegularFile, 0, 0};
  }
  return disk_.status(path);
}

tl::expected<std::unique_ptr<loader::File>, loader::OpenFailure> DocumentStore::open(
    std::string_view path) const {
  if (const Document* document = find(path)) return shared_text_file(document->checked);
  return disk_.open(path);
}

tl::expected<std::unique_ptr<loader::DirectoryListing>, loader::ListFailure> DocumentStore::list(
    std::string_view path) const {
  const std::string directory = normal_path(path);
  std::vector<std::string> extra;
  for (const auto& [document_path, document] : documents_) {
    // The directory is normalised but the documents' keys are compared as they stand, so keys need
    // the form that `normal_path` gives.
    if (parent_of(document_path) == directory) {
      extra.emplace_back(document_path.substr(document_path.rfind('/') + 1));
    }
  }
  auto disk = disk_.list(path);
  // The disk's failure is passed on only when no document is open directly in the directory.
  if (!disk) {
    if (extra.empty()) return tl::unexpected(disk.error());
    return std::make_unique<StoreListing>(nullptr, std::move(extra));
  }
  return std::make_unique<StoreListing>(std::move(*disk), std::move(extra));
}

std::shared_ptr<const std::string> DocumentStore::read(std::string_view path) const {
  if (const Document* document = find(path)) return document->checked;
  auto file = disk_.open(path);
  if (!file) return nullptr;
  auto text = std::make_shared<std::string>();
  std::string buffer(65536, '\0');
  for (;;) {
    auto n = (*file)->read(buffer);
    // A failure midway gives null, not the part read so far; an empty file gives an empty string.
    if (!n) return nullptr;
    if (*n == 0) break;
    text->append(buffer.data(), *n);
  }
  return text;
}

}  // namespace plotweave::lsp
