// The recovering load file by file: the walk, each file's image, and the
// story made of them.
#include "loader/kept_files.h"

#include <utility>

#include "loader/aspect_file.h"
#include "loader/definition_file.h"
#include "loader/diagnostic_sink.h"
#include "support/fatal.h"
#include "support/out_of_memory.h"

namespace plotweave::loader {

namespace {

// Hands each error on to the diagnostics, noting how many files the walk
// had listed when it came.
class WalkSink final : public ErrorSink {
 public:
  explicit WalkSink(StoryWalk& walk) : walk_(walk), sink_(walk.errors, walk.base.names) {}

  void aspect_file_error(AspectFileError error, std::uint64_t line,
                         std::string_view text) override {
    sink_.aspect_file_error(std::move(error), line, text);
    note();
  }
  void definition_error(DefinitionError error) override {
    sink_.definition_error(std::move(error));
    note();
  }
  void line_error(std::string_view path, LineError error, std::string_view text) override {
    sink_.line_error(path, std::move(error), text);
    note();
  }
  void refused_ways(std::string_view path, LineError error, const RefusedWays& ways) override {
    sink_.refused_ways(path, std::move(error), ways);
    note();
  }

 private:
  void note() { walk_.files_before.push_back(walk_.files.size()); }

  StoryWalk& walk_;
  DiagnosticSink sink_;
};

}  // namespace

StoryWalk walk_story(const FileSystem& file_system, std::string_view story_path,
                     std::optional<std::string_view> aspect_path) {
  StoryWalk walk;
  WalkSink sink(walk);
  if (aspect_path) load_aspect_file(file_system, walk.base, *aspect_path, sink);
  load_definition_path(file_system, walk.base, story_path, sink, nullptr, &walk.files);
  return walk;
}

KeptFile read_kept_file(const FileSystem& file_system, const TreeFile& file) {
  KeptFile kept;
  DiagnosticSink sink(kept.errors, kept.image.draft.names);
  auto opened = file_system.open(file.path);
  if (!opened) {
    sink.definition_error(DefinitionError{file.path, FailedToOpenDefinitionFile{}});
    return kept;
  }
  FileImage& image = kept.image;
  DefinitionReader reader(image.draft);
  reader.recover_into(sink);
  image.start_part(file.path, file.parent, false);
  const std::string& path = image.parts.back().path;
  const NameTree::Node node = image.draft.name_segments.add(NameTree::kRoot, file.stem);
  const support::ReadingScope reading(path);
  static_cast<void>(reader.read(**opened, node, path));  // every error went to the sink
  image.end_part();
  return kept;
}

Story merge_kept_files(const StoryWalk& walk, std::span<const KeptFile* const> files) {
  if (files.size() != walk.files.size()) support::fatal("kept files that are not the walk's");
  StoryDraft story = walk.base;
  for (std::size_t f = 0; f < files.size(); ++f) {
    FileImage image = files[f]->image;
    // The file may have been read under another walk of the same tree,
    // whose directories' nodes were numbered otherwise.
    if (!image.parts.empty()) image.parts.front().at = walk.files[f].parent;
    if (!merge_image(story, std::move(image))) {
      support::fatal("an image of the recovering load with an error");
    }
  }
  return std::move(story).finish();
}

std::vector<LoadDiagnostic> kept_errors(const StoryWalk& walk,
                                        std::span<const KeptFile* const> files) {
  std::vector<LoadDiagnostic> errors;
  std::size_t next = 0;
  for (std::size_t f = 0; f <= files.size(); ++f) {
    for (; next < walk.errors.size() && walk.files_before[next] <= f; ++next) {
      errors.push_back(walk.errors[next]);
    }
    if (f < files.size())
      errors.insert(errors.end(), files[f]->errors.begin(), files[f]->errors.end());
  }
  return errors;
}

}  // namespace plotweave::loader
