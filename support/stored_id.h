// Ids and counts as the program stores them: in 32 bits, behind an interface
// of 64-bit ids. This is the one place that checks that a number fits.
#pragma once

#include <cstdint>
#include <string_view>

namespace plotweave::support {

// The largest number stored in 32 bits.
inline constexpr std::uint64_t kMaxStored = 0xFFFFFFFFU;

// `value` in 32 bits. A number beyond kMaxStored needs billions of events,
// aspects, alternatives, entries or values of one aspect, far more than any
// story that fits in memory; reaching one is a resource limit like exhausted
// memory, so the program stops with "story too large: more than 4294967295
// {what}" instead of storing a truncated number.
[[nodiscard]] std::uint32_t to_stored(std::uint64_t value, std::string_view what);

}  // namespace plotweave::support
