// The symbolic engine (not yet built: it finds nothing, so the search falls
// back to the engines beside it).
#include "explore/symbolic.h"

namespace plotweave::explore {

bool symbolic_search(const CompactStory& /*story*/, const Fixpoint& /*fixpoint*/,
                     const ExploreOptions& /*options*/, Exploration& /*result*/) {
  return false;
}

}  // namespace plotweave::explore
