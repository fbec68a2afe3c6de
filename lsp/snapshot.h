// One consistent reading of a story's files: the server walks the tree as the
// loader does, through the overlay of open buffers, and keeps every answer
// (entry kinds, listings, file texts), so that the loader and the server's
// own index of the text see exactly the same bytes, read once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/file_system.h"
#include "lsp/story_index.h"

namespace plotweave::lsp {

struct StoryFile {
  std::string path;  // as the loader's messages name it
  FileRole role = FileRole::TreeFile;
  std::vector<std::string> segments;        // the walk's name segments of its events
  std::shared_ptr<const std::string> text;  // nothing when it cannot be read
};

class Snapshot final : public loader::FileSystem {
 public:
  // Walks `root` through `file_system` (and reads `aspect_path`, if given).
  Snapshot(const loader::FileSystem& file_system, std::string_view root,
           std::optional<std::string_view> aspect_path);

  // The story's files in the loader's order: the aspect file first, then the
  // definition files in the order of the walk.
  [[nodiscard]] const std::vector<StoryFile>& files() const { return files_; }
  // The directories walked, for noticing that their entries changed.
  [[nodiscard]] const std::vector<std::string>& directories() const { return directories_; }

  [[nodiscard]] tl::expected<loader::EntryStatus, loader::QueryFailure> status(
      std::string_view path) const override;
  [[nodiscard]] tl::expected<std::unique_ptr<loader::File>, loader::OpenFailure> open(
      std::string_view path) const override;
  [[nodiscard]] tl::expected<std::unique_ptr<loader::DirectoryListing>, loader::ListFailure> list(
      std::string_view path) const override;

 private:
  void walk(const loader::FileSystem& file_system, const std::string& path,
            std::vector<std::string>& segments, bool is_root);
  void read(const loader::FileSystem& file_system, const std::string& path, FileRole role,
            const std::vector<std::string>& segments);

  std::map<std::string, tl::expected<loader::EntryStatus, loader::QueryFailure>, std::less<>>
      statuses_;
  struct Listing {
    std::vector<std::optional<std::string>> entries;
    bool broken = false;  // the listing broke off after these
  };
  std::map<std::string, Listing, std::less<>> listings_;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> texts_;
  std::vector<StoryFile> files_;
  std::vector<std::string> directories_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> open_directories_;  // device, inode
};

}  // namespace plotweave::lsp
