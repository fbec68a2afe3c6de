// What the subcommands share between parsing their command line and
// reporting: the context they run in, loading a story with its goals, and the
// rule that bounds the explicit search's states. Each subcommand's library
// offers `run(options, context)` on these; cli/ only parses and prints.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "explore/compact_story.h"
#include "explore/explore.h"
#include "findings/gates.h"
#include "findings/goals.h"
#include "loader/file_system.h"
#include "loader/story.h"

namespace plotweave::findings {

// The files a subcommand reads and the streams it writes. Tests give an
// in-memory file system and memory streams; the command gives the machine's.
struct Context {
  const loader::FileSystem& file_system;
  std::FILE* out;
  std::FILE* err;
  // Progress lines are drawn only on a terminal, never into a pipe or file.
  bool err_is_terminal = false;
};

// Exit status of a command line that cannot be understood, including a goal
// that names nothing or a limit beyond what the machine can hold.
inline constexpr int kUsageError = 2;

// A run that ends before its work: the status, and the line to print on
// standard error (without its line feed).
struct Failure {
  int status = 1;
  std::string message;
};

// "plotweave: MESSAGE (see 'plotweave COMMAND --help')".
[[nodiscard]] Failure usage_failure(std::string_view command, std::string_view message);
// Writes the message and its line feed in one write, which waits for a slow
// reader; returns the status.
int report(std::FILE* err, const Failure& failure);
// The end of a run whose report is written: 0 when nothing found fails a
// gate, otherwise kGateFailed after the gates' line on standard error.
int report_gates(std::FILE* err, std::string_view command, const Gates& gates,
                 std::span<const Found> found);

struct StoryRequest {
  std::string story_path;
  std::optional<std::string> aspect_path;
  std::vector<std::string> goals;
  // Intended ends of play, written as goals are.
  std::vector<std::string> endings;
};

struct LoadedStory {
  loader::Story story;
  std::vector<explore::GoalTarget> goals;    // in the order given
  std::vector<explore::GoalTarget> endings;  // in the order given
};

// Loads the story and resolves its goals and endings (goals.h). Fails with
// the load error (status 1), or with a usage error of `command` for the first
// goal or ending that cannot be resolved, with the names nearest to it
// (status 2).
[[nodiscard]] tl::expected<LoadedStory, Failure> load_story(const Context& context,
                                                            const StoryRequest& request,
                                                            std::string_view command);

// The absolute "file:" URI (ending in '/') of the story's root: the folder
// the story path names, or the folder holding a story of one file; what the
// relative places of a SARIF log resolve against. Nothing when the current
// folder cannot be known.
[[nodiscard]] std::optional<std::string> story_root_uri(const loader::FileSystem& file_system,
                                                        std::string_view story_path);

// A count as typed on a command line or in a setting: its digits, and its
// value when it fits in 64 bits.
struct TypedCount {
  std::string text;
  std::optional<std::uint64_t> value;
};
// Digits only (no sign, no space); nothing for anything else.
[[nodiscard]] std::optional<TypedCount> parse_count(std::string_view text);

// The explicit search's limit when none is given: this many states, or fewer
// when the story's states are so wide that these would not fit in
// kDefaultSearchMemory.
inline constexpr std::uint64_t kDefaultMaxStates = 1'000'000;
inline constexpr std::uint64_t kDefaultSearchMemory = std::uint64_t{768} << 20U;

// Why a limit of states was refused.
struct MaxStatesBeyondNumbering {
  std::string wanted;  // as typed
};
struct MaxStatesBeyondMemory {
  std::string wanted;  // as typed
  std::uint64_t needed_mib = 0;
  std::uint64_t memory_mib = 0;
};
struct MaxStatesError {
  std::variant<MaxStatesBeyondNumbering, MaxStatesBeyondMemory> reason;
};
// "--max-states 4294967295 is more than the search can number (4294967294)",
// "--max-states N needs up to M MiB for this story's states, more than this
// machine's memory (K MiB)": `option` names the option or setting.
[[nodiscard]] std::string to_string(const MaxStatesError& error, std::string_view option);

// The machine's physical memory in bytes (the largest number when unknown).
[[nodiscard]] std::uint64_t physical_memory();

// The one rule for the explicit search's limit of states, for the command
// line and the server's setting alike: `wanted` when given, refused when the
// search cannot number that many states or when they could need more than
// `memory` bytes; the default otherwise. `with_goals` counts what goals need
// beside each state.
[[nodiscard]] tl::expected<std::uint64_t, MaxStatesError> max_states_for(
    const explore::CompactStory& story, bool with_goals, const std::optional<TypedCount>& wanted,
    std::uint64_t memory = physical_memory());
// The same rule for any search whose states take `per_state` bytes each:
// `wanted` when given and within bounds, `otherwise` when not given.
[[nodiscard]] tl::expected<std::uint64_t, MaxStatesError> states_within(
    std::uint64_t per_state, const std::optional<TypedCount>& wanted, std::uint64_t otherwise,
    std::uint64_t memory = physical_memory());

}  // namespace plotweave::findings
