// One run of the checker, from the arguments to the exit status.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

#include "loader/file_system.h"

namespace plotweave::check {

// Loads the story named by args[1] (with the aspect file args[2], if given),
// prints its report on `out` or the reason it could not be loaded on `err`,
// and returns the exit status: 0 when the story loaded, 1 otherwise.
[[nodiscard]] int run(std::span<const std::string_view> args, std::FILE* out, std::FILE* err);

// The same on the files of `file_system` instead of the machine's, so tests
// can inject read errors into the whole run.
[[nodiscard]] int run(const loader::FileSystem& file_system,
                      std::span<const std::string_view> args, std::FILE* out, std::FILE* err);

}  // namespace plotweave::check
