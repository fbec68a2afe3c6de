// The plotweave command line: `plotweave SUBCOMMAND [OPTIONS] ARGS`.
#pragma once

#include <span>
#include <string_view>

#include "cli/context.h"
#include "support/version.h"

namespace plotweave::cli {

using support::kVersion;

// Parses `args` (args[0] is the command's own name), runs the chosen
// subcommand and returns its exit status. `--help` and `--version` print on
// standard output with status 0; a command line that cannot be understood
// prints one line on standard error and returns kUsageError.
[[nodiscard]] int run(std::span<const std::string_view> args, Context& context);

}  // namespace plotweave::cli
