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
  reader.feed(
      "Content-Length: 2\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n{}"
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

// What a reader hands out for `bytes` fed in pieces of `piece` bytes: bodies
// as they are, errors by name.
std::vector<std::string> read_in_pieces(std::string_view bytes, std::size_t piece) {
  FrameReader reader;
  std::vector<std::string> out;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    reader.feed(bytes.substr(at, piece));
    while (auto f = reader.next()) {
      if (const auto* body = std::get_if<std::string>(&*f)) {
        out.push_back(*body);
      } else {
        out.push_back("<" + std::string(to_string(std::get<FrameError>(*f))) + ">");
      }
    }
  }
  return out;
}

// After every bad frame the messages that follow are read, however the bytes
// are cut: the body is skipped when its length is known, else the reader
// seeks the next Content-Length, which follows a body without a line end.
TEST(Framing, TheReaderFindsTheNextMessageAfterEveryBadFrame) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> frames;  // before the two good messages that follow
  };
  const std::string bad = "<bad header line>";
  const std::string missing = "<no Content-Length header>";
  const std::vector<Case> cases = {
      {"negative length", "Content-Length: -1\r\n\r\n{\"id\":1}", {bad}},
      {"no colon, length unknown", "Content-Length 2\r\n\r\n{}", {bad}},
      {"no colon, length known", "Content-Length: 7\r\nno colon\r\n\r\n{\"a\":1}", {bad}},
      {"not a number", "Content-Length: two\r\n\r\n{}", {bad}},
      {"beyond any size", "Content-Length: 99999999999999999999999\r\n\r\n{}", {bad}},
      {"two lengths", "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", {bad}},
      {"no length", "Content-Type: text\r\n\r\n{}", {missing}},
      {"one byte short", "Content-Length: 6\r\n\r\n{\"a\":1}", {"{\"a\":1", missing}},
      {"blank lines first", "\r\n\n\r\n  \r\n", {}},
      {"a long header in pieces",
       "X-Long: " + std::string(FrameReader::kMaxHeaders, 'a') + "\r\nContent-Length: 2\r\n\r\n[]",
       {"<header too large>", "[]"}},
  };
  const std::string good = frame(R"({"id":2})") + "\r\n" + frame("[3]");
  for (const Case& c : cases) {
    std::vector<std::string> expected = c.frames;
    expected.emplace_back(R"({"id":2})");
    expected.emplace_back("[3]");
    for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{100000}}) {
      EXPECT_EQ(read_in_pieces(c.bytes + good, piece), expected)
          << c.name << ", pieces of " << piece;
    }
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
