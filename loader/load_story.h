// The loader's entry point: a story given as one definition file or a
// directory tree of them, with an optional aspect file, becomes a Story.
#pragma once

#include <optional>
#include <string_view>
#include <tl/expected.hpp>

#include "loader/load_error.h"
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

}  // namespace plotweave::loader
