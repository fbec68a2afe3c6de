// Tests of UTF-16 columns over UTF-8 lines, and of the lines of a text as
// the protocol and the loader count them.
#include "lsp/text_position.h"

#include <gtest/gtest.h>

namespace plotweave::lsp {
namespace {

TEST(TextPosition, ColumnsCountUtf16Units) {
  // "a", "é" (2 bytes, 1 unit), "𝔸" (4 bytes, 2 units), "中" (3 bytes, 1 unit), "b".
  const std::string line =
      "a\xC3\xA9\xF0\x9D\x94\xB8\xE4\xB8\xAD"
      "b";
  struct Case {
    std::size_t byte;
    std::uint32_t column;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 2}, Case{7, 4}, Case{10, 5}, Case{11, 6}}) {
    EXPECT_EQ(utf16_column(line, c.byte), c.column) << c.byte;
    EXPECT_EQ(byte_at_column(line, c.column), c.byte) << c.column;
  }
  // Inside the surrogate pair: the character's start. Beyond the end: nothing.
  EXPECT_EQ(byte_at_column(line, 3), 3U);
  EXPECT_EQ(byte_at_column(line, 7), std::nullopt);
}

// A broken sequence is one U+FFFD, as a client's decoder shows it: a stray
// byte, or the longest start of a sequence that is cut (support::sequence_at).
TEST(TextPosition, ABrokenSequenceCountsOneUnit) {
  const std::string line = "\xFF\xC3x\xF0\x9D";  // a stray byte, a cut sequence, x, a cut one
  EXPECT_EQ(utf16_column(line, line.size()), 4U);
  EXPECT_EQ(byte_at_column(line, 2), 2U);
  EXPECT_EQ(byte_at_column(line, 3), 3U);
  EXPECT_EQ(byte_at_column(line, 4), line.size());
}

// The protocol ends lines at CR, LF and CR LF; the loader at LF alone, its
// lines keeping a CR that stands before anything but a line feed.
TEST(TextPosition, LinesEndAsTheProtocolOrTheLoaderCountsThem) {
  const std::string text = "one\r\ntwo\rthree\n\nlast\r";
  const LineIndex protocol(text, LineIndex::Ends::Protocol);
  EXPECT_EQ(protocol.line_count(), 6U);
  const std::vector<std::string_view> lines = {"one", "two", "three", "", "last", ""};
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(protocol.line(i), lines[i]) << i;
  const LineIndex loader(text, LineIndex::Ends::LineFeed);
  EXPECT_EQ(loader.line_count(), 4U);
  EXPECT_EQ(loader.line(0), "one");
  EXPECT_EQ(loader.line(1), "two\rthree");
  EXPECT_EQ(loader.line(3), "last\r");

  // One byte, two ways of naming it.
  const std::size_t three = text.find("three");
  EXPECT_EQ(protocol.position(three), (Position{2, 0}));
  EXPECT_EQ(protocol.offset(Position{2, 0}), three);
  EXPECT_EQ(loader.start(1) + 4, three);
  EXPECT_EQ(protocol.position(text.size()), (Position{5, 0}));
}

TEST(TextPosition, PositionsBeyondTheTextNameNoByte) {
  const LineIndex lines("ab\ncd", LineIndex::Ends::Protocol);
  EXPECT_EQ(lines.offset(Position{0, 2}), 2U);  // the end of a line
  EXPECT_EQ(lines.offset(Position{1, 2}), 5U);
  EXPECT_EQ(lines.offset(Position{0, 3}), std::nullopt);
  EXPECT_EQ(lines.offset(Position{2, 0}), std::nullopt);
}

}  // namespace
}  // namespace plotweave::lsp
