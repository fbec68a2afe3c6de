// The mixing step of the loader's hashes of short names and texts.
#pragma once

#include <cstdint>

namespace plotweave::loader {

// The two halves of a full 128-bit product folded together: every bit of the
// result depends on every bit of both factors.
[[nodiscard]] inline std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) {
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64U);
}

}  // namespace plotweave::loader
