// The line reader at the edges of its buffer, and UTF-8 validation and display;
// every case read through a buffer and read whole alike.
#include "loader/line_reader.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "loader/file_text.h"
#include "loader/memory_file_system.h"
#include "support/utf8.h"

namespace plotweave::loader {
namespace {

// The lines a file should give, split the obvious way.
std::vector<std::string> reference_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    const bool has_feed = end != std::string::npos;
    if (!has_feed) end = text.size();
    std::string line = text.substr(begin, end - begin);
    if (has_feed && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    begin = end + 1;
  }
  return lines;
}

struct Outcome {
  std::vector<std::string> lines;
  std::optional<LineFailure> failure;
  std::uint64_t failed_line = 0;
};

Outcome read_lines(LineReader& reader) {
  Outcome outcome;
  for (;;) {
    const auto line = reader.next();
    if (!line) {
      outcome.failure = line.error();
      outcome.failed_line = reader.line_number();
      // A failed reader stays failed.
      const auto again = reader.next();
      EXPECT_FALSE(again.has_value());
      EXPECT_EQ(reader.line_number(), outcome.failed_line);
      break;
    }
    if (!*line) {
      EXPECT_FALSE(reader.next()->has_value());  // the end stays the end
      break;
    }
    outcome.lines.emplace_back(**line);
    EXPECT_EQ(reader.line_number(), outcome.lines.size());
  }
  return outcome;
}

// The lines of `text` read through a buffer of `buffer_size`, and the same
// read whole (FileText), which must give the same lines and failure.
Outcome read_all(const std::string& text, std::size_t buffer_size, MemoryFileOptions options = {}) {
  MemoryFileSystem files;
  files.add_file("f", text, options);
  auto file = files.open("f");
  EXPECT_TRUE(file.has_value());
  LineReader reader(**file, buffer_size);
  const Outcome outcome = read_lines(reader);
  const auto whole = read_file_text(files, "f");
  EXPECT_TRUE(whole.has_value());
  LineReader in_place(**whole);
  const Outcome read_whole = read_lines(in_place);
  EXPECT_EQ(read_whole.lines, outcome.lines);
  EXPECT_EQ(read_whole.failure, outcome.failure);
  EXPECT_EQ(read_whole.failed_line, outcome.failed_line);
  return outcome;
}

TEST(LineReader, SplitsLikeTheReferenceForEveryBufferSizeAndReadSize) {
  const std::string long_line(100, 'x');
  const std::vector<std::string> texts = {
      "",
      "\n",
      "\n\n",
      "a",
      "a\n",
      "a\nb",
      "a\nb\n",
      "a\r\nb\r\n",  // CR LF
      "a\rb\n",      // a lone CR inside a line stays
      "a\r",         // a CR at the very end has no line feed after it: it stays
      "\r\n\r\n",
      "a\r\r\n",  // only the CR directly before the line feed goes
      "caf\xC3\xA9\n\xE2\x82\xAC\xF0\x9F\x98\x80 x\n",  // characters of 2, 3 and 4 bytes
      long_line + "\n" + long_line + "\n\n" + long_line,
      "# A\n  door: open\n\nx: y\n",
  };
  for (const std::string& text : texts) {
    for (const std::size_t buffer_size : {1, 2, 3, 4, 7, 8, 64, 65536}) {
      for (const std::size_t max_read : {1, 3, 1 << 20}) {
        SCOPED_TRACE(testing::Message() << "text \"" << text << "\", buffer " << buffer_size
                                        << ", reads of at most " << max_read);
        MemoryFileOptions options;
        options.max_read = max_read;
        const Outcome outcome = read_all(text, buffer_size, options);
        EXPECT_FALSE(outcome.failure.has_value());
        EXPECT_EQ(outcome.lines, reference_lines(text));
      }
    }
  }
}

TEST(LineReader, LinesAroundTheBufferSize) {
  constexpr std::size_t kBuffer = 8192;
  for (const std::size_t length : {kBuffer - 2, kBuffer - 1, kBuffer, kBuffer + 1, 3 * kBuffer}) {
    SCOPED_TRACE(length);
    const std::string line(length, 'a');
    // A multi-byte character placed across the buffer's edge, too.
    std::string split = std::string(kBuffer - 1, 'b') + "\xE2\x82\xAC";
    const std::string text = line + "\n" + split + "\n" + line;
    const Outcome outcome = read_all(text, kBuffer);
    EXPECT_FALSE(outcome.failure.has_value());
    EXPECT_EQ(outcome.lines, (std::vector<std::string>{line, split, line}));
  }
}

TEST(LineReader, InvalidUtf8FailsOnItsOwnLine) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t line;
  };
  const std::vector<Case> cases = {
      {"lone continuation byte", "ok\n\x80\nok\n", 2},
      {"byte never in UTF-8", "\xFF", 1},
      {"truncated at the end of the file", "ok\nab\xE2\x82", 2},
      {"truncated before a line feed", "ab\xC3\nok\n", 1},
      {"overlong form", "\xC0\xAF\n", 1},
      {"surrogate", "ok\nok\n\xED\xA0\x80\n", 3},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 1},
      {"after many ASCII bytes", std::string(20, 'a') + "\xC3(", 1},
      // Lines of ASCII are not checked one by one: a bad line after good
      // lines that are not ASCII, and after long runs of ASCII, is still found.
      {"after a good line that is not ASCII", "caf\xC3\xA9\n" + std::string(40, 'a') + "\nx\x80\n",
       3},
      {"between good lines that are not ASCII",
       "\xC3\xA9\n" + std::string(70, 'a') + "\n\xE2\x82\xAC\nok\x80\n\xC3\xA9\n", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t buffer_size : {2, 8192}) {
      for (const std::size_t max_read : {1, 5, 1 << 20}) {
        MemoryFileOptions options;
        options.max_read = max_read;
        const Outcome outcome = read_all(c.text, buffer_size, options);
        EXPECT_EQ(outcome.failure, LineFailure::InvalidUtf8);
        EXPECT_EQ(outcome.failed_line, c.line);
        EXPECT_EQ(outcome.lines.size(), c.line - 1);
      }
    }
  }
}

TEST(LineReader, AReadErrorFailsTheLineBeingRead) {
  const std::string text = "l1\nl2\nl3\nl4\n";
  struct Case {
    std::size_t fail_after;
    std::uint64_t line;
  };
  // After 9 bytes the first three lines are complete; after 7, line 3 is not.
  for (const Case& c : {Case{0, 1}, Case{7, 3}, Case{9, 4}, Case{12, 5}}) {
    for (const std::size_t buffer_size : {1, 4, 8192}) {
      SCOPED_TRACE(testing::Message()
                   << "fail after " << c.fail_after << ", buffer " << buffer_size);
      MemoryFileOptions options;
      options.fail_after = c.fail_after;
      const Outcome outcome = read_all(text, buffer_size, options);
      EXPECT_EQ(outcome.failure, LineFailure::ReadFailed);
      EXPECT_EQ(outcome.failed_line, c.line);
      EXPECT_EQ(outcome.lines.size(), c.line - 1);
    }
  }
}

// A text read whole is kept as long as its file is (the language server holds
// every file of a story): it holds its bytes and the padding, not the room it
// was read into. 500 texts of 30 bytes and one of 100,000.
TEST(LineReader, ATextReadWholeHoldsItsBytes) {
  MemoryFileSystem files;
  files.add_file("small", std::string(30, 'a'));
  files.add_file("large", std::string(100000, 'b'));
  const std::size_t before = mallinfo2().uordblks;
  std::vector<std::shared_ptr<const FileText>> texts;
  for (int i = 0; i < 500; ++i) texts.push_back(*read_file_text(files, "small"));
  texts.push_back(*read_file_text(files, "large"));
  const std::size_t held = mallinfo2().uordblks - before;
  EXPECT_EQ(texts.back()->bytes(), std::string(100000, 'b'));
  // Each small text: its bytes, the padding, its record and the allocator's
  // words; with a buffer of 64 KiB each, 32 MB.
  EXPECT_LT(held, 100000 + 500 * std::size_t{512});
}

TEST(Utf8, ValidationFollowsTheTableOfWellFormedSequences) {
  EXPECT_TRUE(support::is_valid_utf8(""));
  EXPECT_TRUE(support::is_valid_utf8("plain ASCII text of some length"));
  EXPECT_TRUE(support::is_valid_utf8("\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80"));
  EXPECT_TRUE(support::is_valid_utf8("\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"));
  EXPECT_FALSE(support::is_valid_utf8("\xC1\xBF"));          // overlong
  EXPECT_FALSE(support::is_valid_utf8("\xE0\x9F\xBF"));      // overlong
  EXPECT_FALSE(support::is_valid_utf8("\xF0\x8F\xBF\xBF"));  // overlong
  EXPECT_FALSE(support::is_valid_utf8("\xED\xBF\xBF"));      // surrogate
  EXPECT_FALSE(support::is_valid_utf8("\xF5\x80\x80\x80"));
  EXPECT_FALSE(support::is_valid_utf8("12345678\xE2\x82"));  // truncated after a whole ASCII word
}

// Random texts of ASCII runs, characters of every length and the bytes at
// the edges of the table of well-formed sequences, across the 16 bytes that
// are skipped at a time, held against ICU's decoding.
TEST(Utf8, ValidationAgreesWithIcuOnRandomTexts) {
  const auto by_icu = [](std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto size = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < size;) {
      UChar32 c = 0;
      U8_NEXT(bytes, i, size, c);
      if (c < 0) return false;
    }
    return true;
  };
  const std::vector<std::string_view> pieces = {"a",
                                                "0123456789abcdef",
                                                " ",
                                                "\xC3\xA9",
                                                "\xE9\x97\xA8",
                                                "\xF0\x9F\x98\x80",
                                                "\x80",
                                                "\x8F",
                                                "\x90",
                                                "\x9F",
                                                "\xA0",
                                                "\xBF",
                                                "\xC0",
                                                "\xC1",
                                                "\xC2",
                                                "\xDF",
                                                "\xE0",
                                                "\xED",
                                                "\xEF",
                                                "\xF0",
                                                "\xF4",
                                                "\xF5",
                                                "\xFF",
                                                std::string_view("\0", 1)};
  std::mt19937 rng(11);
  std::size_t valid = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (std::size_t n = rng() % 48; n > 0; --n) {
      // Mostly whole characters, so that many texts are valid.
      text += pieces[rng() % 8 == 0 ? rng() % pieces.size() : rng() % 6];
    }
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(support::is_valid_utf8(text), by_icu(text));
    // Followed by 16 readable bytes that are no part of it, continuation
    // bytes among them.
    const std::string padded = text + std::string(16, rng() % 2 == 0 ? '\x80' : 'a');
    EXPECT_EQ(
        support::is_valid_utf8(std::string_view(padded).substr(0, text.size()), /*padded=*/true),
        by_icu(text));
    valid += by_icu(text);
  }
  EXPECT_GE(valid, 2000U);
  EXPECT_LE(valid, 18000U);
}

}  // namespace
}  // namespace plotweave::loader
