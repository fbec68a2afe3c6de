// Display text: the replacements one by one, and every short byte string
// against ICU's conversion with its substitution of ill-formed sequences.
#include "support/display_text.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <string>
#include <vector>

namespace plotweave::support {
namespace {

TEST(DisplayText, ReplacesControlsAndEachMaximalIllFormedSubsequence) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  const std::string r(kReplacement);
  const std::vector<Case> cases = {
      {"story/a.pvd", "story/a.pvd"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"", ""},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82/x", r + "/x"},     // one truncated sequence
      {"\xF0\x80\x80", r + r + r},  // F0 80 is no prefix
      {"\xED\xA0\x80", r + r + r},  // a surrogate: three
      {"x\xC3", "x" + r},
      {"new\nline", "new" + r + "line"},
      {"cr\r", "cr" + r},
      {"\x1B[31mred", r + "[31mred"},
      {std::string("nul\0", 4), "nul" + r},
      {"del\x7F", "del" + r},
      {"c1\xC2\x80\xC2\x9F", "c1" + r + r},  // U+0080 and U+009F
      {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},      // U+00A0 is no control
      {"\xE2\x96\xB6", "\xE2\x96\xB6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(display_text(c.bytes), c.shown);
    EXPECT_EQ(needs_replacement(c.bytes), c.bytes != c.shown);
  }
}

// ICU's reading of the bytes, each control character then replaced.
std::string reference(const std::string& bytes) {
  std::vector<UChar> utf16(bytes.size() + 1);
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(utf16.data(), static_cast<std::int32_t>(utf16.size()), &length, bytes.data(),
                       static_cast<std::int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::u16string shown;
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U16_NEXT(utf16.data(), i, length, c);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = 0xFFFD;
    if (c > 0xFFFF) {
      shown += U16_LEAD(c);
      shown += U16_TRAIL(c);
    } else {
      shown += static_cast<char16_t>(c);
    }
  }
  std::string out(shown.size() * 3, '\0');
  std::int32_t out_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &out_length,
              reinterpret_cast<const UChar*>(shown.data()), static_cast<std::int32_t>(shown.size()),
              &status);
  EXPECT_TRUE(U_SUCCESS(status));
  out.resize(static_cast<std::size_t>(out_length));
  return out;
}

TEST(DisplayText, AgreesWithIcuOnEveryShortStringOfBoundaryBytes) {
  const std::vector<unsigned char> boundary = {0x00, 0x1F, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                               0x9F, 0xA0, 0xBF, 0xC1, 0xC2, 0xDF, 0xE0,
                                               0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  std::vector<std::string> strings = {""};
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& s : strings) {
      if (s.size() + 1 != static_cast<std::size_t>(length)) continue;
      for (const unsigned char b : boundary) longer.push_back(s + static_cast<char>(b));
    }
    strings.insert(strings.end(), longer.begin(), longer.end());
  }
  for (const std::string& s : strings) {
    const std::string expected = reference(s);
    ASSERT_EQ(display_text(s), expected) << ::testing::PrintToString(s);
    ASSERT_EQ(needs_replacement(s), s != expected) << ::testing::PrintToString(s);
  }
}

// needs_replacement() takes plain ASCII eight bytes at a time: every byte
// value, and well-formed and C1 pairs, at every position of a longer text,
// decided as display_text() shows it.
TEST(DisplayText, NeedsReplacementAtEveryPositionOfALongText) {
  const std::string plain = "abcdefghijklmnopqrst";
  std::vector<std::string> pieces = {"\xC3\xA9", "\xC2\x80", "\xE6\xB8\xAF", " ~"};
  for (int b = 0; b < 256; ++b) pieces.emplace_back(1, static_cast<char>(b));
  for (const std::string& piece : pieces) {
    for (std::size_t pos = 0; pos <= plain.size(); ++pos) {
      std::string text = plain;
      text.insert(pos, piece);
      ASSERT_EQ(needs_replacement(text), display_text(text) != text)
          << ::testing::PrintToString(text);
    }
  }
  EXPECT_FALSE(needs_replacement(plain + plain));
}

// A character as messages name it: a control character, and what is no
// character, by its number; every other as itself.
TEST(DisplayCharacter, NamesControlCharactersByTheirNumbers) {
  EXPECT_EQ(display_character(U'\x1B'), "U+001B");
  EXPECT_EQ(display_character(U'\x07'), "U+0007");
  EXPECT_EQ(display_character(U'\t'), "U+0009");
  EXPECT_EQ(display_character(U'\x7F'), "U+007F");
  EXPECT_EQ(display_character(U'\u009B'), "U+009B");
  EXPECT_EQ(display_character(char32_t{0xD800}), "U+D800");
  EXPECT_EQ(display_character(char32_t{0x110000}), "U+110000");
  EXPECT_EQ(display_character(U'.'), ".");
  EXPECT_EQ(display_character(U'\u00A0'), "\xC2\xA0");
  EXPECT_EQ(display_character(U'\U0001F6AA'), "\xF0\x9F\x9A\xAA");
  EXPECT_FALSE(needs_replacement(display_character(U'\x1B')));
}

}  // namespace
}  // namespace plotweave::support
