// plotweave-check: checks a plotweave story and prints its structural report.
#include <cstdio>
#include <string_view>
#include <vector>

#include "check/run.h"
#include "support/out_of_memory.h"

int main(int argc, char** argv) {
  plotweave::support::install_out_of_memory_handler();
  plotweave::support::fix_allocator_for_threads();
  // Arguments are the platform's bytes, used as paths unchanged.
  std::vector<std::string_view> args(argv, argv + argc);
  return plotweave::check::run(args, stdout, stderr);
}
