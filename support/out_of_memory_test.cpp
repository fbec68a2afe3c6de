// The out-of-memory end in a child process: its one line, what it names, and
// the ways of getting there.
#include "support/out_of_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

namespace plotweave::support {
namespace {

// Each case runs in a child process that must exit with code 1, and the anchored pattern must
// match all of its standard error, so an extra line fails it. ReadingScope supplies the file name
// in that line: the innermost open scope of the calling thread counts, and closing it brings the
// outer one back. The later tests reach the same end through threads, a failed allocation, an
// uncaught exception and allocation_failed().
TEST(OutOfMemoryDeathTest, NamesTheFileThisThreadIsReading) {
  EXPECT_EXIT(out_of_memory(), ::testing::ExitedWithCode(1), "^Out of memory\n$");
  EXPECT_EXIT(
      {
        const ReadingScope outer("story/a.pvd");
        { const ReadingScope inner("ignored.pvd"); }
        out_of_memory();
      },
      ::testing::ExitedWithCode(1), "^Out of memory while reading \"story/a\\.pvd\"\n$");
  // The newline and the escape byte each come out as U+FFFD (EF BF BD), which keeps the message on
  // one line.
  EXPECT_EXIT(
      {
        const ReadingScope outer("outer.pvd");
        const ReadingScope inner("new\nline\x1B.pvd");
        out_of_memory();
      },
      ::testing::ExitedWithCode(1),
      "^Out of memory while reading \"new\xEF\xBF\xBDline\xEF\xBF\xBD\\.pvd\"\n$");
  // Another thread's file is not this thread's.
  EXPECT_EXIT(
      {
        const ReadingScope mine("mine.pvd");
        std::thread([] { out_of_memory(); }).join();
      },
      ::testing::ExitedWithCode(1), "^Out of memory\n$");
}

TEST(OutOfMemoryDeathTest, ThreadsRunningOutAtOnceWriteOneLine) {
  EXPECT_EXIT(
      {
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
          // Threads spin until all eight exist, so that their calls fall close together; sharing
          // one name makes the expected line independent of which thread writes it.
          threads.emplace_back([&go] {
            const ReadingScope reading("a.pvd");
            while (!go.load()) {
            }
            out_of_memory();
          });
        }
        go.store(true);
        for (std::thread& thread : threads) thread.join();
      },
      ::testing::ExitedWithCode(1), "^Out of memory while reading \"a\\.pvd\"\n$");
}

TEST(OutOfMemoryDeathTest, AFailedAllocationEndsTheRun) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reports the allocation itself";
#endif
  // 2^62 bytes is still within the vector's max_size() on a 64-bit system, so reserve() reaches
  // operator new instead of throwing std::length_error.
  EXPECT_EXIT(
      {
        install_out_of_memory_handler();
        const ReadingScope reading("a.pvd");
        std::vector<char> huge;
        huge.reserve(std::size_t{1} << 62);
      },
      ::testing::ExitedWithCode(1), "^Out of memory while reading \"a\\.pvd\"\n$");
}

// An exception leaving a thread's function calls std::terminate, so join() never returns here.
TEST(OutOfMemoryDeathTest, AnUncaughtBadAllocEndsTheRunTheSameWay) {
  EXPECT_EXIT(
      {
        install_out_of_memory_handler();
        std::thread([] { throw std::bad_alloc(); }).join();
      },
      ::testing::ExitedWithCode(1), "^Out of memory\n$");
}

// A library's failed allocation leaves the end to the program: without a
// new-handler it is a std::bad_alloc, with the commands' it is their line.
TEST(OutOfMemoryDeathTest, ALibrarysFailedAllocationIsTheProgramsToEnd) {
  // EXPECT_THROW runs in the test process itself, so the previous handler is put back for later
  // tests.
  const std::new_handler before = std::set_new_handler(nullptr);
  EXPECT_THROW(allocation_failed(), std::bad_alloc);
  std::set_new_handler(before);
  EXPECT_EXIT(
      {
        install_out_of_memory_handler();
        allocation_failed();
      },
      ::testing::ExitedWithCode(1), "^Out of memory\n$");
}

}  // namespace
}  // namespace plotweave::support
