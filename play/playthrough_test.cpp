// Playthrough files: what is malformed and on which line, the lines form
// with its comments, ways read back from what decides them, and the form a
// path is written in when a name would not read back as its event.
#include "play/playthrough.h"

#include <gtest/gtest.h>

#include "play/test_stories.h"

namespace plotweave::play {
namespace {

TEST(Playthrough, AMalformedFileIsRefusedWithItsLine) {
  struct Case {
    std::string_view text;
    std::uint32_t line;
    std::string_view message;
  };
  // Numbers follow JSON strictly: `07` is refused for its leading zero, and twenty nines exceed
  // what 64 bits hold, so they are refused rather than wrapped to another id.
  const Case cases[] = {
      {"[[0,0]", 1, "steps are separated by commas"},
      {"[\n[0,\n-1]]", 3,
       "an event or a way is a whole number (an id or an index) or a name in quotes"},
      {"[[0,0.5]]", 1,
       "an event or a way is a whole number (an id or an index) or a name in quotes"},
      {"[[07,0]]", 1,
       "an event or a way is a whole number (an id or an index) or a name in quotes"},
      {"[[99999999999999999999,0]]", 1,
       "an event or a way is a whole number (an id or an index) or a name in quotes"},
      {"[[0]]", 1, "a step is a list of its event and its way: [event, way]"},
      {"[0,0]", 1, "a step is a list of its event and its way: [event, way]"},
      {"[[0,0]]\n\n x", 3, "nothing may follow the list of steps"},
      {"[[\"a\n\",0]]", 1, "a string in a playthrough must end on its line"},
      {"[[\"\\q\",0]]", 1, "a string holds an escape JSON does not know"},
      {"[[\"\\u12\",0]]", 1, "\\u takes four hexadecimal digits"},
  };
  // ASSERT_FALSE leaves the test at the first text that parses, because the lines after it read an
  // error that would not exist.
  for (const Case& c : cases) {
    const auto parsed = parse_playthrough(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().line, c.line) << c.text;
    EXPECT_EQ(parsed.error().message, c.message) << c.text;
  }
}

TEST(Playthrough, StepsKeepTheirLinesInBothForms) {
  const auto lines = parse_playthrough("# a test\n\n  row out  \r\nfind it (day: first)\n#x\n");
  ASSERT_TRUE(lines.has_value());
  ASSERT_EQ(lines->size(), 2U);
  EXPECT_EQ((*lines)[0].line, 3U);
  EXPECT_EQ(std::get<std::string>((*lines)[0].event), "row out");
  EXPECT_EQ((*lines)[1].line, 4U);
  // Parsing leaves the parentheses in the event's string; splitting off the way needs the story
  // and is left to resolve_step.
  EXPECT_EQ(std::get<std::string>((*lines)[1].event), "find it (day: first)");

  const auto json =
      parse_playthrough(" \n[[0, 1],\n  [\"r\\u00e9ve \\ud83c\\udf19\", \"day: first\"], [2,0]]\n");
  ASSERT_TRUE(json.has_value());
  ASSERT_EQ(json->size(), 3U);
  EXPECT_EQ((*json)[0].line, 2U);
  EXPECT_EQ(std::get<std::uint64_t>((*json)[0].event), 0U);
  EXPECT_EQ(std::get<std::uint64_t>(*(*json)[0].way), 1U);
  EXPECT_EQ((*json)[1].line, 3U);
  EXPECT_EQ(std::get<std::string>((*json)[1].event), "r\xC3\xA9ve \xF0\x9F\x8C\x99");
  EXPECT_EQ(std::get<std::string>(*(*json)[1].way), "day: first");
  EXPECT_EQ((*json)[2].line, 3U);
  EXPECT_TRUE(parse_playthrough("").value().empty());
  EXPECT_TRUE(parse_playthrough("[ ]").value().empty());
}

// In the second event `a: x` is required by ways 0 and 2 and `b: x` by ways 0 and 1, so only both
// together name way 0.
constexpr std::string_view kWays =
    "day: first\nboat: moored\n\n"
    "# find the longboat\nday: first > second & boat: moored\n\nday: second > third & boat: "
    "moored\n\nday: third > first & boat: out\n"
    "# three ways\na: x & b: x\n\na: y & b: x\n\na: x & b: y\n";

TEST(Playthrough, AWayIsReadBackFromWhatDecidesIt) {
  const loader::Story story = testing::load(kWays);
  struct Case {
    std::uint64_t event;
    std::string_view text;
    std::optional<std::uint32_t> way;
  };
  // Conditions are matched against what a way requires, not what it sets: way 1 turns `second`
  // into `third`, so `day: third` names way 2. "alternative N" counts from 1 while the result
  // counts from 0, which puts 0 and 4 out of range here.
  const Case cases[] = {
      {0, "day: second", 1},
      {0, " day : third ", 2},
      {0, "boat: out", 2},                // any condition only that way requires
      {0, "boat: moored", std::nullopt},  // required by two ways
      {0, "day: first & boat: moored", 0},
      {0, "alternative 3", 2},
      {0, "alternative 4", std::nullopt},
      {0, "alternative 0", std::nullopt},
      {0, "day: fourth", std::nullopt},
      {0, "weather: calm", std::nullopt},
      {0, "second", std::nullopt},
      {1, "a: x & b: x", 0},
      {1, "a: x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_way(story, c.event, c.text), c.way) << c.text;

  // What the report prints reads back as the way it names.
  const findings::Names names(story);
  // Both events have three ways, hence the fixed bounds.
  for (std::uint64_t e = 0; e < 2; ++e) {
    for (std::uint32_t w = 0; w < 3; ++w) {
      EXPECT_EQ(resolve_way(story, e, names.way(e, w)), w) << names.way(e, w);
    }
  }
}

TEST(Playthrough, APathIsWrittenByNameUnlessANameWouldNotReadBack) {
  const loader::Story story = testing::load(kWays);
  const findings::Names names(story);
  const NameIndex index(names);
  // `boat: moored` is left out of the first line because way 1 requires it too; `day: first` alone
  // decides.
  EXPECT_EQ(write_playthrough({{0, 0}, {1, 2}}, names, index),
            "find the longboat (day: first)\nthree ways (b: y)\n");
  EXPECT_EQ(write_playthrough({}, names, index), "");

  // Two events of one name: only their ids tell them apart.
  const loader::Story twins = testing::load("# x\na: y > z\n# x\na: z > y\n");
  const findings::Names twin_names(twins);
  const NameIndex twin_index(twin_names);
  // The order matters to this comparison: the ids are expected ascending.
  EXPECT_EQ(twin_index.find("x"), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(write_playthrough({{1, 0}}, twin_names, twin_index), "[[1,0]]\n");
}

}  // namespace
}  // namespace plotweave::play
