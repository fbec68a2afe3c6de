// The server's reading of one story: the loader's walk and, for each file,
// its text (shared with the document store when the file is open), its
// lines as the loader and the protocol count them, its index, and for a
// file of a tree its image with its errors. After an edit only the file
// that changed is read again; the story itself is made of the images by
// the analysis (see analysis.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/file_system.h"
#include "loader/kept_files.h"
#include "loader/load_diagnostic.h"
#include "lsp/document_store.h"
#include "lsp/file_index.h"
#include "lsp/name_counts.h"
#include "lsp/text_position.h"

namespace plotweave::lsp {

// One file's text as the load read it, with its lines both ways.
struct SourceText {
  std::string path;  // as the loader's messages name it
  FileRole role = FileRole::TreeFile;
  std::shared_ptr<const loader::FileText> bytes;  // null when it could not be read
  LineIndex loader_lines;                         // by line feeds, as the loader numbers lines
  LineIndex lines;                                // as the protocol numbers them

  SourceText(std::string file_path, FileRole file_role,
             std::shared_ptr<const loader::FileText> file_bytes);
  SourceText(const SourceText&) = delete;
  SourceText& operator=(const SourceText&) = delete;

  [[nodiscard]] std::string_view text() const {
    return bytes ? bytes->bytes() : std::string_view();
  }
  // Line `line` of the loader (from 1; 0 and beyond the last: empty).
  [[nodiscard]] std::string_view loader_line(std::uint32_t line) const;
  // Where line `line` of the loader begins in the text.
  [[nodiscard]] std::size_t loader_line_start(std::uint32_t line) const;
};

// One file of the story as last read.
struct ReadFile {
  std::shared_ptr<const SourceText> text;
  std::shared_ptr<const FileIndex> index;
  // A file of a tree: its image and errors (at most kMaxErrors, and how many
  // more there were).
  std::shared_ptr<const loader::KeptFile> kept;
  std::size_t more_errors = 0;
  std::shared_ptr<const NameCounts> counts;  // of the image; null without one
  // Where the text came from: the open document's text it was read from,
  // or the disk's stamp of the file when it was read from disk.
  std::shared_ptr<const std::string> source;
  std::optional<std::string> stamp;
  std::uint64_t generation = 0;  // new at every reading of the file
};

// The name of value `value` of `aspect` where it stands on the loader's
// line `line` of `file`, if it does.
[[nodiscard]] std::optional<Span> value_span(const ReadFile& file, std::uint32_t line,
                                             std::string_view aspect, std::string_view value);

// A short text that changes whenever the file or directory at the path
// changes (its modification time, size, inode), or nothing.
using Stamp = std::function<std::optional<std::string>(std::string_view path)>;

class StoryReading {
 public:
  // Errors kept per file: more are counted, not kept.
  static constexpr std::size_t kMaxErrors = 1000;

  // Reads the story at `root` (with the aspect file `aspect_path`) through
  // `store`: the walk, and every file whose text is not the one read last
  // time (the same document's, or on disk the same stamp's).
  void read(const DocumentStore& store, const std::string& root,
            const std::optional<std::string>& aspect_path, const Stamp& stamp);
  // Reads again the file at `path`, a file of the tree as the walk found it.
  // Returns false when it is no such file: the walk must be read again.
  [[nodiscard]] bool read_again(const DocumentStore& store, std::string_view path,
                                const Stamp& stamp);
  // Whether the file at `path` was read from the text that `store` holds now.
  [[nodiscard]] bool current(const DocumentStore& store, std::string_view path) const;

  [[nodiscard]] bool empty() const { return walk_ == nullptr; }
  [[nodiscard]] const std::string& root() const { return root_; }
  [[nodiscard]] const std::optional<std::string>& aspect_path() const { return aspect_path_; }
  [[nodiscard]] const std::shared_ptr<const loader::StoryWalk>& walk() const { return walk_; }
  // The aspect file first, if there is one, then the story's files in the
  // order of the walk.
  [[nodiscard]] const std::vector<ReadFile>& files() const { return files_; }
  [[nodiscard]] const ReadFile* find(std::string_view path) const;
  // The files of the tree, as the walk lists them (files() after the aspect
  // file, or nothing for a story of one file).
  [[nodiscard]] std::size_t first_tree_file() const { return first_tree_file_; }
  // The errors of the aspect file and of the walk (and of a story that is one
  // file), at most kMaxErrors per file.
  [[nodiscard]] const std::vector<loader::LoadDiagnostic>& walk_errors() const {
    return walk_errors_;
  }
  [[nodiscard]] const std::map<std::string, std::size_t, std::less<>>& more_walk_errors() const {
    return more_walk_errors_;
  }
  // New at every walk.
  [[nodiscard]] std::uint64_t walk_generation() const { return walk_generation_; }
  // The counts of the aspect file and a story of one file, read by the walk.
  [[nodiscard]] const NameCounts& walk_counts() const { return walk_counts_; }

  // The names the load met in the story's files as read: per aspect, how
  // many files name it, and per value of it how many files name that value.
  struct NameUse {
    std::uint32_t files = 0;
    std::map<std::string, std::uint32_t, std::less<>> values;
  };
  [[nodiscard]] const std::map<std::string, NameUse, std::less<>>& names() const { return names_; }
  // The directories that hold the story's files, and the root, for noticing
  // files added or removed on disk.
  [[nodiscard]] const std::vector<std::string>& directories() const { return directories_; }

 private:
  // Reads file `file` of the tree again, as the walk lists it.
  void read_file(const DocumentStore& store, std::size_t file, const loader::TreeFile& entry,
                 const Stamp& stamp);
  // Takes what an observer built of a file read just now.
  ReadFile& take(IndexBuilder::File& built, ReadFile& file, const DocumentStore& store,
                 const Stamp& stamp);

  std::string root_;
  std::optional<std::string> aspect_path_;
  std::shared_ptr<const loader::StoryWalk> walk_;
  std::vector<ReadFile> files_;
  std::size_t first_tree_file_ = 0;
  std::map<std::string, std::size_t, std::less<>> file_by_path_;
  std::vector<loader::LoadDiagnostic> walk_errors_;
  std::map<std::string, std::size_t, std::less<>> more_walk_errors_;
  std::uint64_t generation_ = 0;  // of the walk, and of each file read
  std::uint64_t walk_generation_ = 0;
  NameCounts walk_counts_;
  std::vector<std::string> directories_;
  std::map<std::string, NameUse, std::less<>> names_;
  // Adds the names of `table` (from value `first_value` on) to names_, or
  // takes them away.
  void count(const loader::SymbolTableBuilder& table, std::size_t first_value, int sign);
};

}  // namespace plotweave::lsp
