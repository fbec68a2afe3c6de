// The walk over the story path: a definition file, or a directory tree whose
// regular files with the extension "pvd" are definition files, depth first in
// the order the file system lists the entries.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "loader/error_sink.h"
#include "loader/file_system.h"
#include "loader/line_reader.h"
#include "loader/load_error.h"
#include "loader/load_observer.h"
#include "loader/story.h"

namespace plotweave::loader {

// The text after the name's last full stop, unless that full stop is its
// first character; nothing when there is no such full stop.
[[nodiscard]] std::optional<std::string_view> extension(std::string_view name);
// The text before the name's last full stop; the whole name when it has no
// extension.
[[nodiscard]] std::string_view stem(std::string_view name);

// Loads `path` into the story. A regular file is read as a definition file if
// its extension is exactly "pvd" and passed over otherwise; anything else is
// listed as a directory, and every entry is loaded in turn with its stem as
// the next segment of its events' names (entries the listing cannot describe,
// and entries whose stem is not UTF-8, are skipped). Fails at the first
// problem with the path where it arose (`path` itself, or a listed
// directory's path joined with the entry's name): PathDoesNotExist when an
// entry cannot be queried, FailedToOpenDefinitionFile, Parsing, or
// FailedToReadDirectory when a directory cannot be listed or its listing
// breaks off (after the entries it yielded have been loaded), an entry's
// path is longer than the system can look up, an entry is
// neither a regular file nor a directory, or a link leads back to a
// directory the walk is inside of or to a folder that holds the story path
// (its "..", the file system's root). Entries after the failing one are not read.
[[nodiscard]] tl::expected<void, DefinitionError> load_definition_path(
    const FileSystem& file_system, StoryDraft& story, std::string_view path,
    std::size_t buffer_size = LineReader::kDefaultBufferSize);

// A definition file of a tree that the walk found, still to be read: its
// path, the node of its directory in the story's NameTree, and its stem.
struct TreeFile {
  std::string path;
  NameTree::Node parent = NameTree::kRoot;
  std::string stem;
};

// The same, every file read whole and handed to `observer` with what the
// load reads in it (see load_observer.h).
[[nodiscard]] tl::expected<void, DefinitionError> load_definition_path(
    const FileSystem& file_system, StoryDraft& story, std::string_view path,
    LoadObserver& observer);

// The walk of load_definition_path without reading the files of a tree: each
// is appended to `files` in walk order instead, while the nodes of the
// directories go into the story as the walk meets them. A story path that is
// a single file is read into the story at once, with the result of
// load_definition_path, on `jobs` threads (see read_single_file). Returns
// the walk's first error, which stands after the files listed before it: a
// file's own error (it cannot be opened, a line is wrong) then wins, as in
// load_definition_path, if the file comes first.
[[nodiscard]] tl::expected<void, DefinitionError> list_definition_files(
    const FileSystem& file_system, StoryDraft& story, std::string_view path,
    std::vector<TreeFile>& files, std::size_t jobs = 1);

// The same walk for the recovering load: every error goes to `sink` in the
// order found, and the walk goes on with the next entry (see
// load_story_recovering). With `files`, the files of a tree are listed
// there instead of read, as list_definition_files lists them.
void load_definition_path(const FileSystem& file_system, StoryDraft& story, std::string_view path,
                          ErrorSink& sink, LoadObserver* observer = nullptr,
                          std::vector<TreeFile>* files = nullptr);

}  // namespace plotweave::loader
