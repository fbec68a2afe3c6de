// A file system held in memory, for tests: files, directories listed in the
// order their entries were added, and the failures that a real file system
// produces only rarely or only for users other than root (unreadable files,
// unlistable directories, entries the listing cannot describe, listings that
// break off part-way, read errors).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/file_system.h"

namespace plotweave::loader {

struct MemoryFileOptions {
  bool unopenable = false;
  // Reading fails once this many bytes have been handed out.
  std::optional<std::size_t> fail_after;
  // At most this many bytes per read, to show reads that return less.
  std::size_t max_read = static_cast<std::size_t>(-1);
};

class MemoryFileSystem final : public FileSystem {
 public:
  // Each call below creates missing parent directories (split at '/') and
  // appends the new entry's name to its parent's listing.
  void add_file(std::string_view path, std::string_view contents, MemoryFileOptions options = {});
  void add_directory(std::string_view path, bool unlistable = false);
  // Something that is neither a regular file nor a directory (a FIFO, a device).
  void add_other(std::string_view path);
  // An entry that is listed but cannot be queried, like a dangling link.
  void add_dangling(std::string_view path);
  // An entry of `directory` that its listing reports as an error.
  void add_entry_failure(std::string_view directory);
  // The listing of `directory` breaks off after yielding `entries` entries.
  void fail_listing_after(std::string_view directory, std::size_t entries);

  [[nodiscard]] tl::expected<EntryStatus, QueryFailure> status(
      std::string_view path) const override;
  [[nodiscard]] tl::expected<std::unique_ptr<File>, OpenFailure> open(
      std::string_view path) const override;
  [[nodiscard]] tl::expected<std::unique_ptr<DirectoryListing>, ListFailure> list(
      std::string_view path) const override;

  // Paths longer than `bytes` cannot be queried, as on a system whose limit
  // it is.
  void limit_paths_to(std::size_t bytes) { path_limit_ = bytes; }

  // How many times a file was opened: tests of stopping at the first error
  // show that later files were never read.
  [[nodiscard]] std::size_t open_count(std::string_view path) const;

 private:
  enum class Kind : std::uint8_t { File, Directory, Other, Dangling };
  struct Node {
    Kind kind = Kind::Directory;
    std::string contents;
    MemoryFileOptions options;
    bool unlistable = false;
    std::optional<std::size_t> listing_fails_after;
    std::vector<std::optional<std::string>> entries;  // nullopt: an entry failure
    std::uint64_t inode = 0;
    mutable std::size_t opened = 0;
  };

  Node& add(std::string_view path, Kind kind);
  [[nodiscard]] const Node* find(std::string_view path) const;

  std::map<std::string, Node, std::less<>> nodes_;
  std::size_t path_limit_ = static_cast<std::size_t>(-1);
};

}  // namespace plotweave::loader
