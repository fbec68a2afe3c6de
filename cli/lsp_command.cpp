// `plotweave lsp`: the language server on standard input and output.
#include <unistd.h>

#include <CLI/App.hpp>

#include "cli/commands.h"
#include "lsp/server.h"

namespace plotweave::cli {

void add_lsp_command(CLI::App& app, Action& action) {
  CLI::App* lsp = app.add_subcommand(
      "lsp", "Serve editors over the Language Server Protocol on standard input and output");
  // Clients commonly pass "--stdio"; it is the only transport, so it is accepted.
  static bool stdio = true;
  lsp->add_flag("--stdio", stdio, "Talk over standard input and output (the default and only way)");
  lsp->callback([&action] {
    action = [](Context& context) {
      return lsp::serve(STDIN_FILENO, context.out, context.file_system, lsp::disk_stamp);
    };
  });
}

}  // namespace plotweave::cli
