// Threads by the processors of the affinity mask and the limit on the
// address space.
#include "support/threads.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace plotweave::support {

// Turns the value of PLOTWEAVE_JOBS into a thread count: jobs_requested() parses it, with 0
// standing for unset, and thread_count() holds the request to the affinity mask and kMaxThreads. A
// limited address space overrides any request with 1.
std::size_t processors_available() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count < 1 ? 1 : static_cast<std::size_t>(count);
}

bool address_space_limited() {
  rlimit limit{};
  // Only the soft limit counts; a failed query is taken as no limit.
  return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

std::size_t thread_count(std::size_t requested) {
  if (address_space_limited()) return 1;
  const std::size_t processors = std::min(processors_available(), kMaxThreads);
  return requested == 0 ? processors : std::clamp<std::size_t>(requested, 1, processors);
}

std::size_t jobs_requested(std::optional<std::string_view> jobs_variable) {
  if (!jobs_variable) return 0;
  std::size_t jobs = 0;
  const char* const end = jobs_variable->data() + jobs_variable->size();
  const auto [stop, error] = std::from_chars(jobs_variable->data(), end, jobs);
  // "4x" stops before the end and gives 1, while an overlong number consumes all its digits and
  // passes on.
  if (jobs_variable->empty() || stop != end ||
      (error != std::errc{} && error != std::errc::result_out_of_range)) {
    return 1;
  }
  // Out of range leaves `jobs` at 0, so this must precede the zero check.
  if (error == std::errc::result_out_of_range || jobs > kMaxThreads) return kMaxThreads;
  return jobs == 0 ? 1 : jobs;
}

std::size_t thread_count_from_environment() {
  const char* const value = std::getenv("PLOTWEAVE_JOBS");
  return thread_count(
      jobs_requested(value == nullptr ? std::nullopt : std::optional<std::string_view>(value)));
}

}  // namespace plotweave::support
