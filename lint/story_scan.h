// The lint's warnings: what loads but is probably not what the author meant.
// Names and events come from the loaded story and its source map; files
// passed over, byte order marks and headers from walking the story path as
// the loader does and looking at the first character of every line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "lint/lint.h"
#include "loader/file_system.h"
#include "loader/story.h"

namespace plotweave::lint {

struct ScanResult {
  std::vector<Diagnostic> warnings;  // in the order found
  std::uint64_t definition_files = 0;
  bool story_is_other_file = false;  // the story path is a file the walk passes over
};

// Every warning but the empty story's, in two steps: read() walks the story
// path and reads the files, needing nothing of the load, so that it can run
// on a thread of its own while the story loads; finish() adds what the
// loaded story says of names and events.
class FileScan {
 public:
  explicit FileScan(const loader::FileSystem& file_system);
  ~FileScan();
  FileScan(const FileScan&) = delete;
  FileScan& operator=(const FileScan&) = delete;

  void read(std::string_view story_path, std::optional<std::string_view> aspect_path);
  [[nodiscard]] ScanResult finish(const loader::Story& story);

 private:
  struct Scan;
  std::unique_ptr<Scan> scan_;
};

// Both steps of FileScan, one after the other.
[[nodiscard]] ScanResult scan_story(const loader::FileSystem& file_system,
                                    std::string_view story_path,
                                    std::optional<std::string_view> aspect_path,
                                    const loader::Story& story);

// Whether two names are within one edit (a character added, dropped, changed,
// or two neighbours swapped) of each other, compared by code point.
[[nodiscard]] bool within_one_edit(std::u32string_view a, std::u32string_view b);

}  // namespace plotweave::lint
