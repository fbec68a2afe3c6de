// A playthrough replayed as a test: each step taken in turn from the start,
// the first that does not apply reported with its place and what fails in
// that state, and the final state checked against what is expected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "findings/names.h"
#include "play/game.h"
#include "play/playthrough.h"

namespace plotweave::play {

struct ReplayInput {
  std::string file;  // the playthrough's path as given, for places
  std::vector<WrittenStep> steps;
  std::vector<Target> endings;
  std::vector<Target> expects;  // must hold once every step is taken
};

// What replaying found, as text: a summary when every step applied and
// every expectation held (`passed`), otherwise the first failure in the
// compiler's form. Both end with a line feed.
struct ReplayOutcome {
  bool passed = false;
  std::string text;
  std::vector<explore::Step> taken;  // the steps that applied
};

[[nodiscard]] ReplayOutcome replay(const Game& game, const findings::Names& names,
                                   const ReplayInput& input);

// "values: a: x, b: y", or "values: every aspect at its default".
void append_values(std::string& out, const Game& game, const findings::Names& names,
                   const std::uint64_t* state);

}  // namespace plotweave::play
