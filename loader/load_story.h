// The loader's entry point: a story given as one definition file or a
// directory tree of them, with an optional aspect file, becomes a Story.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "loader/load_diagnostic.h"
#include "loader/load_error.h"
#include "loader/load_observer.h"
#include "loader/story.h"

namespace plotweave::loader {

class FileSystem;

// Reads the aspect file first, if `aspect_path` is given, then walks
// `story_path` depth first and reads every definition file on the way. Paths
// are bytes, used unchanged. The first problem ends loading: the partly built
// story is dropped and the error returned (AspectFile for the aspect file,
// in which case the story path is not looked at; Definition otherwise).
[[nodiscard]] tl::expected<Story, LoadError> load_story(
    std::string_view story_path, std::optional<std::string_view> aspect_path);

// The same, on the files of `file_system` instead of the machine's.
[[nodiscard]] tl::expected<Story, LoadError> load_story(
    const FileSystem& file_system, std::string_view story_path,
    std::optional<std::string_view> aspect_path);

// The same, on `jobs` threads: 1 reads the files one after another as they
// are found; more read the files of a tree at once, each into an image of
// its own, merged in walk order into the same story (see parallel_load.h).
// The two overloads above take the number from PLOTWEAVE_JOBS, or else the
// processors the process may run on (see load_jobs).
[[nodiscard]] tl::expected<Story, LoadError> load_story(const FileSystem& file_system,
                                                        std::string_view story_path,
                                                        std::optional<std::string_view> aspect_path,
                                                        std::size_t jobs);

// The same on one thread, each file read whole and handed to `observer` with
// what the load reads in it (see load_observer.h).
[[nodiscard]] tl::expected<Story, LoadError> load_story(const FileSystem& file_system,
                                                        std::string_view story_path,
                                                        std::optional<std::string_view> aspect_path,
                                                        LoadObserver& observer);

// What the recovering load returns: the story of everything that loaded, and
// the errors in the order found: every one, or with a bound per file the
// first of each file, and how many more each file had.
struct RecoveredStory {
  Story story;
  std::vector<LoadDiagnostic> errors;
  // By the path as LoadDiagnostic::file gives it; only files over the bound.
  std::map<std::string, std::uint64_t, std::less<>> more_errors;
};

// Loads as load_story does, with the same code, but goes on after an error:
// after an error in an event (an expression, a refused way, too large an
// expansion, a bad header, which also drops the event it opens) the event is
// dropped and reading goes on at the next header; after an error of a file
// (it cannot be queried, opened or listed, a line cannot be read or is not
// UTF-8) the rest of that file is dropped and the walk goes on; after an
// error of an aspect declaration line (aspect file, or before the first
// header of a single-file story) the line is dropped. Aspects and values that
// a dropped line named before its error stay in the story, as they would in
// the exact load. No error is reported twice: the lines of a dropped event
// are not read. So `errors` is empty exactly when load_story succeeds, and
// otherwise its first element holds the error load_story returns.
// With an observer, what the load reads goes to it as well (see
// load_observer.h): the names of the lines passed over after an error among them.
// At most `max_errors_per_file` errors of one path are kept, the rest counted
// in `more_errors`: a file of nothing but errors costs what its text costs.
[[nodiscard]] RecoveredStory load_story_recovering(
    const FileSystem& file_system, std::string_view story_path,
    std::optional<std::string_view> aspect_path, LoadObserver* observer = nullptr,
    std::size_t max_errors_per_file = std::numeric_limits<std::size_t>::max());

}  // namespace plotweave::loader
