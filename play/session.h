// Interactive play: at each state its values and the events that apply,
// numbered; commands to take one, undo, restart, print or save the path,
// ask where play stands, and quit. Play ends where no event changes
// anything or an ending holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "findings/names.h"
#include "play/game.h"
#include "play/line_input.h"
#include "play/prospects.h"

namespace plotweave::play {

// How many events a state's menu shows before `l` lists the rest.
inline constexpr std::size_t kMenuShown = 40;

struct SessionOptions {
  std::string story_path;  // as given, for the first line
  std::span<const Target> goals;
  std::span<const Target> endings;
  ProspectBudget budget;
  bool colour = false;    // ANSI colours
  bool terminal = false;  // a person types: prompts, and a line feed at the end of input
};

// Reads commands from `input` until `q` or the end of input; writes to
// `out`. Returns the exit status: 0, or 1 when `out` could not be written.
[[nodiscard]] int run_session(const Game& game, const findings::Names& names,
                              const SessionOptions& options, LineInput& input, std::FILE* out);

}  // namespace plotweave::play
