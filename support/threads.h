// How many threads a run uses: the one answer every engine that starts
// threads asks, so that none asks the system for more threads than the
// process has processors (which changes nothing of the results, but makes
// threading libraries warn on standard error).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace plotweave::support {

// The most threads any engine uses.
inline constexpr std::size_t kMaxThreads = 256;

// The processors the process may run on: those of its affinity mask (1 when
// the mask cannot be read).
[[nodiscard]] std::size_t processors_available();

// Whether the process may use only so much address space (`ulimit -v`):
// each thread's stack and heap take a share of it, and a thread that cannot
// start would end the run inside a threading library.
[[nodiscard]] bool address_space_limited();

// The threads for a request of `requested` (0: one per processor): at least
// 1, at most the processors available and kMaxThreads; 1 under a limit on
// the address space.
[[nodiscard]] std::size_t thread_count(std::size_t requested);

// The request that `jobs_variable` (the value of PLOTWEAVE_JOBS) makes: its
// decimal number when it is one of at least 1 (above kMaxThreads,
// kMaxThreads); 1 for anything else; 0 (one per processor) when unset.
[[nodiscard]] std::size_t jobs_requested(std::optional<std::string_view> jobs_variable);

// thread_count(jobs_requested(PLOTWEAVE_JOBS)).
[[nodiscard]] std::size_t thread_count_from_environment();

}  // namespace plotweave::support
