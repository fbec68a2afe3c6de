// How the model stores an entry of an alternative: three 32-bit numbers,
// 12 bytes instead of 24. Readers never see it; they get `Entry` with the
// interface's 64-bit ids.
#pragma once

#include <cstdint>

namespace plotweave::model {

struct StoredEntry {
  std::uint32_t aspect = 0;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
};

}  // namespace plotweave::model
