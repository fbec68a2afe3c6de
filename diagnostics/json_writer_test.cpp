// The JSON writer: every string a real parser reads back,
// separators at every nesting level, ill-formed bytes and control characters.
#include "diagnostics/json_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/test_streams.h"

namespace plotweave::diagnostics {
namespace {

using support::testing::MemoryStream;

// The text that `write` produces through a writer.
template <class Write>
std::string written(Write write) {
  // The order matters: the writer must have closed every level before the document counts as
  // complete, and the buffer must be finished before the stream's text is read.
  MemoryStream stream;
  support::OutputBuffer buffer(stream.file());
  JsonWriter json(buffer);
  write(json);
  EXPECT_TRUE(json.closed());
  EXPECT_TRUE(buffer.finish().has_value());
  return stream.text();
}

TEST(JsonWriter, SeparatesMembersAndElementsAtEveryLevel) {
  const std::string text = written([](JsonWriter& json) {
    json.begin_object();
    json.member("a", std::uint64_t{1});
    json.key("b");
    json.begin_array();
    // An empty array as first element, then an empty object: ending a level must leave the outer
    // one marked as begun, or the comma between them would be missing.
    json.begin_array();
    json.end_array();
    json.begin_object();
    json.end_object();
    json.boolean(false);
    json.null();
    json.signed_number(-3);
    json.end_array();
    json.member("c", std::string_view("x"));
    json.end_object();
  });
  EXPECT_EQ(text, R"({"a":1,"b":[[],{},false,null,-3],"c":"x"})");
}

TEST(JsonWriter, EscapesExactlyWhatJsonRequires) {
  struct Case {
    std::string bytes;
    std::string escaped;
  };
  // The ill-formed cases differ in how many replacements they give. E2 96 is a valid start cut
  // short, so it becomes one. After ED only 80 to 9F may follow, so in ED A0 80 no byte continues
  // another and each becomes its own.
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"quote \" and \\ backslash", R"("quote \" and \\ backslash")"},
      {"\n\t\r\b\f", R"("\n\t\r\b\f")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},  // DEL needs no escape in JSON
      {"quay \xE2\x96\xB6 arrival", "\"quay \xE2\x96\xB6 arrival\""},  // kept as UTF-8
      {"\xF0\x9F\x8C\x8A", "\"\xF0\x9F\x8C\x8A\""},                    // four bytes
      {"a\xFFz", "\"a\xEF\xBF\xBDz\""},                                // not UTF-8
      {"\xE2\x96", "\"\xEF\xBF\xBD\""},  // truncated: one maximal subsequence
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
  };
  for (const Case& c : cases) {
    const std::string text = written([&](JsonWriter& json) { json.string(c.bytes); });
    EXPECT_EQ(text, c.escaped) << c.bytes;
    // A real parser takes it, and reads valid UTF-8 back unchanged.
    const nlohmann::json parsed = nlohmann::json::parse(text);
    // A replacement character in the expected text means that bytes were lost, so only the other
    // cases can be compared with their input.
    if (c.escaped.find("\xEF\xBF\xBD") == std::string::npos) {
      EXPECT_EQ(parsed.get<std::string>(), c.bytes);
    }
  }
}

TEST(JsonWriter, DisplayStringsShowControlCharactersAsReplacement) {
  const std::string text = written([](JsonWriter& json) {
    // The literal is split because a hex escape takes every hex digit that follows: "\x7fc" would
    // be read as one escape. The nine bytes include C2 85, a single control character that gives a
    // single replacement.
    json.display_string(
        std::string("a\nb\x7f"
                    "c\xC2\x85"
                    "d\xFE",
                    9));
  });
  EXPECT_EQ(text,
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xEF\xBF\xBD"
            "d\xEF\xBF\xBD\"");
  EXPECT_TRUE(nlohmann::json::accept(text));
}

TEST(JsonWriter, InsideAScriptElementNoStringClosesItOrEndsALine) {
  MemoryStream stream;
  support::OutputBuffer buffer(stream.file());
  // Built by hand, because written() uses the plain embedding.
  JsonWriter json(buffer, JsonEmbedding::HtmlScript);
  json.begin_array();
  // Covers the script escapes together with the ordinary ones. The last character also begins with
  // E2, like the two line separators, and must come through unescaped.
  json.string("</script><!--&\"\\\n\x01 \xE2\x80\xA8\xE2\x80\xA9 \xE2\x96\xB6");
  json.display_string("<b>\x01");
  json.end_array();
  ASSERT_TRUE(buffer.finish().has_value());
  EXPECT_EQ(stream.text(),
            "[\"\\u003c/script\\u003e\\u003c!--\\u0026\\\"\\\\\\n\\u0001 \\u2028\\u2029 "
            "\xE2\x96\xB6\",\"\\u003cb\\u003e\xEF\xBF\xBD\"]");
  // Parsing gives the original string back, so the added escapes lose nothing.
  EXPECT_EQ(nlohmann::json::parse(stream.text())[0],
            "</script><!--&\"\\\n\x01 \xE2\x80\xA8\xE2\x80\xA9 \xE2\x96\xB6");
}

TEST(JsonWriter, KeysAreEscapedLikeStrings) {
  const std::string text = written([](JsonWriter& json) {
    json.begin_object();
    // The key holds a quote and a line feed, which would break the document if keys were written
    // raw.
    json.member("k\"\n", std::string_view("v"));
    json.end_object();
  });
  EXPECT_EQ(nlohmann::json::parse(text).at("k\"\n"), "v");
}

TEST(JsonWriter, StreamsDocumentsLargerThanTheBuffer) {
  // Each object takes six characters plus its digits, so with commas and brackets the document
  // comes to 1188891 bytes.
  constexpr std::uint64_t kCount = 100000;
  const std::string text = written([](JsonWriter& json) {
    json.begin_array();
    for (std::uint64_t i = 0; i < kCount; ++i) {
      json.begin_object();
      json.member("n", i);
      json.end_object();
    }
    json.end_array();
  });
  const nlohmann::json parsed = nlohmann::json::parse(text);
  // An assertion that stops the test, since the index below is valid only if the size is right.
  ASSERT_EQ(parsed.size(), kCount);
  EXPECT_EQ(parsed[kCount - 1].at("n"), kCount - 1);
}

TEST(JsonWriterDeathTest, EndingWhatIsNotOpenIsAFault) {
  // The death test runs the statement in a child process and matches the message that misuse()
  // prints to standard error before aborting.
  EXPECT_DEATH(written([](JsonWriter& json) { json.end_array(); }), "none is open");
}

}  // namespace
}  // namespace plotweave::diagnostics
