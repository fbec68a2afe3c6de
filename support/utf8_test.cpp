// The one rule for a UTF-8 sequence: decoding held to ICU's, on random texts
// of every kind of byte; columns counted by it, a broken sequence as the one
// U+FFFD it shows as, and the incremental counter equal to the plain one.
#include "support/utf8.h"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/display_text.h"

namespace plotweave::support {
namespace {

// Pieces of text: ASCII, characters of every length, and the bytes at the
// edges of the table of well-formed sequences.
const std::vector<std::string_view> kPieces = {
    "a",        "\t",   "\x1B", " ",    "\xC3\xA9", "\xE9\x97\xA8", "\xF0\x9F\x98\x80",
    "\xC2\x9B", "\x80", "\x8F", "\x90", "\x9F",     "\xA0",         "\xBF",
    "\xC0",     "\xC1", "\xC2", "\xDF", "\xE0",     "\xED",         "\xEF",
    "\xF0",     "\xF4", "\xF5", "\xFF"};

std::string random_text(std::mt19937& rng) {
  std::string text;
  const std::size_t pieces = rng() % 12;
  for (std::size_t i = 0; i < pieces; ++i) text += kPieces[rng() % kPieces.size()];
  return text;
}

TEST(Utf8, DecodingIsIcusOnRandomTexts) {
  std::mt19937 rng(3);
  for (int i = 0; i < 20000; ++i) {
    const std::string text = random_text(rng);
    SCOPED_TRACE(testing::PrintToString(text));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto size = static_cast<std::int32_t>(text.size());
    std::int32_t icu = 0;
    std::size_t ours = 0;
    bool valid = true;
    while (icu < size) {
      UChar32 expected = 0;
      const std::int32_t start = icu;
      U8_NEXT_OR_FFFD(bytes, icu, size, expected);
      const std::ptrdiff_t length = sequence_at(text, ours);
      ASSERT_EQ(length < 0 ? -length : length, icu - start);
      // ICU gives U+FFFD for a broken sequence, and for U+FFFD itself.
      ASSERT_EQ(length < 0, expected == 0xFFFD &&
                                std::string_view(text).substr(static_cast<std::size_t>(start), 3) !=
                                    "\xEF\xBF\xBD");
      valid = valid && length > 0;
      ASSERT_EQ(next_character(text, ours), static_cast<char32_t>(expected));
      ASSERT_EQ(ours, static_cast<std::size_t>(icu));
    }
    EXPECT_EQ(is_valid_utf8(text), valid);
  }
}

TEST(Utf8, ColumnsCountEachBrokenSequenceAsOneCharacter) {
  struct Case {
    std::string_view line;
    std::size_t byte;
    std::uint32_t column;
  };
  const std::vector<Case> cases = {
      {"door", 0, 1},
      {"door", 4, 5},
      {"d\xC3\xA9j\xC3\xA0", 3, 3},  // after "dé"
      {"d\xC3\xA9j\xC3\xA0", 2, 2},  // inside "é": its own column
      {"\xF0\x9F\x98\x80x", 4, 2},
      {"\xE2\x82x", 2, 2},      // a truncated sequence is one character
      {"\x80\x80x", 2, 3},      // each lone continuation byte is one
      {"\xF0\x9F\x98x", 3, 2},  // three bytes of a four-byte sequence: one
      {"\xED\xA0\x80x", 3, 4},  // a surrogate's bytes: three
      {"ab", 10, 3},            // beyond the end: after the last character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.line)) + " at " + std::to_string(c.byte));
    EXPECT_EQ(column_at(c.line, c.byte), c.column);
  }
  EXPECT_EQ(column_of("a\x80\xE2\x82x", U'x'), 4U);
  EXPECT_EQ(column_of("a:b", U'#'), 0U);
  EXPECT_EQ(column_of("\xC2\x9B[x", U'\u009B'), 1U);
  EXPECT_EQ(byte_of_column("\x80\x80x", 3), 2U);
  EXPECT_EQ(byte_of_column("ab", 9), 2U);
}

// A column is one more than the characters the line shows before it, and the
// counter gives, for ascending bytes, what column_at gives for each.
TEST(Utf8, ColumnsAreThoseOfTheTextAsShown) {
  std::mt19937 rng(4);
  for (int i = 0; i < 5000; ++i) {
    const std::string line = random_text(rng);
    SCOPED_TRACE(testing::PrintToString(line));
    ColumnCounter counter(line);
    // column_of finds the first of each character, by its bytes or decoded.
    std::vector<char32_t> seen;
    for (std::size_t at = 0; at < line.size();) {
      seen.push_back(next_character(line, at));
      const auto first = std::find(seen.begin(), seen.end(), seen.back());
      ASSERT_EQ(column_of(line, seen.back()), static_cast<std::uint32_t>(first - seen.begin()) + 1);
    }
    std::size_t pos = 0;
    while (pos <= line.size()) {
      const std::string shown = display_text(std::string_view(line).substr(0, pos));
      std::size_t characters = 0;
      for (std::size_t at = 0; at < shown.size(); ++characters) {
        static_cast<void>(next_character(shown, at));
      }
      ASSERT_EQ(column_at(line, pos), characters + 1);
      ASSERT_EQ(counter.at(pos), column_at(line, pos));
      ASSERT_EQ(byte_of_column(line, column_at(line, pos)), pos);
      if (pos == line.size()) break;
      const std::ptrdiff_t length = sequence_at(line, pos);
      pos += static_cast<std::size_t>(length < 0 ? -length : length);
    }
  }
}

}  // namespace
}  // namespace plotweave::support
