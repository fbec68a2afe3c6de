// The server's view of a story's files: the files on disk, with the text of
// the editor's open buffers in place of what is saved, and without the lock,
// swap and backup files that editors leave beside the files they edit.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "loader/file_system.h"

namespace plotweave::lsp {

// Whether an entry named `name` is an editor's own file and never part of a
// story: a lock file ".#name", a swap file ".name.swp" (or ".swo", ".swx"...),
// a backup "name~".
[[nodiscard]] bool is_editor_file(std::string_view name);

class OverlayFileSystem final : public loader::FileSystem {
 public:
  // `base` stays the caller's and must outlive this.
  explicit OverlayFileSystem(const loader::FileSystem& base) : base_(base) {}

  // The buffer at `path` (absolute, no trailing slash) now holds `text`: it is
  // read in place of the file on disk, and listed in its directory even
  // before it is saved there.
  void set(std::string_view path, std::string text);
  // The buffer was closed: the disk is read again.
  void erase(std::string_view path);
  // The text of the buffer at `path`, or nothing.
  [[nodiscard]] const std::string* find(std::string_view path) const;
  [[nodiscard]] const std::map<std::string, std::shared_ptr<const std::string>, std::less<>>&
  buffers() const {
    return buffers_;
  }

  [[nodiscard]] tl::expected<loader::EntryStatus, loader::QueryFailure> status(
      std::string_view path) const override;
  [[nodiscard]] tl::expected<std::unique_ptr<loader::File>, loader::OpenFailure> open(
      std::string_view path) const override;
  [[nodiscard]] tl::expected<std::unique_ptr<loader::DirectoryListing>, loader::ListFailure> list(
      std::string_view path) const override;

 private:
  const loader::FileSystem& base_;
  // Shared with the files opened on them, which a later edit must not change.
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> buffers_;
};

// Reads a whole file of `file_system`; nothing when it cannot be opened or read.
[[nodiscard]] std::unique_ptr<std::string> read_whole_file(const loader::FileSystem& file_system,
                                                           std::string_view path);

}  // namespace plotweave::lsp
