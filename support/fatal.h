// Broken invariants stop the program with a message, in every build type.
// The one way every part of plotweave stops on a fault of its own.
#pragma once

#include <string_view>

namespace plotweave::support {

// Writes "internal error: " and the message to standard error and aborts.
[[noreturn]] void fatal(std::string_view message);

// Stops the program unless `holds`; `message` says what should have held.
inline void require(bool holds, std::string_view message) {
  if (!holds) [[unlikely]]
    fatal(message);
}

}  // namespace plotweave::support
