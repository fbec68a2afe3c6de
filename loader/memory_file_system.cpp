// The in-memory file system for tests.
#include "loader/memory_file_system.h"

#include <algorithm>
#include <cstring>

#include "support/fatal.h"

namespace plotweave::loader {

namespace {

// Views the node's text without copying it, so a file must not outlive the file system that opened
// it. The position belongs to this object: opening a path twice gives two independent readers.
class MemoryFile final : public File {
 public:
  MemoryFile(std::string_view contents, const MemoryFileOptions& options)
      : contents_(contents), options_(options) {}

  tl::expected<std::size_t, ReadFailure> read(std::span<char> buffer) override {
    // Cannot wrap, because a read never moves the position past the end of the contents.
    std::size_t available = contents_.size() - position_;
    if (options_.fail_after) {
      // Bytes before the failing point are still handed out. With 10 bytes, a limit of 5 and a
      // large buffer, the first read returns 5 and the next fails. A limit equal to the size fails
      // where the end would be; a larger one is never reached.
      if (position_ >= *options_.fail_after) return tl::unexpected(ReadFailure{});
      available = std::min(available, *options_.fail_after - position_);
    }
    // At the end of the contents this is 0, which is how the end of the file is reported.
    const std::size_t n = std::min({available, buffer.size(), options_.max_read});
    std::memcpy(buffer.data(), contents_.data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  std::string_view contents_;
  MemoryFileOptions options_;
  std::size_t position_ = 0;
};

// Refers to the node's own entries, so the file system must outlive the listing.
class MemoryListing final : public DirectoryListing {
 public:
  MemoryListing(const std::vector<std::optional<std::string>>& entries,
                std::optional<std::size_t> fail_after)
      : entries_(entries), fail_after_(fail_after) {}

  tl::expected<std::optional<ListedEntry>, ListFailure> next() override {
    // Tested before the end, so a limit equal to the number of entries gives a failure instead of
    // a normal end.
    if (fail_after_ && next_ >= *fail_after_) return tl::unexpected(ListFailure{});
    if (next_ == entries_.size()) return std::nullopt;
    const std::optional<std::string>& entry = entries_[next_++];
    // The index has already moved on, so a bad entry does not stop the listing: the next call
    // yields the entry after it.
    if (!entry) return ListedEntry(tl::unexpected(EntryFailure{}));
    return ListedEntry(std::string_view(*entry));
  }

 private:
  const std::vector<std::optional<std::string>>& entries_;
  std::optional<std::size_t> fail_after_;
  std::size_t next_ = 0;
};

}  // namespace

// Adding "story/cellar/stairs.pvd" to an empty file system recurses through add_directory: "story"
// is made first, then "cellar" is listed in it, then "stairs.pvd" in "cellar".
MemoryFileSystem::Node& MemoryFileSystem::add(std::string_view path, Kind kind) {
  // Adding a path again would list its name twice in the parent and overwrite the node's kind.
  if (nodes_.contains(path)) support::fatal("MemoryFileSystem: path added twice");
  const std::size_t slash = path.rfind('/');
  // A path whose only slash is the leading one, such as "/a", gets no parent and appears in no
  // listing.
  if (slash != std::string_view::npos && slash > 0) {
    const std::string_view parent = path.substr(0, slash);
    if (!nodes_.contains(parent)) add_directory(parent);
    Node& parent_node = nodes_.find(parent)->second;
    if (parent_node.kind != Kind::Directory) {
      support::fatal("MemoryFileSystem: parent is not a directory");
    }
    parent_node.entries.emplace_back(std::string(path.substr(slash + 1)));
  }
  Node& node = nodes_[std::string(path)];
  node.kind = kind;
  // Taken after the insertion, so numbering starts at 1, and as nodes are never removed, no two
  // share an inode.
  node.inode = nodes_.size();
  return node;
}

const MemoryFileSystem::Node* MemoryFileSystem::find(std::string_view path) const {
  auto it = nodes_.find(path);
  // "story/" names the same directory as "story".
  while (it == nodes_.end() && path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
    it = nodes_.find(path);
  }
  return it == nodes_.end() ? nullptr : &it->second;
}

void MemoryFileSystem::add_file(std::string_view path, std::string_view contents,
                                MemoryFileOptions options) {
  Node& node = add(path, Kind::File);
  // Open files view this copy, not the caller's text.
  node.contents = std::string(contents);
  node.options = options;
}

void MemoryFileSystem::add_directory(std::string_view path, bool unlistable) {
  add(path, Kind::Directory).unlistable = unlistable;
}

void MemoryFileSystem::add_other(std::string_view path) { add(path, Kind::Other); }

void MemoryFileSystem::add_dangling(std::string_view path) { add(path, Kind::Dangling); }

void MemoryFileSystem::add_entry_failure(std::string_view directory) {
  if (!nodes_.contains(directory)) add_directory(directory);
  // Adds no node: only the listing shows this entry, at its place in the order of adding.
  nodes_.find(directory)->second.entries.emplace_back(std::nullopt);
}

// Failed entries count towards `entries` too, and 0 makes the first call fail.
void MemoryFileSystem::fail_listing_after(std::string_view directory, std::size_t entries) {
  if (!nodes_.contains(directory)) add_directory(directory);
  nodes_.find(directory)->second.listing_fails_after = entries;
}

tl::expected<EntryStatus, QueryFailure> MemoryFileSystem::status(std::string_view path) const {
  // Tested before the lookup, so an overlong path gives this failure whether or not it exists.
  // Opening and listing do not apply the limit.
  if (path.size() > path_limit_) return tl::unexpected(QueryFailure{true});
  const Node* node = find(path);
  if (node == nullptr || node->kind == Kind::Dangling) return tl::unexpected(QueryFailure{});
  EntryStatus result;
  // All nodes share one device, so the inode alone tells them apart.
  result.device = 1;
  result.inode = node->inode;
  switch (node->kind) {
    case Kind::File:
      result.kind = EntryKind::RegularFile;
      break;
    case Kind::Directory:
      result.kind = EntryKind::Directory;
      break;
    case Kind::Other:
    case Kind::Dangling:
      result.kind = EntryKind::Other;
      break;
  }
  return result;
}

tl::expected<std::unique_ptr<File>, OpenFailure> MemoryFileSystem::open(
    std::string_view path) const {
  const Node* node = find(path);
  if (node == nullptr || node->kind == Kind::Dangling || node->options.unopenable) {
    return tl::unexpected(OpenFailure{});
  }
  // Only successful opens count. The counter is mutable because opening is a const operation.
  ++node->opened;
  // As on Linux, a directory opens and then fails to read; anything else
  // (a FIFO without a writer) reads as empty.
  if (node->kind == Kind::Directory) {
    return std::make_unique<MemoryFile>(std::string_view(), MemoryFileOptions{false, 0});
  }
  return std::make_unique<MemoryFile>(node->contents, node->options);
}

tl::expected<std::unique_ptr<DirectoryListing>, ListFailure> MemoryFileSystem::list(
    std::string_view path) const {
  const Node* node = find(path);
  if (node == nullptr || node->kind != Kind::Directory || node->unlistable) {
    return tl::unexpected(ListFailure{});
  }
  return std::make_unique<MemoryListing>(node->entries, node->listing_fails_after);
}

// A path that does not exist gives 0, the same as one never opened.
std::size_t MemoryFileSystem::open_count(std::string_view path) const {
  const Node* node = find(path);
  return node == nullptr ? 0 : node->opened;
}

}  // namespace plotweave::loader
