// What a subcommand of the plotweave command runs against: the files it reads
// and the streams it writes (findings/command.h, shared with the
// subcommands' libraries).
#pragma once

#include <functional>

#include "findings/command.h"

namespace plotweave::cli {

using findings::Context;
using findings::kUsageError;

// The work of the chosen subcommand, set while the command line is parsed and
// run once parsing succeeded; it returns the exit status.
using Action = std::function<int(Context&)>;

}  // namespace plotweave::cli
