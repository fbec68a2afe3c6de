// One run of `plotweave explore`: load the story and resolve its goals,
// explore with the engines chosen, report in the chosen format, and say how it
// went in the exit status.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "explore/explore.h"
#include "explore/symbolic.h"
#include "findings/command.h"
#include "findings/gates.h"

namespace plotweave::explore {

enum class Format : std::uint8_t { Text, Json, Sarif };

// The symbolic engine's limit of decision-diagram nodes when none is given
// is kDefaultMaxNodes (symbolic.h).
// The whole run's time limit when none is given.
inline constexpr std::chrono::seconds kDefaultTimeLimit{60};

// The engines and their budgets, as every command that explores takes them.
struct SearchOptions {
  EngineChoice engine = EngineChoice::Auto;
  std::optional<findings::TypedCount> max_states;  // as typed; the default when not given
  std::uint64_t max_nodes = kDefaultMaxNodes;
  std::chrono::milliseconds time_limit = kDefaultTimeLimit;  // zero for none
};

// The options of one exploration of `story` with `goals`: the engines and
// budgets of `search`, the limit of states by the one rule. Fails with a
// usage error of `command` when that rule refuses the limit asked for.
[[nodiscard]] tl::expected<ExploreOptions, findings::Failure> explore_options(
    const SearchOptions& search, const CompactStory& story, std::vector<GoalTarget> goals,
    std::string_view command);

struct RunOptions {
  findings::StoryRequest story;
  Format format = Format::Text;
  SearchOptions search;
  std::size_t examples = 5;
  bool paths = false;
  bool inline_paths = false;
  // The kinds of finding that fail the run with status 3 (--fail-on).
  findings::Gates gates;
};

// "auto", "explicit", "symbolic", "directed": the names the command line takes.
[[nodiscard]] std::optional<EngineChoice> engine_choice(std::string_view name);

// Seconds as typed ("60", "0.5"; 0 for no limit): the time, or nothing for a
// text that is not such a number or beyond a year.
[[nodiscard]] std::optional<std::chrono::milliseconds> parse_seconds(std::string_view text);

// Exit statuses: 0 explored (whatever was found, unless the gates list it), 1
// the story did not load or the report could not be written, 2 a usage error
// found once the story loaded (a goal or an ending that cannot be resolved, a
// limit beyond the machine), 3 a finding of a kind the gates list, which a
// line on standard error names.
[[nodiscard]] int run(const RunOptions& options, const findings::Context& context);

}  // namespace plotweave::explore
