// Source locations: every event at its header (or its first expression line
// before a file's first header), every aspect and value at its first
// declaration or mention, through every way a name is first met.
#include "loader/source_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/load_story.h"
#include "loader/test_support.h"

namespace plotweave::loader {
namespace {

// Formats a place as file:line, such as story/a.pvd:4, so that a failed comparison of whole lists
// shows at once which place is wrong.
std::string describe(SourceLocation location) {
  return std::string(location.file) + ":" + std::to_string(location.line);
}

// Loads an aspect file and three definition files from memory and compares the places of all
// events and values in id order. Ids follow the order of first meeting, so a change in reading
// order shows up here as well as a wrong line.
TEST(SourceLocations, EventsAspectsAndValuesOfAWholeStory) {
  MemoryFileSystem files;
  files.add_file("aspects", "\nlamp: unlit\n");
  files.add_file("story/a.pvd",
                 "door: shut\n"                 // 1: before the first header
                 "\n"                           // 2
                 "# A\n"                        // 3
                 "## B\n"                       // 4
                 "  \n"                         // 5
                 "lamp: unlit > lit\n"          // 6
                 "# C\n"                        // 7
                 "door: open; ajar & x: y\n");  // 8
  files.add_file("story/b.pvd", "\n# D\n\ndoor: open > wide & lamp: lit > unlit\n");
  // A header with no expression line below it gives no event, yet the file still counts in
  // file_count().
  files.add_file("story/c.pvd", "# nothing\n");
  const auto story = load_story(files, "story", "aspects");
  // ASSERT rather than EXPECT, because the code below dereferences the story.
  ASSERT_TRUE(story.has_value()) << to_string(story.error());

  std::vector<std::string> events;
  for (model::EventId id = 0; id < story->model().event_count(); ++id) {
    events.push_back(describe(story->event_location(id)));
  }
  EXPECT_EQ(events, (std::vector<std::string>{"story/a.pvd:1", "story/a.pvd:4", "story/a.pvd:7",
                                              "story/b.pvd:2"}));

  std::vector<std::string> values;
  for (model::AspectId aspect = 0; aspect < story->model().aspect_count(); ++aspect) {
    EXPECT_EQ(story->aspect_location(aspect), story->value_location(aspect, 0));
    for (model::ValueId value = 0; value < story->value_count(aspect); ++value) {
      std::string line(story->aspect_name(aspect));
      line += "=";
      line += story->value_name(aspect, value);
      values.push_back(line + " " + describe(story->value_location(aspect, value)));
    }
  }
  // door and x are first met in a condition, so each gets an empty-named value 0 at the same place
  // as the value mentioned with it.
  EXPECT_EQ(values,
            (std::vector<std::string>{
                "lamp=unlit aspects:2", "lamp=lit story/a.pvd:6", "door= story/a.pvd:1",
                "door=shut story/a.pvd:1", "door=open story/a.pvd:8", "door=ajar story/a.pvd:8",
                "door=wide story/b.pvd:4", "x= story/a.pvd:8", "x=y story/a.pvd:8"}));
  // Out of range: no place.
  EXPECT_EQ(story->event_location(99), SourceLocation{});
  EXPECT_EQ(story->value_location(0, 99), SourceLocation{});
  EXPECT_EQ(story->file_count(), 4U);  // each file once
}

TEST(SourceLocations, DeclarationsOfASingleFileStoryAndItsPath) {
  MemoryFileSystem files;
  files.add_file("one.pvd", "a: x\n\nb:\n# E\n\nb: z > \xC3\xA9t\xC3\xA9\n# F\nc: 1\n");
  const auto story = load_story(files, "one.pvd", std::nullopt);
  ASSERT_TRUE(story.has_value()) << to_string(story.error());
  EXPECT_EQ(describe(story->aspect_location(0)), "one.pvd:1");
  EXPECT_EQ(describe(story->aspect_location(1)), "one.pvd:3");
  EXPECT_EQ(describe(story->value_location(1, 1)), "one.pvd:6");
  EXPECT_EQ(describe(story->value_location(1, 2)), "one.pvd:6");
  EXPECT_EQ(describe(story->aspect_location(2)), "one.pvd:8");
  EXPECT_EQ(describe(story->event_location(0)), "one.pvd:4");
  EXPECT_EQ(describe(story->event_location(1)), "one.pvd:7");
}

TEST(SourceMap, EventLinesOfEveryDistanceAcrossFilesAndBlocks) {
  // Lines far apart, equal, falling at a new file, past 2^32 - 1, and over
  // several blocks of the compact form.
  SourceMap map;
  std::vector<std::pair<std::string, std::uint32_t>> expected;
  std::uint64_t line = 1;
  for (model::EventId id = 0; id < 300; ++id) {
    if (id % 97 == 0) map.enter_file("f" + std::to_string(id));
    // A new file starts again at a small line (1, 3, 5 and 2 for ids 0, 97, 194 and 291), so the
    // lines also go backwards.
    if (id % 97 == 0) line = 1 + id % 5;
    line += (id * 37) % 7 == 0 ? 1000 : (id % 3 == 0 ? 0 : 254 + id % 3);
    // Only the recorded value jumps; line itself goes on as before, so event 251 checks that one
    // huge line does not disturb those after it. The expected answer for 250 is the largest 32-bit
    // number.
    const std::uint64_t recorded = id == 250 ? std::uint64_t{1} << 33U : line;
    map.add_event(id, recorded);
    expected.emplace_back("f" + std::to_string(id / 97 * 97),
                          id == 250 ? 0xFFFFFFFFU : static_cast<std::uint32_t>(line));
  }
  // Read back only after all events are added, so that later additions are shown not to change
  // earlier answers.
  for (model::EventId id = 0; id < 300; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(map.event(id), (SourceLocation{expected[id].first, expected[id].second}));
  }
}

}  // namespace
}  // namespace plotweave::loader
