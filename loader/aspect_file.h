// Aspect declarations ("name: default", one per line), from the aspect file or
// from the lines before the first header of a story that is a single file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tl/expected.hpp>

#include "loader/error_sink.h"
#include "loader/file_system.h"
#include "loader/line_reader.h"
#include "loader/load_error.h"
#include "loader/load_observer.h"
#include "loader/story.h"

namespace plotweave::loader {

// Declares the aspect of one line: trimmed, split at its first colon into a
// name and a default value (each trimmed). A blank line declares nothing.
// Fails with InvalidAspectDefault without a colon, with the first character
// that breaks the name rule (the name's, then the default's), or with
// AspectAlreadyExists; nothing is added to the story then. With an
// observer, its names that obey the rule are reported as line `number`'s.
[[nodiscard]] tl::expected<void, AspectDeclarationError> declare_aspect(
    StoryDraft& story, std::string_view line, LoadObserver* observer = nullptr,
    std::uint64_t number = 0);

// Declares the aspects of the file at `path`, one per line, in line order.
// Fails with FailedToOpenAspectFile, FailedToReadAspectFile (a read error or
// a line that is not UTF-8) or the first failing declaration; the error
// carries `path` and no line number. With an observer, the file is read
// whole and handed to it with its lines and names (see load_observer.h).
[[nodiscard]] tl::expected<void, AspectFileError> load_aspect_file(
    const FileSystem& file_system, StoryDraft& story, std::string_view path,
    std::size_t buffer_size = LineReader::kDefaultBufferSize, LoadObserver* observer = nullptr);

// The same for the recovering load: every error goes to `sink`, a failing
// declaration line is dropped and the next read; after a line that cannot be
// read the rest of the file is dropped.
void load_aspect_file(const FileSystem& file_system, StoryDraft& story, std::string_view path,
                      ErrorSink& sink, LoadObserver* observer = nullptr);

}  // namespace plotweave::loader
