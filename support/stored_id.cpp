// The 32-bit limit of stored ids and counts.
#include "support/stored_id.h"

#include <string>

#include "support/fatal.h"

namespace plotweave::support {

std::uint32_t to_stored(std::uint64_t value, std::string_view what) {
  if (value > kMaxStored) [[unlikely]] {
    fatal("story too large: more than 4294967295 " + std::string(what));
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace plotweave::support
