// Tests of the framing: messages split and joined, bad and missing headers,
// bodies beyond the limit; the reader always finds the next message.
#include "lsp/framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plotweave::lsp {
namespace {

// Feeds hand-made byte streams to a FrameReader and checks which bodies and refusals come out, in
// order. The tests alternate feed() with next(), and this helper calls next() until it has nothing
// more to give, so a partly received message stays inside the reader for a later feed(). Each
// frame is either a body or a FrameError; std::get throws on the wrong kind, which fails the test.
std::vector<Frame> read_all(FrameReader& reader) {
  std::vector<Frame> frames;
  while (auto frame = reader.next()) frames.push_back(std::move(*frame));
  return frames;
}

TEST(Framing, MessageSplitIntoSingleBytesComesOutWhole) {
  const std::string bytes = frame(R"({"a":1})") + frame("[]");
  FrameReader reader;
  std::vector<Frame> frames;
  for (const char c : bytes) {
    // The reader is drained after every byte, so each possible split point is tried, including
    // those inside a header name, between CR and LF, and inside a body.
    reader.feed(std::string_view(&c, 1));
    while (auto f = reader.next()) frames.push_back(std::move(*f));
  }
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(std::get<std::string>(frames[0]), R"({"a":1})");
  EXPECT_EQ(std::get<std::string>(frames[1]), "[]");
  EXPECT_EQ(reader.pending(), 0U);
}

TEST(Framing, JoinedMessagesAndOtherHeadersAndBareLineFeeds) {
  FrameReader reader;
  // The second message has a lower-case header name, no space after the colon and bare line feeds.
  // The third promises 4 bytes and brings only "nu", so it must be held back until "ll" completes
  // it.
  reader.feed("Content-Length: 2\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n{}"
              "content-length:3\n\n[1]"
              "Content-Length: 4\r\n\r\nnu");
  auto frames = read_all(reader);
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(std::get<std::string>(frames[0]), "{}");
  EXPECT_EQ(std::get<std::string>(frames[1]), "[1]");
  reader.feed("ll");
  frames = read_all(reader);
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(std::get<std::string>(frames[0]), "null");
}

TEST(Framing, BadHeadersAreRefusedAndTheNextMessageIsRead) {
  struct Case {
    std::string headers;
    FrameError error;
  };
  const std::vector<Case> cases = {
      {"Content-Length 2\r\n\r\n", FrameError::BadHeader},
      {"Content-Length: two\r\n\r\n", FrameError::BadHeader},
      {"Content-Length: -2\r\n\r\n", FrameError::BadHeader},
      {"Content-Length: 99999999999999999999999\r\n\r\n", FrameError::BadHeader},
      {"Content-Type: text\r\n\r\n", FrameError::MissingLength},
  };
  for (const Case& c : cases) {
    FrameReader reader;
    reader.feed(c.headers + frame("{}"));
    const auto frames = read_all(reader);
    // Exactly two frames: the refusal is reported once, and the good message right behind it is
    // not lost with it.
    ASSERT_EQ(frames.size(), 2U) << c.headers;
    EXPECT_EQ(std::get<FrameError>(frames[0]), c.error) << c.headers;
    EXPECT_EQ(std::get<std::string>(frames[1]), "{}") << c.headers;
  }
}

TEST(Framing, OversizedBodyIsSkippedUnreadEvenWhenItArrivesLater) {
  FrameReader reader(16);
  reader.feed("Content-Length: 40\r\n\r\n0123456789");
  auto frames = read_all(reader);
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(std::get<FrameError>(frames[0]), FrameError::OversizedBody);
  // Of the 40 bytes announced, 10 came with the header, so these 30 complete the skipped body and
  // the next header starts directly after them.
  reader.feed(std::string(30, 'x') + frame("{}"));
  frames = read_all(reader);
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(std::get<std::string>(frames[0]), "{}");
}

TEST(Framing, EndlessHeadersAreDroppedWithoutGrowingWithoutBound) {
  FrameReader reader;
  reader.feed(std::string(FrameReader::kMaxHeaders + 10, 'x'));
  const auto frames = read_all(reader);
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(std::get<FrameError>(frames[0]), FrameError::OversizedHeaders);
  EXPECT_LE(reader.pending(), FrameReader::kMaxHeaders);
  // The line break ends the run of x's. Only the last frame is checked, which leaves open how many
  // refusals come before it.
  reader.feed("\r\n" + frame("{}"));
  const auto after = read_all(reader);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(std::get<std::string>(after.back()), "{}");
}

}  // namespace
}  // namespace plotweave::lsp
