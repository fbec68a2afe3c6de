// Tests of the output buffer: texts around its capacity arrive whole, and a
// stream that fails at any point is reported, never taken for a whole output.
#include "support/output_buffer.h"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace plotweave::support
