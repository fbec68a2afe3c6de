// plotweave: explores, lints, serves and draws plotweave stories.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/app.h"
#include "loader/file_system.h"
#include "support/out_of_memory.h"

int main(int argc, char** argv) {
  plotweave::support::install_out_of_memory_handler();
  // The language server outlives a client that goes away mid-write: the
  // write fails, and the server ends with status 1, not by SIGPIPE.
  if (argc > 1 && std::string_view(argv[1]) == "lsp") std::signal(SIGPIPE, SIG_IGN);
  // Arguments are the platform's bytes, used as paths unchanged.
  std::vector<std::string_view> args(argv, argv + argc);
  const plotweave::loader::PosixFileSystem file_system;
  plotweave::cli::Context context{file_system, stdout, stderr, isatty(STDERR_FILENO) == 1};
  return plotweave::cli::run(args, context);
}
