// One run of `plotweave play`: load the story with its goals and endings,
// then play it interactively, replay a playthrough as a test, or send random
// players through it, and say how it went in the exit status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "findings/command.h"
#include "play/random_play.h"

namespace plotweave::play {

enum class Format : std::uint8_t { Text, Json };

struct RunOptions {
  findings::StoryRequest story;         // with the goals
  std::vector<std::string> endings;     // as typed
  std::optional<std::string> replay;    // a playthrough's path
  std::vector<std::string> expects;     // with `replay`
  std::optional<std::uint64_t> random;  // the number of random players
  std::uint64_t seed = 1;
  std::uint64_t max_steps = kDefaultMaxSteps;
  Format format = Format::Text;  // of the random players' report
  // The search of `w`: the default when not given.
  std::optional<findings::TypedCount> max_states;
  // Threads of the random players; 0 for the loader's rule (PLOTWEAVE_JOBS,
  // otherwise every processor allowed).
  std::size_t jobs = 0;
  // Interactive play: where commands come from, and whether a person is
  // there (the input and the output are terminals) and colours are wanted.
  std::FILE* in = stdin;
  bool terminal = false;
  bool colour = false;
};

// Exit status of a replay whose step does not apply or whose final state
// is not as expected.
inline constexpr int kReplayFailed = 3;

// Exit statuses: 0 played, replayed or reported; 1 the story or the
// playthrough could not be read, or the output not written; 2 a usage error
// (a goal, an ending or an expectation that names nothing, a malformed
// playthrough); 3 a replay that failed.
[[nodiscard]] int run(const RunOptions& options, const findings::Context& context);

}  // namespace plotweave::play
