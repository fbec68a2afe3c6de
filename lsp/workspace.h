// One story of the editor's workspace: its folder is the story's root. It
// keeps the last reading of the story's files (the loaded story, its
// problems, the index of its text) and answers the editor's questions about
// it: diagnostics, outline, symbols, completion, hover, definitions,
// references, rename and code lenses. JSON in the protocol's shapes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "loader/file_system.h"
#include "lsp/snapshot.h"
#include "lsp/story_check.h"
#include "lsp/story_index.h"
#include "lsp/text_position.h"

namespace plotweave::lsp {

struct Settings {
  // The aspect file: absolute, or relative to the story's root. Without it,
  // the one file of the root folder whose name ends in ".aspects" (the first
  // by name when there are several).
  std::optional<std::string> aspects;
  bool check_on_type = true;  // otherwise only on opening and saving
  std::uint32_t debounce_ms = 25;
  // How long the author pauses before the warnings and the exploration,
  // which take longer than the errors, are brought up to date.
  std::uint32_t analysis_delay_ms = 300;
  // The exact search's budget of states: a story whose states fit is explored
  // completely as it is checked.
  std::uint64_t search_states = 200000;
};

// What a name in the text stands for.
struct Target {
  Mention::Kind kind = Mention::Kind::Aspect;
  std::string aspect;
  std::string value;
  friend bool operator==(const Target&, const Target&) = default;
};

// The place of a mention: its file, line (from 0) and bytes of that line.
struct Place {
  const StoryFile* file = nullptr;
  const Mention* mention = nullptr;
};

class Workspace {
 public:
  explicit Workspace(std::string root) : root_(std::move(root)) {}

  [[nodiscard]] const std::string& root() const { return root_; }
  // Whether `path` is a file of this story or lies below its root.
  [[nodiscard]] bool owns(std::string_view path) const;

  // Reads the story again through `file_system`, loads it and finds its
  // errors: quick, for every edit.
  void check(const loader::FileSystem& file_system, const Settings& settings);
  // Then, when the author pauses: the lint's warnings, names nothing uses,
  // and the exploration (verdicts, lenses, its warnings), on what the last
  // check read.
  void analyze(const Settings& settings);
  [[nodiscard]] bool checked() const { return snapshot_ != nullptr; }
  [[nodiscard]] bool analyzed() const { return analyzed_; }
  [[nodiscard]] std::uint64_t checks() const { return checks_; }

  // The files whose diagnostics changed since the last call, each with its
  // whole new list (empty once its problems are gone).
  [[nodiscard]] std::vector<std::pair<std::string, nlohmann::json>> diagnostic_updates();

  // The files that show diagnostics, which are then taken as cleared.
  [[nodiscard]] std::vector<std::string> withdraw_diagnostics();

  [[nodiscard]] nlohmann::json document_symbols(std::string_view path) const;
  // Appends the events whose name holds `query` (case folded in ASCII) to
  // `out`, at most `limit` in all.
  void workspace_symbols(std::string_view query, std::size_t limit, nlohmann::json& out) const;
  [[nodiscard]] nlohmann::json completion(std::string_view path, std::string_view line_text,
                                          std::size_t byte) const;
  [[nodiscard]] nlohmann::json hover(std::string_view path, std::uint32_t line,
                                     std::uint32_t character) const;
  [[nodiscard]] nlohmann::json definition(std::string_view path, std::uint32_t line,
                                          std::uint32_t character) const;
  [[nodiscard]] nlohmann::json references(std::string_view path, std::uint32_t line,
                                          std::uint32_t character,
                                          bool include_declaration) const;
  [[nodiscard]] nlohmann::json prepare_rename(std::string_view path, std::uint32_t line,
                                              std::uint32_t character) const;
  // A WorkspaceEdit, or why the rename is refused.
  [[nodiscard]] tl::expected<nlohmann::json, std::string> rename(std::string_view path,
                                                                 std::uint32_t line,
                                                                 std::uint32_t character,
                                                                 std::string_view new_name) const;
  [[nodiscard]] nlohmann::json code_lens(std::string_view path) const;

  // The files and directories read by the last check, for noticing changes
  // on disk: a changed stamp of any of them calls for a new check.
  [[nodiscard]] std::vector<std::string> watched_paths() const;

  // The aspect file in use, if any.
  [[nodiscard]] const std::optional<std::string>& aspect_path() const { return aspect_path_; }
  // The story of the last check, if it loaded.
  [[nodiscard]] const loader::Story* story() const { return check_.story.get(); }

 private:
  struct IndexedFile {
    StoryFile file;
    std::shared_ptr<const FileIndex> index;
    std::shared_ptr<const LineIndex> lines;
  };
  // What the verdicts of the exploration say about one event.
  struct EventVerdict {
    std::size_t ways = 0;
    std::string lens;   // "2 ways · reachable in 3 steps"
    std::string hover;  // the same, with the why
  };

  [[nodiscard]] const IndexedFile* find_file(std::string_view path) const;
  [[nodiscard]] std::optional<std::uint32_t> byte_at(const IndexedFile& file, std::uint32_t line,
                                                     std::uint32_t character) const;
  [[nodiscard]] const Mention* mention_at(const IndexedFile& file, std::uint32_t line,
                                          std::size_t byte) const;
  // The file at `path` and the mention under the cursor in it; either is null
  // when there is none (the mention always is when the file is).
  struct Pointed {
    const IndexedFile* file = nullptr;
    const Mention* mention = nullptr;
  };
  [[nodiscard]] Pointed mention_under(std::string_view path, std::uint32_t line,
                                      std::uint32_t character) const;
  [[nodiscard]] const Header* header_at(const IndexedFile& file, std::uint32_t line) const;
  [[nodiscard]] std::vector<Place> mentions_of(const Target& target) const;
  [[nodiscard]] nlohmann::json range_of(const IndexedFile& file, std::uint32_t line,
                                        std::uint32_t begin, std::uint32_t end) const;
  [[nodiscard]] nlohmann::json location_of(const Place& place) const;
  [[nodiscard]] nlohmann::json diagnostic_of(const Problem& problem) const;
  // The event id of event `event` of file `file`, when the story loaded.
  [[nodiscard]] std::optional<std::uint64_t> event_id(std::size_t file, std::size_t event) const;
  void find_unused(std::vector<Problem>& problems) const;
  void explore(const Settings& settings);
  void reset_verdicts();
  // The verdict of event `event`, its ways filled in when first asked.
  [[nodiscard]] const EventVerdict& verdict(std::uint64_t event) const;
  [[nodiscard]] std::string aspect_hover(const Target& target) const;

  std::string root_;
  std::optional<std::string> aspect_path_;
  std::unique_ptr<Snapshot> snapshot_;
  std::vector<IndexedFile> files_;  // the snapshot's files, in the loader's order
  std::map<std::string, std::size_t, std::less<>> file_by_path_;
  // Per file, per event of its index: the model's event id, found by the
  // event's file and line; nothing for an event the story does not hold.
  std::vector<std::vector<std::optional<std::uint64_t>>> event_ids_;
  StoryCheck check_;
  mutable std::vector<EventVerdict> verdicts_;  // by event id
  // The warnings of the last analysis, and the texts it read: a warning
  // shows while its file is unchanged since.
  std::vector<Problem> findings_;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> analyzed_texts_;
  bool analyzed_ = false;
  // Names of the last story that loaded: aspect, then its values in id order.
  std::map<std::string, std::vector<std::string>, std::less<>> last_names_;
  // What each file's last published list held: its errors, and the
  // analysis whose warnings it showed (0: none).
  struct Published {
    nlohmann::json errors;  // null when there are none
    std::uint64_t warnings = 0;
    bool empty = true;
  };
  std::map<std::string, Published> published_;  // by URI
  std::map<std::string, nlohmann::json> warnings_json_;  // by URI, made by the analysis
  std::uint64_t analysis_generation_ = 0;
  std::uint64_t checks_ = 0;
};

}  // namespace plotweave::lsp
