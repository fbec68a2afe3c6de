// What a subcommand of the plotweave command runs against: the files it reads
// and the streams it writes. Tests give an in-memory file system and memory
// streams; the command gives the machine's.
#pragma once

#include <cstdio>
#include <functional>

#include "loader/file_system.h"

namespace plotweave::cli {

struct Context {
  const loader::FileSystem& file_system;
  std::FILE* out;
  std::FILE* err;
  // Progress lines are drawn only on a terminal, never into a pipe or file.
  bool err_is_terminal = false;
};

// The work of the chosen subcommand, set while the command line is parsed and
// run once parsing succeeded; it returns the exit status.
using Action = std::function<int(Context&)>;

// Exit status of a command line that cannot be understood.
inline constexpr int kUsageError = 2;

}  // namespace plotweave::cli
