// The loader's view of the file system: the kind of an entry, reading a file,
// listing a directory. The machine's own file system and an in-memory one for
// tests (which can fail where chmod cannot, since tests run as root) both
// implement it. Paths are bytes, used unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tl/expected.hpp>

namespace plotweave::loader {

// The causes of failures are not kept: messages never show them. Only a
// path too long for the system to look up is told apart, since a walk that
// reaches one has met a directory it cannot read to the end.
struct QueryFailure {
  bool path_too_long = false;
};
struct OpenFailure {};
struct ReadFailure {};
struct ListFailure {};
struct EntryFailure {};

enum class EntryKind : std::uint8_t { RegularFile, Directory, Other };

// What an entry is, links followed. A directory is known by its device and
// inode, so that a walk can tell when a link leads back to where it came from.
struct EntryStatus {
  EntryKind kind = EntryKind::Other;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// A file open for reading; closed when destroyed.
class File {
 public:
  virtual ~File() = default;
  // Reads up to `buffer.size()` bytes into `buffer` and returns their number;
  // 0 only at the end of the file. Fails when the bytes cannot be read (a
  // directory opened as a file fails here, not at opening).
  [[nodiscard]] virtual tl::expected<std::size_t, ReadFailure> read(std::span<char> buffer) = 0;
};

// One entry of a listing: its name (valid until the next call of next()), or
// an entry that the listing reports but cannot describe.
using ListedEntry = tl::expected<std::string_view, EntryFailure>;

// The entries of one directory, in the order the file system yields them,
// without "." and "..". Closed when destroyed.
class DirectoryListing {
 public:
  virtual ~DirectoryListing() = default;
  // The next entry, or nothing once the listing is exhausted. Fails when the
  // listing breaks off part-way (an I/O error): the rest of the directory is
  // unknown, so the directory cannot be read; every later call fails too.
  [[nodiscard]] virtual tl::expected<std::optional<ListedEntry>, ListFailure> next() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Fails when the entry does not exist or cannot be queried (a dangling link).
  [[nodiscard]] virtual tl::expected<EntryStatus, QueryFailure> status(
      std::string_view path) const = 0;
  // Opens without waiting (a FIFO without a writer must not hang). Fails for
  // a character or block device, which holds no text (and /dev/zero never
  // ends); a FIFO opens.
  [[nodiscard]] virtual tl::expected<std::unique_ptr<File>, OpenFailure> open(
      std::string_view path) const = 0;
  // Fails when the listing cannot be started.
  [[nodiscard]] virtual tl::expected<std::unique_ptr<DirectoryListing>, ListFailure> list(
      std::string_view path) const = 0;
};

// The machine's file system, through POSIX calls.
class PosixFileSystem final : public FileSystem {
 public:
  [[nodiscard]] tl::expected<EntryStatus, QueryFailure> status(
      std::string_view path) const override;
  [[nodiscard]] tl::expected<std::unique_ptr<File>, OpenFailure> open(
      std::string_view path) const override;
  [[nodiscard]] tl::expected<std::unique_ptr<DirectoryListing>, ListFailure> list(
      std::string_view path) const override;
};

}  // namespace plotweave::loader
