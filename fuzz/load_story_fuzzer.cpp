// Fuzz target of the whole path from files to report: the input becomes a
// definition file or a small tree of them, and perhaps an aspect file, in the
// in-memory file system; the story is loaded, checked against the reference
// invariants, analysed, compared with the reference analysis and printed into
// a memory buffer. A load error must print as one line of UTF-8.
//
// Input: a byte of flags, a byte for where a read fails, a byte for the size
// of reads, a byte for the line buffer, then the files' contents separated by
// NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/analysis.h"
#include "support/output_buffer.h"
#include "check/report.h"
#include "fuzz/story_invariants.h"
#include "loader/aspect_file.h"
#include "loader/definition_tree.h"
#include "loader/load_error.h"
#include "loader/load_story.h"
#include "loader/memory_file_system.h"
#include "support/utf8.h"

namespace {

namespace check = plotweave::check;
namespace fuzz = plotweave::fuzz;
namespace loader = plotweave::loader;

enum Flags : std::uint8_t {
  kAspectFile = 1U << 0,      // the first part is an aspect file
  kTree = 1U << 1,            // the definition parts form a directory tree
  kFailDefinition = 1U << 2,  // reading the first definition file fails
  kFailAspects = 1U << 3,     // reading the aspect file fails
  kSmallBuffer = 1U << 4,     // read lines through a buffer of a few bytes
};

void require(bool condition, const char* what) {
  if (!condition) fuzz::require_none(std::string(what), "load_story fuzzer");
}

std::vector<std::string_view> split_at_nul(std::string_view bytes) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t nul = bytes.find('\0');
    parts.push_back(bytes.substr(0, nul));
    if (nul == std::string_view::npos) return parts;
    bytes.remove_prefix(nul + 1);
  }
}

// Loads as load_story does, but through a line buffer of `buffer_size` bytes.
tl::expected<loader::Story, loader::LoadError> load_with_buffer(
    const loader::FileSystem& file_system, std::string_view story_path,
    std::optional<std::string_view> aspect_path, std::size_t buffer_size) {
  loader::StoryDraft story;
  if (aspect_path) {
    if (auto loaded = loader::load_aspect_file(file_system, story, *aspect_path, buffer_size);
        !loaded) {
      return tl::unexpected(loader::LoadError{std::move(loaded.error())});
    }
  }
  if (auto loaded = loader::load_definition_path(file_system, story, story_path, buffer_size);
      !loaded) {
    return tl::unexpected(loader::LoadError{std::move(loaded.error())});
  }
  return std::move(story).finish();
}

// The report as it would reach standard output.
std::string print_into_memory(const check::StructuralReport& report, const loader::Story& story) {
  char* text = nullptr;
  std::size_t length = 0;
  std::FILE* memory = open_memstream(&text, &length);
  require(memory != nullptr, "open_memstream");
  {
    plotweave::support::OutputBuffer buffer(memory);
    check::print_report(report, story, buffer);
    require(buffer.finish().has_value(), "writing the report into memory failed");
  }
  std::fclose(memory);
  std::string output(text, length);
  std::free(text);
  // Every section ends with its closing empty line.
  require(output.empty() || output.ends_with("\n\n"), "report does not end with an empty line");
  require(plotweave::support::is_valid_utf8(output), "report is not UTF-8");
  return output;
}

// Loads, checks and prints; the result is what the command would write: the
// report, or the error's message.
std::string run_checked(const loader::FileSystem& files, std::string_view story_path,
                        std::optional<std::string_view> aspect_path,
                        std::optional<std::size_t> buffer_size) {
  auto story = buffer_size ? load_with_buffer(files, story_path, aspect_path, *buffer_size)
                           : loader::load_story(files, story_path, aspect_path);
  if (!story) {
    const std::string message = loader::to_string(story.error());
    require(!message.empty(), "empty error message");
    require(message.back() != '\n', "error message ends with a line feed");
    require(plotweave::support::is_valid_utf8(message), "error message is not UTF-8");
    return "error: " + message;
  }
  fuzz::require_none(fuzz::check_story(*story), "story invariant");
  const fuzz::ReferenceReport reference = fuzz::reference_report(*story);
  const check::StructuralReport report = check::analyze_story(*story);
  fuzz::require_none(fuzz::compare_report(report, reference), "analysis");
  return print_into_memory(report, *story);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t flags = data[0];
  const std::size_t fail_after = data[1];
  const std::size_t max_read = data[2] == 0 ? static_cast<std::size_t>(-1) : data[2];
  const std::size_t buffer_size = data[3] % 32 + 1;
  std::vector<std::string_view> parts =
      split_at_nul(std::string_view(reinterpret_cast<const char*>(data + 4), size - 4));

  loader::MemoryFileSystem files;
  std::optional<std::string_view> aspect_path;
  if ((flags & kAspectFile) != 0) {
    loader::MemoryFileOptions options;
    options.max_read = max_read;
    if ((flags & kFailAspects) != 0) options.fail_after = fail_after;
    files.add_file("aspects.txt", parts.front(), options);
    aspect_path = "aspects.txt";
    parts.erase(parts.begin());
  }
  std::string_view story_path = "story.pvd";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    loader::MemoryFileOptions options;
    options.max_read = max_read;
    if (i == 0 && (flags & kFailDefinition) != 0) options.fail_after = fail_after;
    if ((flags & kTree) == 0) {
      files.add_file("story.pvd", parts[i], options);
      break;
    }
    // Files at the depths 0, 1, 2, 0, 1, ... below the story directory.
    static const char* const kDirectories[] = {"story/", "story/cellar/", "story/cellar/deep/"};
    const std::string path =
        std::string(kDirectories[i % 3]) + static_cast<char>('a' + i % 26) + std::to_string(i) +
        ".pvd";
    files.add_file(path, parts[i], options);
    story_path = "story";
  }
  if (parts.empty()) files.add_directory("story");
  if (parts.empty()) story_path = "story";

  const std::string result = run_checked(files, story_path, aspect_path, std::nullopt);
  // The recovering load never crashes, and agrees with the exact one.
  bool failed = false;
  fuzz::require_none(fuzz::compare_recovering(files, story_path, aspect_path, failed),
                     "recovering load");
  // The size of the line buffer is invisible: a tiny one gives the same
  // report or the same message as the default.
  if ((flags & kSmallBuffer) != 0) {
    require(run_checked(files, story_path, aspect_path, buffer_size) == result,
            "the line buffer's size changed the outcome");
  }
  return 0;
}
