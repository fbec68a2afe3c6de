// One story of the editor's workspace, and everything the server keeps of
// it in one place: its folder (the story's root) and aspect file, the
// reading of its files, the last analysis, and what each file's list of
// diagnostics last held.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lsp/analysis.h"
#include "lsp/document_store.h"
#include "lsp/features.h"
#include "lsp/story_reading.h"

namespace plotweave::lsp {

class Workspace {
 public:
  explicit Workspace(std::string root) : root_(std::move(root)) {}

  [[nodiscard]] const std::string& root() const { return root_; }
  // Whether `path` is a file of this story or lies below its root.
  [[nodiscard]] bool owns(std::string_view path) const;

  // Reads the story anew through `store`: the aspect file (the setting's,
  // or the one found beside the story), the walk, and the files whose text
  // changed.
  void read(const DocumentStore& store, const Settings& settings, const Stamp& stamp);
  // Reads again the one file at `path` (the whole story when it is not a
  // file of the tree as last walked).
  void read_again(const DocumentStore& store, std::string_view path, const Settings& settings,
                  const Stamp& stamp);
  [[nodiscard]] bool was_read() const { return !reading_.empty(); }
  [[nodiscard]] const StoryReading& reading() const { return reading_; }
  [[nodiscard]] std::uint64_t reads() const { return reads_; }

  // What the analysis of the story as read needs; then its result.
  [[nodiscard]] AnalysisInput analysis_input(const DocumentStore& store,
                                             const Settings& settings) const;
  void adopt(std::shared_ptr<const Analysis> analysis);
  // The last analysis adopted, and whether it read the files as last read.
  [[nodiscard]] const Analysis* analysis() const { return analysis_.get(); }
  [[nodiscard]] bool analysis_current() const;
  // Whether the analysis of the file at `path` is the one read.
  [[nodiscard]] bool analysed_as_read(std::string_view path) const;

  // The files whose diagnostics changed since the last call, each with its
  // whole new list (empty once its problems are gone).
  [[nodiscard]] std::vector<std::pair<std::string, std::vector<Diagnostic>>> diagnostic_updates();
  // The files that show diagnostics, which are then taken as cleared.
  [[nodiscard]] std::vector<std::string> withdraw_diagnostics();

  // The files and directories read, for noticing changes on disk: a
  // changed stamp of any of them calls for reading again.
  [[nodiscard]] std::vector<std::string> watched_paths() const;

 private:
  [[nodiscard]] std::vector<Problem> errors_of(const ReadFile& file) const;

  std::string root_;
  StoryReading reading_;
  std::shared_ptr<const Analysis> analysis_;
  std::uint64_t analyses_ = 0;
  std::uint64_t reads_ = 0;
  // An aspect file that is no regular file, refused unread.
  std::optional<loader::LoadDiagnostic> refused_aspect_file_;
  // The last analysis's warnings, by file.
  std::map<std::string, std::vector<const Problem*>, std::less<>> warnings_;
  // What each file's last published list was made of: the reading of the
  // file its errors came from, the walk whose errors it showed, and the
  // analysis whose warnings it showed (0: none).
  struct Published {
    std::uint64_t text = 0;
    std::uint64_t walk = 0;
    std::uint64_t analysis = 0;
    bool empty = true;
  };
  std::map<std::string, Published, std::less<>> published_;  // by path
};

}  // namespace plotweave::lsp
