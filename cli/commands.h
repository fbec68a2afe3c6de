// The subcommands of the plotweave command. Each registers its options on the
// application and, when it is chosen, sets the action that runs it; the work
// itself lives in the subcommand's own library.
#pragma once

#include <CLI/App.hpp>

#include "cli/context.h"

namespace plotweave::cli {

// One entry per subcommand, in the order `plotweave --help` lists them.
struct Subcommand {
  void (*add)(CLI::App& app, Action& action);
};

// `plotweave diff OLD NEW` (cli/diff_command.cpp).
void add_diff_command(CLI::App& app, Action& action);
void add_explore_command(CLI::App& app, Action& action);
// `plotweave lint STORY [ASPECTS]` (cli/lint_command.cpp).
void add_lint_command(CLI::App& app, Action& action);
void add_lsp_command(CLI::App& app, Action& action);
void add_map_command(CLI::App& app, Action& action);
// `plotweave play STORY [ASPECTS]` (cli/play_command.cpp).
void add_play_command(CLI::App& app, Action& action);

}  // namespace plotweave::cli
