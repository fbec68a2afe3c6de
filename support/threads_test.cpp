// How many threads: the request of PLOTWEAVE_JOBS, and every request held to
// the processors the process may run on.
#include "support/threads.h"

#include <gtest/gtest.h>

#include <vector>

namespace plotweave::support {
namespace {

TEST(Threads, TheVariableAsksForANumber) {
  struct Case {
    const char* value;
    std::size_t jobs;
  };
  const std::vector<Case> cases = {{"1", 1},   {"3", 3},         {"256", kMaxThreads},
                                   {"100000", kMaxThreads},     {"0", 1},
                                   {"", 1},    {"two", 1},       {"-2", 1},
                                   {"4x", 1},  {" 4", 1},        {"99999999999999999999999", kMaxThreads}};
  for (const Case& c : cases) EXPECT_EQ(jobs_requested(c.value), c.jobs) << '"' << c.value << '"';
  EXPECT_EQ(jobs_requested(std::nullopt), 0U);  // one per processor
}

TEST(Threads, NoMoreThanTheProcessors) {
  const std::size_t processors = processors_available();
  ASSERT_GE(processors, 1U);
  EXPECT_EQ(thread_count(0), std::min(processors, kMaxThreads));
  EXPECT_EQ(thread_count(1), 1U);
  EXPECT_EQ(thread_count(processors + 5), std::min(processors, kMaxThreads));
  EXPECT_EQ(thread_count(kMaxThreads * 4), std::min(processors, kMaxThreads));
}

}  // namespace
}  // namespace plotweave::support
