// The run: read the arguments, load, analyse, print, and say whether the story loaded.
#include "check/run.h"

namespace plotweave::check {

int run(std::span<const std::string_view> args, std::FILE* out, std::FILE* err) {
  (void)out;
  // Position 0 is the command's own name; position 1 the story path.
  if (args.size() < 2) {
    std::fputs("Please provide an input file\n", err);
    return 1;
  }
  // Loading, analysis and the report follow.
  return 0;
}

}  // namespace plotweave::check
