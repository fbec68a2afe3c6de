// The one way the text syntax stops on a broken invariant.
#include "syntax/invariant.h"

#include <cstdio>
#include <cstdlib>

namespace plotweave::syntax::detail {

void invariant_broken(const char* message) {
  std::fprintf(stderr, "internal error: %s\n", message);
  std::fflush(stderr);
  std::abort();
}

}  // namespace plotweave::syntax::detail
