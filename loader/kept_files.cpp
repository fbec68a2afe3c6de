// The recovering load file by file: the walk, each file's image, and the
// story made of them.
#include "loader/kept_files.h"

#include <memory>
#include <utility>
#include <variant>

#include "loader/aspect_file.h"
#include "loader/definition_file.h"
#include "loader/diagnostic_sink.h"
#include "support/fatal.h"
#include "support/out_of_memory.h"

namespace plotweave::loader {

namespace {

// Hands each error on to the diagnostics, noting how many files the walk
// had listed when it came; at most a number of each file's, the rest counted.
class WalkSink final : public ErrorSink {
 public:
  WalkSink(StoryWalk& walk, std::size_t most) : walk_(walk), sink_(walk.errors, walk.base.names), most_(most) {}

  void aspect_file_error(AspectFileError error, std::uint64_t line,
                         std::string_view text) override {
    // The limit is checked while the error still owns its path, before it is moved on. An error
    // over the limit stops here without a note, since it adds nothing to walk.errors.
    if (!room(error.path)) return;
    sink_.aspect_file_error(std::move(error), line, text);
    note();
  }
  void definition_error(DefinitionError error) override {
    if (!room(error.path)) return;
    sink_.definition_error(std::move(error));
    note();
  }
  void line_error(std::string_view path, LineError error, std::string_view text) override {
    if (!room(path)) return;
    sink_.line_error(path, std::move(error), text);
    note();
  }
  void refused_ways(std::string_view path, LineError error, const RefusedWays& ways) override {
    if (!room(path)) return;
    sink_.refused_ways(path, std::move(error), ways);
    note();
  }

 private:
  // Runs once for each error handed to sink_, because kept_errors reads files_before at the same
  // index as errors. An error noted with 2 came after files 0 and 1 were listed, so it goes
  // between the errors of file 1 and those of file 2.
  void note() { walk_.files_before.push_back(walk_.files.size()); }
  // Counts by path, as one walk can meet errors in several files. With most_ at 2, a file of five
  // errors gets true twice and ends with 3 in more_errors; a file within its limit has no entry
  // there.
  bool room(std::string_view path) {
    auto it = kept_.find(path);
    if (it == kept_.end()) it = kept_.emplace(std::string(path), 0).first;
    if (it->second < most_) {
      ++it->second;
      return true;
    }
    auto more = walk_.more_errors.find(path);
    if (more == walk_.more_errors.end())
      more = walk_.more_errors.emplace(std::string(path), 0).first;
    ++more->second;
    return false;
  }

  StoryWalk& walk_;
  DiagnosticSink sink_;
  std::size_t most_;
  std::map<std::string, std::size_t, std::less<>> kept_;  // errors kept, by path
};

// Keeps at most a number of errors, counting the rest.
class CappedSink final : public ErrorSink {
 public:
  CappedSink(KeptFile& kept, std::size_t most) : kept_(kept), sink_(kept.errors, kept.image.draft.names), most_(most) {}

  void aspect_file_error(AspectFileError error, std::uint64_t line,
                         std::string_view text) override {
    if (room()) sink_.aspect_file_error(std::move(error), line, text);
  }
  void definition_error(DefinitionError error) override {
    if (room()) sink_.definition_error(std::move(error));
  }
  void line_error(std::string_view path, LineError error, std::string_view text) override {
    if (room()) sink_.line_error(path, std::move(error), text);
  }
  void refused_ways(std::string_view path, LineError error, const RefusedWays& ways) override {
    if (room()) sink_.refused_ways(path, std::move(error), ways);
  }

 private:
  // The image is of one file, so the length of kept_.errors serves as the count. A limit of 0
  // keeps nothing and counts every error.
  bool room() {
    if (kept_.errors.size() < most_) return true;
    ++kept_.more_errors;
    return false;
  }

  KeptFile& kept_;
  DiagnosticSink sink_;
  std::size_t most_;
};

}  // namespace

StoryWalk walk_story(const FileSystem& file_system, std::string_view story_path,
                     std::optional<std::string_view> aspect_path, LoadObserver* observer,
                     std::size_t max_errors) {
  StoryWalk walk;
  WalkSink sink(walk, max_errors);
  // Comes before the walk, while walk.files is still empty: the aspect file's errors are noted
  // with 0 and so precede those of every listed file.
  if (aspect_path) load_aspect_file(file_system, walk.base, *aspect_path, sink, observer);
  load_definition_path(file_system, walk.base, story_path, sink, observer, &walk.files);
  return walk;
}

KeptFile read_kept_file(const FileSystem& file_system, const TreeFile& file, LoadObserver* observer,
                        std::size_t max_errors) {
  KeptFile kept;
  CappedSink sink(kept, max_errors);
  // Drops a part that may already have been started, so that the image has no parts, which
  // merge_kept_files tests for. The move is spelled out because `kept` is captured by reference
  // and would otherwise be copied; it must not be used afterwards.
  const auto failed_to_open = [&] {
    kept.image = FileImage{};
    kept.more_errors = 0;
    sink.definition_error(DefinitionError{file.path, FailedToOpenDefinitionFile{}});
    return std::move(kept);
  };
  std::unique_ptr<File> opened;
  // Without an observer the file is opened here, before a part is started; with one, read_observed
  // does the opening and reports a failure below.
  if (observer == nullptr) {
    auto open = file_system.open(file.path);
    if (!open) return failed_to_open();
    opened = std::move(*open);
  }
  FileImage& image = kept.image;
  DefinitionReader reader(image.draft);
  reader.recover_into(sink);
  image.start_part(file.path, file.parent, false);
  const std::string& path = image.parts.back().path;
  // The node is numbered in the image's own name tree, directly under its root, so the image does
  // not depend on the walk's numbering.
  const NameTree::Node node = image.draft.name_segments.add(NameTree::kRoot, file.stem);
  const support::ReadingScope reading(path);
  // Every error goes to the sink; with an observer the file is read whole.
  if (observer != nullptr) {
    reader.observe_into(*observer);
    const auto read = reader.read_observed(file_system, path, node, FileRole::TreeFile);
    if (!read && std::holds_alternative<DefinitionReader::FailedToOpen>(read.error())) {
      return failed_to_open();
    }
  } else {
    static_cast<void>(reader.read(*opened, node, path));
  }
  image.end_part();
  return kept;
}

Story merge_kept_files(const StoryWalk& walk, std::span<const KeptFile* const> files) {
  // Files are paired with walk.files by position, and only the number is checked. For a story of
  // one file both are empty, and the base alone makes the story.
  if (files.size() != walk.files.size()) support::fatal("kept files that are not the walk's");
  StoryDraft story = walk.base;
  for (std::size_t f = 0; f < files.size(); ++f) {
    // A copy, since merge_image consumes its image and the kept one must serve later merges; the
    // base is copied above for the same reason.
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
  // One round more than there are files, for walk errors found after the last was listed. With two
  // files and files_before 0, 1, 2, the order is: first walk error, file 0, second walk error,
  // file 1, third walk error. Errors that were only counted do not appear.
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
