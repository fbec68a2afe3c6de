// Tests of the White_Space set and of trimming UTF-8 text by it.
#include "syntax/white_space.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace plotweave::syntax {
namespace {

// Encodes by size alone and does not reject surrogates, so the caller has to skip them. U+00A0
// becomes C2 A0: 0xC0 | 2, then 0x80 | 0x20. U+3000 takes the three-byte branch and becomes E3 80
// 80.
std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// The neighbours pin down both ends of each range: 0x1FFF and 0x200B lie just outside 0x2000 to
// 0x200A.
TEST(IsWhiteSpace, ListedCharactersAndTheirNeighbours) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                            0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : white)
    EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
  // Near misses, and characters often taken for white space that do not have
  // the property (U+180E, U+200B, U+2060, U+FEFF).
  const char32_t other[] = {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,   0x9F,
                            0xA1,   0x167F, 0x1681, 0x180E, 0x1FFF, 0x200B, 0x2027, 0x202A,
                            0x202E, 0x2030, 0x205E, 0x2060, 0x2FFF, 0x3001, 0xFEFF, 0x10FFFF};
  for (char32_t c : other)
    EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
}

// Sampling cannot rule out a stray extra character, but the total can: 5 from U+0009 to U+000D, 11
// from U+2000 to U+200A, and 9 single ones make 25.
TEST(IsWhiteSpace, ExactlyTwentyFiveCodePoints) {
  int count = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) count += is_white_space(c) ? 1 : 0;
  EXPECT_EQ(count, 25);
}

TEST(Trim, Table) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  // Rows that mix spaces with U+3000 make the inline path hand over to the slow one, which must
  // then trim both kinds. E0 80 A0 would decode to 0x20, but that is below 0x800, so it counts as
  // broken and stays. For three 80 bytes the backward step stops at a byte that announces length
  // 1, not 3, and trimming ends.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"a", "a"},
      {" a ", "a"},
      {"\t\n\v\f\ra b\r\n", "a b"},
      {"a  b", "a  b"},
      {"\u3000\u00A0a\u2028", "a"},
      {"\u0085x\u205F", "x"},
      {"\u1680 \u3000", ""},
      {"\u2000", ""},
      {"a\u200A", "a"},
      {" \u3000 a \u3000 ", "a"},
      {"\u202Fa b\u2029", "a b"},
      {"é", "é"},
      {" é ", "é"},
      {"日本 ", "日本"},
      {"  日本", "日本"},
      {"\U0001F600 ", "\U0001F600"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero width space is no white space
      {"\u00A0\u00E9\u00A0", "\u00E9"},
      // Not UTF-8: a broken sequence is never trimmed, and nothing is read
      // outside the text.
      {"\xE3\x80", "\xE3\x80"},
      {"\x80 a", "\x80 a"},
      {"a \xC2", "a \xC2"},
      {"\xE0\x80\xA0"
       "a",
       "\xE0\x80\xA0"
       "a"},  // an overlong space
      {"a\xE0\x80\xA0", "a\xE0\x80\xA0"},
      {"\xA0 a", "\xA0 a"},
      {"a \x80\x80\x80", "a \x80\x80\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(trim(c.text), c.trimmed);
  }
}

TEST(Trim, AgreesWithIsWhiteSpaceOnEveryCharacter) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates have no valid UTF-8 form, and trim expects valid text.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string s = utf8(c);
    const bool white = is_white_space(c);
    // The character is tried alone, at the back and at the front, because the two ends are trimmed
    // by different code. ASSERT stops at the first mismatch instead of reporting up to a million.
    ASSERT_EQ(trim(s).empty(), white) << std::hex << static_cast<std::uint32_t>(c);
    ASSERT_EQ(trim("x" + s), white ? "x" : "x" + s) << std::hex << static_cast<std::uint32_t>(c);
    ASSERT_EQ(trim(s + "x"), white ? "x" : s + "x") << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(Trim, ResultIsAViewIntoTheText) {
  const std::string text = " \u3000 name \u3000 ";
  const std::string_view trimmed = trim(text);
  EXPECT_EQ(trimmed, "name");
  // The name starts at byte 5: one space, three bytes for U+3000 and another space come before it.
  // Equal text alone would not show that the view points into the original string.
  EXPECT_EQ(trimmed.data(), text.data() + 5);
}

}  // namespace
}  // namespace plotweave::syntax
