// Tests of UTF-16 columns over UTF-8 lines, and of the lines of a text.
#include "lsp/text_position.h"

#include <gtest/gtest.h>

namespace plotweave::lsp {
namespace {

TEST(TextPosition, ColumnsCountUtf16Units) {
  // "a", "é" (2 bytes, 1 unit), "𝔸" (4 bytes, 2 units), "中" (3 bytes, 1 unit), "b".
  const std::string line = "a\xC3\xA9\xF0\x9D\x94\xB8\xE4\xB8\xAD" "b";
  struct Case {
    std::size_t byte;
    std::uint32_t column;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 2}, Case{7, 4}, Case{10, 5}, Case{11, 6}}) {
    EXPECT_EQ(utf16_column(line, c.byte), c.column) << c.byte;
    EXPECT_EQ(byte_offset(line, c.column), c.byte) << c.column;
  }
  // Inside the surrogate pair: the character's start. Beyond the end: the end.
  EXPECT_EQ(byte_offset(line, 3), 3U);
  EXPECT_EQ(byte_offset(line, 99), line.size());
}

TEST(TextPosition, BytesThatAreNotUtf8CountOneUnitEach) {
  const std::string line = "\xFF\xC3x\xF0\x9D";  // a stray byte, a cut sequence, x, a cut one
  EXPECT_EQ(utf16_column(line, line.size()), 5U);
  EXPECT_EQ(byte_offset(line, 2), 2U);
}

TEST(TextPosition, LinesEndAtLineFeedsAndCarriageReturnsBeforeThem) {
  const LineIndex lines("one\r\ntwo\n\nlast\r");
  ASSERT_EQ(lines.line_count(), 4U);
  EXPECT_EQ(lines.line(0), "one");
  EXPECT_EQ(lines.line(1), "two");
  EXPECT_EQ(lines.line(2), "");
  EXPECT_EQ(lines.line(3), "last\r");  // the loader keeps a last carriage return too
  EXPECT_EQ(lines.line(4), "");
}

}  // namespace
}  // namespace plotweave::lsp
