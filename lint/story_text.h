// The text of a story's files as one load read them (the observer's files
// and lines), so that hints and warnings look at a line without reading a
// file again.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "loader/file_text.h"

namespace plotweave::lint {

class StoryText {
 public:
  // A file the load read. A file read again (the same path) replaces the
  // first reading.
  void add_file(std::string_view path, std::shared_ptr<const loader::FileText> text);
  // A file's text from elsewhere (an editor's buffer); the bytes are copied.
  void add_text(std::string_view path, std::string_view bytes);

  // Line `line` (from 1) of the file at `path`, without its line end, its
  // lines cut as the load cuts them (LineReader) the first time one is
  // asked; empty for a file or line the load did not read.
  [[nodiscard]] std::string_view line(std::string_view path, std::uint64_t line) const;
  // The bytes of the file at `path` as read, or nothing.
  [[nodiscard]] const loader::FileText* file(std::string_view path) const;

 private:
  struct File {
    std::shared_ptr<const loader::FileText> text;
    bool cut = false;                    // the lines below are known
    std::vector<std::uint64_t> starts;   // of each line, by number - 1
    std::vector<std::uint64_t> lengths;  // likewise
  };
  static void cut(File& file);
  // Searched with a std::string_view.
  struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const { return absl::HashOf(path); }
  };
  // Cut into lines when first asked: a cache behind const, of the one thread
  // that reads the story's text.
  mutable absl::flat_hash_map<std::string, std::unique_ptr<File>, PathHash, std::equal_to<>> files_;
};

}  // namespace plotweave::lint
