// The aspect file, aspect declarations, and loading a whole story: the order
// of the steps and of the ids they hand out.
#include "loader/load_story.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/aspect_file.h"
#include "loader/test_support.h"

namespace plotweave::loader {
namespace {

// Every row runs against the same draft, so the rows depend on their order: the second ":" fails
// only because the first has already declared the aspect with the empty name.
TEST(DeclareAspect, ChecksInOrderAndAddsOnlyWhenAllPass) {
  struct Step {
    const char* line;
    const char* result;  // "ok" or the printed error
  };
  // Blank lines succeed without declaring anything. "Door" is accepted after "door" because names
  // are compared with case, and spaces around the name and the default are trimmed before either
  // is checked.
  const std::vector<Step> steps = {
      {"", "ok"},
      {" \t ", "ok"},
      {":", "ok"},
      {":", "Error adding default aspect: An aspect of this name already exists"},
      {"  door :  closed  ", "ok"},
      {"door: open", "Error adding default aspect: An aspect of this name already exists"},
      {"Door: open", "ok"},
      {"light:", "ok"},
      {"  no colon here  ", "Invalid aspect default: no colon here"},
      {"a: b: c", "Error adding default aspect: Invalid character ':' for condition names"},
      {"a.b: c", "Error adding default aspect: Invalid character '.' for condition names"},
      // A bad name is reported before a duplicate, a bad default before a duplicate too.
      {"door.: x", "Error adding default aspect: Invalid character '.' for condition names"},
      {"door: x#", "Error adding default aspect: Invalid character '#' for condition names"},
      {"\xCF\x86\xCF\x89\xCF\x82: \xCE\xB1", "ok"},
  };
  StoryDraft story;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    const auto declared = declare_aspect(story, step.line);
    EXPECT_EQ(declared ? std::string("ok") : to_string(declared.error()), step.result);
  }
  // An empty name or value prints as []. "door" still has only its first default, closed, so
  // neither the rejected duplicate nor the rejected "x#" left a trace.
  EXPECT_EQ(testing::describe_aspects(story),
            (std::vector<std::string>{"[]=[]", "door=closed", "Door=open", "light=[]",
                                      "\xCF\x86\xCF\x89\xCF\x82=\xCE\xB1"}));
  // Of the fourteen rows seven succeed, and two of those are blank, which leaves five aspects.
  EXPECT_EQ(story.model.aspect_count(), 5U);
}

TEST(AspectFile, DeclaresInLineOrderAndReportsWithoutALineNumber) {
  struct Case {
    const char* name;
    std::string text;
    MemoryFileOptions options;
    std::string result;
    std::vector<std::string> aspects;
  };
  const std::string prefix = "Error parsing aspect file \"aspects\": ";
  // The failing rows put a good line before the bad one, except in the number sign and unopenable
  // cases, to show that one error fails the whole load. In the read error case, fail_after is 5,
  // exactly the length of "a: b\n", so reading breaks off at the start of the second line.
  const std::vector<Case> cases = {
      {"empty", "", {}, "ok", {}},
      {"blank lines", "\n  \n\t\r\n", {}, "ok", {}},
      {"in line order", "b: x\r\na: y\n\nc:", {}, "ok", {"b=x", "a=y", "c=[]"}},
      {"duplicate after trimming",
       "door: a\n door : b\n",
       {},
       prefix + "Error adding default aspect: An aspect of this name already exists",
       {}},
      {"no colon", "door: a\n\n  door  \n", {}, prefix + "Invalid aspect default: door", {}},
      {"number sign",
       "door: a # comment\n",
       {},
       prefix + "Error adding default aspect: Invalid character '#' for condition names",
       {}},
      {"invalid UTF-8",
       "a: b\nc: \xE2\x82\n",
       {},
       prefix + "Failed to read plotweave aspect file",
       {}},
      {"read error",
       "a: b\nc: d\n",
       MemoryFileOptions{false, 5},
       prefix + "Failed to read plotweave aspect file",
       {}},
      {"unopenable",
       "a: b\n",
       MemoryFileOptions{true, {}},
       prefix + "Failed to open plotweave aspect file",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    files.add_file("aspects", c.text, c.options);
    // The story directory is empty, so the aspects of a successful load can come only from the
    // aspect file.
    files.add_directory("story");
    const auto story = load_story(files, "story", "aspects");
    EXPECT_EQ(story ? std::string("ok") : to_string(story.error()), c.result);
    // Failed loads have no story to describe, so the empty aspect lists in their rows are not
    // compared.
    if (story) {
      EXPECT_EQ(testing::describe_aspects(*story), c.aspects);
    }
  }
}

// Neither path exists in the first call, so the message shows which one is tried first. The second
// call passes no aspect file and gets the error of the story path itself.
TEST(LoadStory, AnAspectFileErrorComesBeforeTheStoryPathIsLookedAt) {
  MemoryFileSystem files;
  EXPECT_EQ(testing::load_message(files, "missing", std::string_view("no-aspects")),
            "Error parsing aspect file \"no-aspects\": Failed to open plotweave aspect file");
  EXPECT_EQ(testing::load_message(files, "missing"),
            "Error parsing \"missing\": Path does not exist");
}

TEST(LoadStory, TheCellarStory) {
  MemoryFileSystem files;
  files.add_file("story/door.pvd", "# open\ndoor: closed > open\n# close\ndoor: open > closed\n");
  files.add_file("story/cellar/stairs.pvd", "# down\nlight: on & door: open > closed\n");
  // Without an aspect file or declarations, each aspect starts with the empty value as value 0,
  // which is why both lists below begin with [].
  const auto story = load_story(files, "story", std::nullopt);
  // ASSERT rather than EXPECT: the lines below dereference the story, which must not happen when
  // loading failed.
  ASSERT_TRUE(story.has_value()) << to_string(story.error());
  // Events take the path of their file, without its extension, as a prefix. The order is not
  // alphabetical: door comes before cellar, as the two were added.
  EXPECT_EQ(testing::describe_events(*story),
            (std::vector<std::string>{"door/open: door=closed>open", "door/close: door=open>closed",
                                      "cellar/stairs/down: light=on, door=open>closed"}));
  EXPECT_EQ(testing::describe_aspects(*story),
            (std::vector<std::string>{"door=[],closed,open", "light=[],on"}));
}

TEST(LoadStory, AspectIdsFollowTheAspectFileThenFirstMention) {
  MemoryFileSystem files;
  files.add_file("aspects", "b: x\na: y\n");
  // The aspect file has given b id 0 and a id 1, so c and d become 2 and 3 here. The value z joins
  // a as value 1, after its default y. The blank line splits the event into two alternatives,
  // printed with a bar between them.
  files.add_file("story/1.pvd", "# E\nc: 1 & a: z & d: 2\n\nc: 2 & a: y & d: 3\n");
  // e is new and gets id 4, while w is added to b as value 1 although b was declared long before.
  files.add_file("story/2.pvd", "# F\ne: 1\n# G\nb: x > w\n");
  const auto story = load_story(files, "story", "aspects");
  ASSERT_TRUE(story.has_value()) << to_string(story.error());
  EXPECT_EQ(testing::describe_aspects(*story),
            (std::vector<std::string>{"b=x,w", "a=y,z", "c=[],1,2", "d=[],2,3", "e=[],1"}));
  EXPECT_EQ(
      testing::describe_events(*story),
      (std::vector<std::string>{"1/E: c=1, a=z, d=2 | c=2, a=y, d=3", "2/F: e=1", "2/G: b=x>w"}));
}

TEST(LoadStory, DeclarationsInASingleFileStoryFollowTheAspectFile) {
  MemoryFileSystem files;
  files.add_file("aspects", "x: 0\n");
  // The line before the first heading declares y with default 0, so y has no empty value, unlike
  // z, which is first mentioned in a condition. The ids are x 0, y 1, z 2.
  files.add_file("story.pvd", "y: 0\n# A\nz: 1 & x: 0 > 1 & y: 0\n");
  const auto story = load_story(files, "story.pvd", "aspects");
  ASSERT_TRUE(story.has_value()) << to_string(story.error());
  EXPECT_EQ(testing::describe_aspects(*story),
            (std::vector<std::string>{"x=0,1", "y=0", "z=[],1"}));
  // The story path is the file itself, so the event name has no file prefix.
  EXPECT_EQ(testing::describe_events(*story), (std::vector<std::string>{"A: z=1, x=0>1, y=0"}));
}

// After loading, every aspect and value is found by name through a const
// story, with the id a scan in id order gives: aspects of the aspect file and
// of first mention, values in a record, a block and the shared table.
TEST(LoadStory, FindsAspectsAndValuesByNameOnceLoaded) {
  MemoryFileSystem files;
  files.add_file("aspects", "door: shut\nlamp: off\n");
  std::string text = "# A\ndoor: shut > open\n";
  // Forty values after the empty default give tide the ids 0 to 40. That passes the 32 values that
  // the name index keeps in a block, so the last ones land in the shared table, while door and
  // lamp, with two values each, stay in their records.
  for (int v = 0; v < 40; ++v) text += "# T\ntide: t" + std::to_string(v) + "\n";
  text += "# B\nlamp: off > on & door: open\n";
  files.add_file("story.pvd", text);
  const auto loaded = load_story(files, "story.pvd", "aspects");
  ASSERT_TRUE(loaded.has_value()) << to_string(loaded.error());
  const Story& story = *loaded;
  for (model::AspectId a = 0; a < story.aspect_count(); ++a) {
    const std::string_view name = story.aspect_name(a);
    EXPECT_EQ(story.find_aspect(name), a) << name;
    for (model::ValueId v = 0; v < story.value_count(a); ++v) {
      const std::string_view value = story.value_name(a, v);
      EXPECT_EQ(story.find_value(a, value), v) << name << ": " << value;
    }
  }
  EXPECT_EQ(story.find_aspect("tide"), 2U);
  EXPECT_EQ(story.find_value(2, ""), 0U);
  // The empty default holds id 0 and t0 has id 1, so t39 has id 40.
  EXPECT_EQ(story.find_value(2, "t39"), 40U);
  EXPECT_EQ(story.find_value(1, "on"), 1U);
  EXPECT_EQ(story.find_aspect("moon"), std::nullopt);
  EXPECT_EQ(story.find_aspect("shut"), std::nullopt);  // a value's name, not an aspect's
  EXPECT_EQ(story.find_value(0, "on"), std::nullopt);  // a value of another aspect
  // A name that breaks the name rule is simply not found; the lookup reports no error for it.
  EXPECT_EQ(story.find_value(0, "a.b"), std::nullopt);
  EXPECT_EQ(story.find_aspect(" door"), std::nullopt);  // names are compared exactly
}

// A name that is not found gives nullopt, but an aspect id out of range ends the process. The
// story has one aspect, with id 0, so 1 is the first id past the end.
TEST(LoadStoryDeathTest, FindValueOfAnAspectTheStoryLacksStops) {
  MemoryFileSystem files;
  files.add_file("story.pvd", "# A\ndoor: open\n");
  const auto story = load_story(files, "story.pvd", std::nullopt);
  ASSERT_TRUE(story.has_value());
  EXPECT_DEATH((void)story->find_value(1, "open"),
               "internal error: aspect 1 is not in the aspect table of 1 aspects");
}

}  // namespace
}  // namespace plotweave::loader
