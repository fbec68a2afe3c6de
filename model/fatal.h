// Broken invariants stop the program with a message, in every build type.
#pragma once

#include <string_view>

namespace plotweave {

// Writes "internal error: " and the message to standard error and aborts.
[[noreturn]] void fatal(std::string_view message);

}  // namespace plotweave
