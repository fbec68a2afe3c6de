// The options every subcommand that explores takes alike (`--engine`,
// `--max-states`, `--max-nodes`, `--time-limit`), registered and read back
// in one place.
#pragma once

#include <CLI/App.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "explore/run.h"

namespace plotweave::cli {

// A count: a whole number of 0 or more (CLI11 would take "-1" for the largest).
[[nodiscard]] const CLI::Validator& count_validator();

// `--fail-on KIND,...` on `sub` (repeatable), each name checked as it is
// parsed; `lists` keeps them as typed, for findings::parse_gates.
void add_fail_on(CLI::App& sub, std::vector<std::string>& lists);

// `--ending CONDITION` on `sub` (repeatable, one value each, as `--goal`).
void add_endings(CLI::App& sub, std::vector<std::string>& endings);

// The options as typed, until the command line is parsed.
class SearchArguments {
 public:
  // Registers the options on `sub`; `doing` ends the time limit's help
  // ("report what is proved", "draw what is proved").
  void add(CLI::App& sub, std::string_view doing);
  // The options once parsed; numbers beyond 64 bits are kept as typed for
  // --max-states, and as no limit for --max-nodes.
  [[nodiscard]] explore::SearchOptions options() const;

 private:
  std::string engine_ = "auto";
  std::optional<std::string> max_states_;
  std::optional<std::string> max_nodes_;
  std::string time_limit_ = "60";
};

}  // namespace plotweave::cli
