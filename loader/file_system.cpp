// The machine's file system: stat, open and read, opendir and readdir.
#include "loader/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace plotweave::loader {

namespace {

// POSIX wants the path terminated by a NUL byte; paths here are views.
std::string terminated(std::string_view path) { return std::string(path); }

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;
  ~PosixFile() override { ::close(fd_); }

  tl::expected<std::size_t, ReadFailure> read(std::span<char> buffer) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return tl::unexpected(ReadFailure{});
    }
  }

 private:
  int fd_;
};

class PosixListing final : public DirectoryListing {
 public:
  explicit PosixListing(DIR* dir) : dir_(dir) {}
  PosixListing(const PosixListing&) = delete;
  PosixListing& operator=(const PosixListing&) = delete;
  ~PosixListing() override { ::closedir(dir_); }

  tl::expected<std::optional<ListedEntry>, ListFailure> next() override {
    for (;;) {
      if (failed_) return tl::unexpected(ListFailure{});
      errno = 0;
      const dirent* entry = ::readdir(dir_);
      if (entry == nullptr) {
        if (errno == 0) return std::nullopt;
        // The listing broke off: what follows is unknown, and a directory
        // read in part must not pass for the whole of it.
        failed_ = true;
        return tl::unexpected(ListFailure{});
      }
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      return ListedEntry(name);
    }
  }

 private:
  DIR* dir_;
  bool failed_ = false;
};

}  // namespace

tl::expected<EntryStatus, QueryFailure> PosixFileSystem::status(std::string_view path) const {
  struct stat info {};
  if (::stat(terminated(path).c_str(), &info) != 0) {
    return tl::unexpected(QueryFailure{errno == ENAMETOOLONG});
  }
  EntryStatus result;
  result.device = static_cast<std::uint64_t>(info.st_dev);
  result.inode = static_cast<std::uint64_t>(info.st_ino);
  if (S_ISREG(info.st_mode)) {
    result.kind = EntryKind::RegularFile;
  } else if (S_ISDIR(info.st_mode)) {
    result.kind = EntryKind::Directory;
  } else {
    result.kind = EntryKind::Other;
  }
  return result;
}

namespace {

bool is_device(const struct stat& info) { return S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode); }

}  // namespace

tl::expected<std::unique_ptr<File>, OpenFailure> PosixFileSystem::open(
    std::string_view path) const {
  // O_NONBLOCK so that opening a FIFO never waits for a writer (reading then
  // blocks as usual), nor a device for its hardware; O_NOCTTY so that a
  // terminal never becomes ours. A device is then refused by what the
  // descriptor is, which no exchange of the path can dodge.
  const int fd =
      ::open(terminated(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return tl::unexpected(OpenFailure{});
  struct stat info {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fstat(fd, &info) != 0 || is_device(info) ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return tl::unexpected(OpenFailure{});
  }
  return std::make_unique<PosixFile>(fd);
}

tl::expected<std::unique_ptr<DirectoryListing>, ListFailure> PosixFileSystem::list(
    std::string_view path) const {
  DIR* dir = ::opendir(terminated(path).c_str());
  if (dir == nullptr) return tl::unexpected(ListFailure{});
  return std::make_unique<PosixListing>(dir);
}

}  // namespace plotweave::loader
