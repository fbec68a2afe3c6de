// Random players: playthroughs that each choose uniformly among the events
// that apply, from the start until an end or a number of steps, on every
// thread, each with a stream of its own (random.h), so that the report is
// the same for a seed whatever the number of threads. The report says how
// the playthroughs ended, which events and ways no player took, the
// shortest and longest playthrough, and how many distinct states were seen.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "findings/names.h"
#include "play/game.h"
#include "support/output_buffer.h"

namespace plotweave::play {

inline constexpr std::uint64_t kDefaultMaxSteps = 1000;

struct RandomOptions {
  std::uint64_t playthroughs = 0;
  std::uint64_t seed = 1;
  std::uint64_t max_steps = kDefaultMaxSteps;
  std::size_t jobs = 1;  // threads
};

// How one playthrough ended.
enum class End : std::uint8_t {
  Ending,    // an ending holds
  Stuck,     // no event changes anything
  MaxSteps,  // stopped after the most steps allowed
};

// One playthrough kept whole: its number (from 0), its steps and its end.
struct Playthrough {
  std::uint64_t player = 0;
  std::vector<explore::Step> steps;
  End end = End::MaxSteps;
  std::size_t ending = 0;  // with End::Ending: the first that holds
};

struct RandomReport {
  RandomOptions options;
  // By ending: the playthroughs that ended where it holds (a state where
  // several hold counts for each).
  std::vector<std::uint64_t> endings;
  std::uint64_t stuck = 0;
  std::uint64_t stopped = 0;
  // By goal: the playthroughs that passed through a state where it holds.
  std::vector<std::uint64_t> goals;
  std::uint64_t steps = 0;  // over all playthroughs
  // The shortest and the longest (the first by number among equals).
  Playthrough shortest;
  Playthrough longest;
  // Distinct states seen, known by a 64-bit fingerprint each.
  std::uint64_t states = 0;
  // By alternative, numbered among the story's: whether some player took it.
  std::vector<std::uint8_t> taken;
};

[[nodiscard]] RandomReport play_randomly(const Game& game, std::span<const Target> endings,
                                         std::span<const Target> goals,
                                         const RandomOptions& options);

// The report as text and as JSON (format "plotweave-play-random", version 1).
void write_random_text(const RandomReport& report, const Game& game, const findings::Names& names,
                       std::span<const Target> endings, std::span<const Target> goals,
                       std::string_view story_path, support::OutputBuffer& out);
void write_random_json(const RandomReport& report, const Game& game, const findings::Names& names,
                       std::span<const Target> endings, std::span<const Target> goals,
                       support::OutputBuffer& out);

}  // namespace plotweave::play
