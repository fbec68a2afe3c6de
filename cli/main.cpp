// plotweave: explores, lints, serves and draws plotweave stories.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/app.h"
#include "findings/progress.h"
#include "loader/file_system.h"
#include "support/out_of_memory.h"

namespace {

// An interrupted run leaves no progress line behind, and still ends as the
// signal ends it (status 130 or 143 in a shell).
void end_by_signal(int signal_number) {
  plotweave::findings::erase_progress_line_from_signal();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Only where the signal would end the process anyway: a signal that the
// parent had ignored stays ignored.
void erase_progress_on(int signal_number) {
  struct sigaction current {};
  if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction handler {};
  handler.sa_handler = end_by_signal;
  ::sigemptyset(&handler.sa_mask);
  ::sigaction(signal_number, &handler, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  plotweave::support::install_out_of_memory_handler();
  plotweave::support::fix_allocator_for_threads();
  erase_progress_on(SIGINT);
  erase_progress_on(SIGTERM);
  // The language server outlives a client that goes away mid-write: the
  // write fails, and the server ends with status 1, not by SIGPIPE.
  if (argc > 1 && std::string_view(argv[1]) == "lsp") ::signal(SIGPIPE, SIG_IGN);
  // Arguments are the platform's bytes, used as paths unchanged.
  std::vector<std::string_view> args(argv, argv + argc);
  const plotweave::loader::PosixFileSystem file_system;
  plotweave::cli::Context context{file_system, stdout, stderr, isatty(STDERR_FILENO) == 1};
  return plotweave::cli::run(args, context);
}
