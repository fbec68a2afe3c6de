// plotweave-check: checks a plotweave story and prints its structural report.
#include <cstdio>
#include <string_view>
#include <vector>

#include "check/run.h"

int main(int argc, char** argv) {
  // Arguments are the platform's bytes, used as paths unchanged.
  std::vector<std::string_view> args(argv, argv + argc);
  return plotweave::check::run(args, stdout, stderr);
}
