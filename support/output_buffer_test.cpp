// Tests of the output buffer: texts around its capacity arrive whole, and a
// stream that fails at any point is reported, never taken for a whole output.
#include "support/output_buffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/test_streams.h"

namespace plotweave::support {
namespace {

using testing::FailingStream;
using testing::MemoryStream;

constexpr std::size_t kCapacity = OutputBuffer::kCapacity;

TEST(OutputBuffer, TextsAroundTheCapacityArriveInOrder) {
  const std::vector<std::vector<std::size_t>> sequences = {
      {kCapacity - 1, 1, 1},
      {kCapacity},
      {kCapacity + 1},
      {1, kCapacity},
      {kCapacity - 1, 2, kCapacity * 2 + 3, 5},
      {0, 3, 0},
  };
  for (const std::vector<std::size_t>& sizes : sequences) {
    std::string trace;
    for (std::size_t size : sizes) trace += std::to_string(size) + " ";
    SCOPED_TRACE(trace);
    MemoryStream stream;
    OutputBuffer out(stream.file());
    std::string expected;
    for (std::size_t size : sizes) {
      std::string text;
      for (std::size_t i = 0; i < size; ++i)
        text += static_cast<char>('a' + (expected.size() + i) % 26);
      expected += text;
      out.append(text);
    }
    ASSERT_TRUE(out.finish().has_value());
    EXPECT_EQ(stream.text(), expected);
  }
}

// Failing after none, some or nearly all of the text, directly or only when
// stdio flushes what it held back: finish() reports it every time.
TEST(OutputBuffer, FailureAnywhereIsReported) {
  const std::string text(kCapacity * 3 + 17, 'x');
  for (const std::size_t accepted : {std::size_t{0}, std::size_t{10}, kCapacity, text.size() - 1}) {
    for (const auto buffering : {FailingStream::Buffering::None, FailingStream::Buffering::Stdio}) {
      SCOPED_TRACE("accepted " + std::to_string(accepted) +
                   (buffering == FailingStream::Buffering::None ? " unbuffered" : " buffered"));
      FailingStream stream(accepted, buffering);
      OutputBuffer out(stream.file());
      for (std::size_t at = 0; at < text.size(); at += 1000) out.append(text.substr(at, 1000));
      const auto finished = out.finish();
      ASSERT_FALSE(finished.has_value());
      EXPECT_EQ(to_string(finished.error()), "Failed to write the report to standard output");
      EXPECT_LE(stream.text().size(), accepted);
    }
  }
}

TEST(OutputBuffer, SmallOutputHeldBackByStdioStillFailsAtTheEnd) {
  FailingStream stream(0, FailingStream::Buffering::Stdio);
  OutputBuffer out(stream.file());
  out.append("Always Endings:\n- hall\n\n");
  EXPECT_FALSE(out.finish().has_value());
}

TEST(OutputBuffer, ExactlyTheAcceptedAmountIsNoFailure) {
  FailingStream stream(5);
  OutputBuffer out(stream.file());
  out.append("hall\n");
  EXPECT_TRUE(out.finish().has_value());
  EXPECT_EQ(stream.text(), "hall\n");
}

// The write end of a pipe as a stream, non-blocking, and its read end.
struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    EXPECT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    read_end = fds[0];
    write_end = ::fdopen(fds[1], "w");
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    std::fclose(write_end);
  }
  int read_end = -1;
  std::FILE* write_end = nullptr;
};

TEST(OutputBuffer, WaitsForASlowReaderOfANonBlockingPipe) {
  Pipe pipe;
  std::string text;
  for (int i = 0; text.size() < 4 * kCapacity + 7; ++i) text += "- line " + std::to_string(i) + "\n";
  std::string received;
  std::thread reader([&] {
    // Late: by now the pipe is full and every write says EAGAIN.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    char chunk[4096];
    for (ssize_t n; (n = ::read(pipe.read_end, chunk, sizeof chunk)) > 0;) {
      received.append(chunk, static_cast<std::size_t>(n));
    }
  });
  {
    OutputBuffer buffer(pipe.write_end);
    buffer.append(text);
    buffer.append("end\n");
    EXPECT_TRUE(buffer.finish().has_value());
  }
  // The reader sees the end of the pipe only once the write end is closed.
  std::fclose(pipe.write_end);
  pipe.write_end = std::fopen("/dev/null", "w");
  reader.join();
  EXPECT_EQ(received, text + "end\n");
}

TEST(OutputBuffer, APipeWithoutAReaderFailsWhenSigpipeIsIgnored) {
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  ::close(pipe.read_end);
  pipe.read_end = -1;
  OutputBuffer buffer(pipe.write_end);
  buffer.append("text");
  EXPECT_EQ(buffer.finish(), tl::make_unexpected(OutputError::WriteFailed));
  ::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace plotweave::support
