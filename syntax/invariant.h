// Broken invariants of the text syntax. The syntax library stands alone, so it
// has its own way of stopping, like the rest of the program: print and abort,
// in every build type.
#pragma once

namespace plotweave::syntax::detail {

// Writes "internal error: " and the message to standard error and aborts.
[[noreturn]] void invariant_broken(const char* message);

// Stops the program unless `holds`; `message` says what should have held.
inline void require(bool holds, const char* message) {
  if (!holds) [[unlikely]]
    invariant_broken(message);
}

}  // namespace plotweave::syntax::detail
