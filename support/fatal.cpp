// The one way the program stops on a broken invariant.
#include "support/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace plotweave::support {

void fatal(std::string_view message) {
  std::fprintf(stderr, "internal error: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace plotweave::support
