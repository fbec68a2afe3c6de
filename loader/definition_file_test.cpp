// Definition files: what becomes an event, with which name and alternatives,
// and which line each error reports.
#include "loader/definition_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "loader/load_story.h"
#include "loader/test_support.h"

namespace plotweave::loader {
namespace {

// Two tables of small stories go through load_story on an in-memory file system: one compares the
// rendered events and aspects, the other the whole error message with its line. Single tests then
// cover what a table shows poorly: a failing read, the expansion limits, very long lines, and one
// DefinitionReader used for two files or on a line too large to resolve. The last part builds
// random stories, puts every expression line in brackets to get a twin, and expects the exact and
// the recovering load to describe both alike. Its generator is passed by reference from story to
// story, so an added or removed draw changes every story after it.
struct EventsCase {
  const char* name;
  std::string text;
  bool in_directory;  // story/f.pvd inside a directory, or a story that is the file f.pvd
  // One string per event in the order created: conditions of an alternative are joined by ", ",
  // alternatives by " | ", and a change is written from>to. A paragraph "x: 1", "y: 1" followed by
  // a paragraph "x: 2" under "# A" gives "f/A: x=1, y=1 | x=2".
  std::vector<std::string> events;
  // One string per aspect in order of first appearance. The first value is the default, "[]" when
  // it is empty, and the others follow as they are first met, so "door: open > shut" on an
  // undeclared aspect would give "door=[],open,shut".
  std::vector<std::string> aspects;
};

class DefinitionEvents : public ::testing::TestWithParam<EventsCase> {};

TEST_P(DefinitionEvents, AreCreatedInFileOrderWithTheirNamesAndAlternatives) {
  const EventsCase& c = GetParam();
  MemoryFileSystem files;
  // The same text means different things by place: in a directory, lines before the first header
  // form an event named after the file's stem, while in a single file they declare aspects and the
  // stem is part of no name.
  files.add_file(c.in_directory ? "story/f.pvd" : "f.pvd", c.text);
  const auto story = load_story(files, c.in_directory ? "story" : "f.pvd", std::nullopt);
  ASSERT_TRUE(story.has_value()) << to_string(story.error());
  EXPECT_EQ(testing::describe_events(*story), c.events);
  EXPECT_EQ(testing::describe_aspects(*story), c.aspects);
  // The model and the name table number aspects alike, so an aspect added to one without the other
  // would shift every later name; equal counts catch that even where the rendered strings still
  // look right.
  EXPECT_EQ(story->model().aspect_count(), story->names().aspect_count());
}

// Headers work as a stack: after "# A" and "## B", a "## C" replaces B and yields f/A/C, while "#
// D" closes both and yields f/D. A header without expression lines creates no event. Several blank
// lines in a row end one paragraph only. A choice multiplies the alternatives of its paragraph:
// "a: 1; 2" with "b: x > y" gives a=1, b=x>y and a=2, b=x>y.
INSTANTIATE_TEST_SUITE_P(
    Files, DefinitionEvents,
    ::testing::Values(EventsCase{"paragraphs_and_nested_headers",
                                 "# A\nx: 1\ny: 1\n\nx: 2\n## B\nw: 1\n",
                                 true,
                                 {"f/A: x=1, y=1 | x=2", "f/A/B: w=1"},
                                 {"x=[],1,2", "y=[],1", "w=[],1"}},
                      EventsCase{"one_paragraph_without_or_keeps_its_leaves_in_order",
                                 "# A\nx: 1 & ((y: 2 & z: 3) & w: 4 > 5)\nv: 6\n\n# B\n(u: 7)\n",
                                 true,
                                 {"f/A: x=1, y=2, z=3, w=4>5, v=6", "f/B: u=7"},
                                 {"x=[],1", "y=[],2", "z=[],3", "w=[],4,5", "v=[],6", "u=[],7"}},
                      EventsCase{"empty_file", "", true, {}, {}},
                      EventsCase{
                          "only_headers_and_blank_lines", "# A\n\n## B\n\n# C\n", true, {}, {}},
                      EventsCase{"header_directly_followed_by_a_deeper_one",
                                 "# A\n## B\nx: 1",
                                 true,
                                 {"f/A/B: x=1"},
                                 {"x=[],1"}},
                      EventsCase{"headers_replace_and_close",
                                 "# A\n## B\nx: 1\n## C\nx: 2\n# D\nx: 3\n",
                                 true,
                                 {"f/A/B: x=1", "f/A/C: x=2", "f/D: x=3"},
                                 {"x=[],1,2,3"}},
                      EventsCase{"lines_before_the_first_header_in_a_directory",
                                 "x: 1\n# A\ny: 2",
                                 true,
                                 {"f: x=1", "f/A: y=2"},
                                 {"x=[],1", "y=[],2"}},
                      EventsCase{"declarations_before_the_first_header_of_a_single_file",
                                 "door: closed\n  light :  \n\n# A\ndoor: closed > open",
                                 false,
                                 {"A: door=closed>open"},
                                 {"door=closed,open", "light=[]"}},
                      EventsCase{"comments_after_a_number_sign",
                                 "# A\ndoor: open # opened > shut\n#B\n",
                                 true,
                                 {"f/A: door=open"},
                                 {"door=[],open"}},
                      EventsCase{"carriage_returns_before_line_feeds",
                                 "# A\r\ndoor: open\r\n\r\ndoor: shut\r\n",
                                 true,
                                 {"f/A: door=open | door=shut"},
                                 {"door=[],open,shut"}},
                      EventsCase{"blank_lines_of_other_white_space",
                                 "# A\nx: 1\n\t \xC2\xA0\n\n\nx: 2",
                                 true,
                                 {"f/A: x=1 | x=2"},
                                 {"x=[],1,2"}},
                      EventsCase{"expansion_of_values_and_changes",
                                 "# A\na: 1; 2\nb: x > y\n",
                                 true,
                                 {"f/A: a=1, b=x>y | a=2, b=x>y"},
                                 {"a=[],1,2", "b=[],x,y"}},
                      EventsCase{"returns_to_the_default",
                                 "# A\ndoor: open > \n",
                                 true,
                                 {"f/A: door=open>[]"},
                                 {"door=[],open"}},
                      EventsCase{"header_names_trimmed_inner_space_kept_empty_allowed",
                                 "#   two  words  \nx: 1\n#\nx: 2\n",
                                 true,
                                 {"f/two  words: x=1", "f/: x=2"},
                                 {"x=[],1,2"}}),
    [](const ::testing::TestParamInfo<EventsCase>& case_info) {
      // GoogleTest builds the test's name from this, so each case name must be unique in its table
      // and hold only ASCII letters, digits and underscores.
      return std::string(case_info.param.name);
    });

struct ErrorCase {
  const char* name;
  std::string text;
  bool in_directory;
  std::string message;  // after "Error parsing \"<path>\": Parsing error: "
};

class DefinitionErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(DefinitionErrors, NameTheirLine) {
  const ErrorCase& c = GetParam();
  MemoryFileSystem files;
  // Messages carry the path as the walk built it, so a file in a directory is reported as
  // story/a.pvd and a single file under the very path given to the load.
  const std::string path = c.in_directory ? "story/a.pvd" : "a.pvd";
  files.add_file(path, c.text);
  EXPECT_EQ(testing::load_message(files, c.in_directory ? "story" : "a.pvd"),
            "Error parsing \"" + path + "\": Parsing error: " + c.message);
}

// Thirteen lines with two values each double the alternatives thirteen times: 2^13 = 8192, past
// the limit of 4096. The conditions, 13 * 8192 = 106,496, stay far below their own limit, so it is
// the count of alternatives that refuses the event.
std::string thirteen_choices() {
  std::string lines;
  for (int i = 0; i < 13; ++i) {
    lines += 'a';
    lines += std::to_string(i);
    lines += ": x; y\n";
  }
  return lines;
}

// "a0: x & a1: x & ...": n conditions, over 64 KiB from about 6,000 on, where
// a line is first counted and checked without resolving anything.
std::string many_conditions(int n) {
  std::string line;
  for (int i = 0; i < n; ++i) {
    // The separator goes before every condition but the first, so the line ends in a complete
    // condition and a caller can append " & b: x" or a deliberate error.
    if (i > 0) line += " & ";
    line += 'a';
    line += std::to_string(i);
    line += ": x";
  }
  return line;
}

// n paragraphs of one change each, "x: v0 > w0", "x: v1 > w1", ...: n
// alternatives that all hold together.
std::string paragraphs_of_changes(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    // Every paragraph starts from another value of x, so no two alternatives apply to the same
    // state and none conflict. The blank line after each one keeps them apart; without it they
    // would be one paragraph naming x many times.
    text += "x: v" + std::to_string(i) + " > w" + std::to_string(i) + "\n\n";
  }
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, DefinitionErrors,
    ::testing::Values(
        ErrorCase{"every_line_counts", "\n\n# A\nx", true,
                  "Line 4: Parsing expression failed: Error parsing condition: Invalid condition "
                  "format"},
        ErrorCase{"conflict_reports_the_line_after_the_header", "# A\n\nx: 1\n\nx: 1", true,
                  "Line 2: Encountered conflicting conditions: Conflicting changes might cause "
                  "ambiguous behavior"},
        ErrorCase{"conflict_in_the_second_event", "# A\nx: 1\n# B\ny: 1\n\ny: 1\n", true,
                  "Line 4: Encountered conflicting conditions: Conflicting changes might cause "
                  "ambiguous behavior"},
        ErrorCase{"conflict_before_the_first_header", "x: 1\n\nx: 1\n# A\n", true,
                  "Line 0: Encountered conflicting conditions: Conflicting changes might cause "
                  "ambiguous behavior"},
        ErrorCase{"conflict_at_the_end_of_the_file", "# A\nx: 1\n## B\n\ny: 1\n\ny: 1", true,
                  "Line 4: Encountered conflicting conditions: Conflicting changes might cause "
                  "ambiguous behavior"},
        ErrorCase{"one_aspect_twice", "# A\nx: 1 & x: 2", true,
                  "Line 2: Encountered conflicting conditions: Only one change per aspect is "
                  "allowed for each event"},
        ErrorCase{"first_header_too_deep", "## A\nx: 1", true,
                  "Line 1: Subheader without matching header"},
        ErrorCase{"header_two_levels_deeper", "# A\n### B", true,
                  "Line 2: Subheader without matching header"},
        ErrorCase{"bad_header_name", "# a.b", true, "Line 1: Invalid character '.' in event name"},
        ErrorCase{"header_ending_in_number_signs", "# A #", true,
                  "Line 1: Invalid character '#' in event name"},
        ErrorCase{"bad_header_before_a_refused_event", "# A\nx: 1\n\nx: 1\n# b;c", true,
                  "Line 5: Invalid character ';' in event name"},
        ErrorCase{"declaration_without_colon", "door: open\ndoor\n# A", false,
                  "Line 2: Invalid aspect default: door"},
        ErrorCase{"declaration_with_a_comment", "door: open # c", false,
                  "Line 1: Error adding default aspect: Invalid character '#' for condition "
                  "names"},
        ErrorCase{"declaration_repeated", "a: x\n a : y", false,
                  "Line 2: Error adding default aspect: An aspect of this name already exists"},
        ErrorCase{"white_space_before_a_number_sign", "# A\n  # not a header", true,
                  "Line 2: Parsing expression failed: Empty condition"},
        ErrorCase{"byte_order_mark_in_a_single_file", "\xEF\xBB\xBF# A\nx: 1", false,
                  "Line 1: Invalid aspect default: \xEF\xBB\xBF# A"},
        ErrorCase{"byte_order_mark_in_a_directory",
                  "\xEF\xBB\xBF"
                  "door: open",
                  true,
                  "Line 1: Parsing expression failed: Error parsing condition: Invalid "
                  "character '\xEF\xBB\xBF' for condition names"},
        ErrorCase{"invalid_utf8", "# A\nx: 1\nx: \xFF\n", true,
                  "Line 3: Input error while parsing line"},
        ErrorCase{"expression_error", "# A\n(x: 1", true,
                  "Line 2: Parsing expression failed: No matching closing bracket"},
        ErrorCase{"bad_name_late_in_a_long_line",
                  "# A\n" + many_conditions(8000) + " & b: x; y.z\n", true,
                  "Line 2: Parsing expression failed: Error parsing condition: Invalid "
                  "character '.' for condition names"},
        ErrorCase{"syntax_error_late_in_a_long_line", "# A\n" + many_conditions(8000) + " & (",
                  true, "Line 2: Parsing expression failed: No matching closing bracket"},
        ErrorCase{"conflict_in_a_long_line", "# A\n" + many_conditions(8000) + " & a5: y", true,
                  "Line 2: Encountered conflicting conditions: Only one change per aspect is "
                  "allowed for each event"},
        ErrorCase{"too_many_paragraphs", "# A\n" + paragraphs_of_changes(4097), true,
                  "Line 2: Event expands to more than 4096 alternatives or 4194304 conditions"},
        ErrorCase{"paragraphs_that_conflict", "# A\nx: 1 > 2\ny: 1\n\nx: 1 > 3\n\ny: 1\n", true,
                  "Line 2: Encountered conflicting conditions: Conflicting changes might cause "
                  "ambiguous behavior"},
        ErrorCase{"expansion_guard", "\n\n# A\n" + thirteen_choices(), true,
                  "Line 4: Event expands to more than 4096 alternatives or 4194304 conditions"}),
    [](const ::testing::TestParamInfo<ErrorCase>& case_info) {
      return std::string(case_info.param.name);
    });

TEST(DefinitionFile, AReadErrorIsAnInputErrorOnTheLineBeingRead) {
  const std::string first_lines = "# A\nx: 1\ny: 1\n";
  MemoryFileSystem files;
  MemoryFileOptions options;
  options.fail_after = first_lines.size();
  files.add_file("story/a.pvd", first_lines + "z: 1\n", options);
  EXPECT_EQ(testing::load_message(files, "story"),
            "Error parsing \"story/a.pvd\": Parsing error: Line 4: Input error while parsing line");
}

TEST(DefinitionFile, AnEventJustWithinTheGuardIsExpanded) {
  // 2^11 alternatives of 11 conditions each, all compatible.
  std::string text = "# A\n";
  // One line less than doubling to the limit: 2^11 = 2048 alternatives of 11 conditions make
  // 22,528 conditions, within both limits.
  for (int i = 0; i < 11; ++i) {
    text += 'a';
    text += std::to_string(i);
    text += ": x; y\n";
  }
  MemoryFileSystem files;
  files.add_file("story/a.pvd", text);
  const auto story = load_story(files, "story", std::nullopt);
  ASSERT_TRUE(story.has_value()) << to_string(story.error());
  const model::Event event = story->model().event(0);
  ASSERT_EQ(event.alternative_count(), 2048U);
  EXPECT_EQ(event.alternative(0).size(), 11U);
  // The first line's choice varies slowest.
  EXPECT_EQ(event.alternative(1).back().from, 2U);
  // Value 0 is the default, x is 1 and y is 2 in every aspect. The last line's choice changes with
  // each alternative, so alternative 1 is the first with y at its back; the first line's choice
  // changes after 2^10 = 1024 alternatives, so y first stands at the front there.
  EXPECT_EQ(event.alternative(1024).front().from, 2U);
}

TEST(DefinitionFile, EachParagraphOfPlainLinesIsOneAlternative) {
  MemoryFileSystem files;
  // Exactly 4096 alternatives are still accepted; the error table shows 4097 refused. The second
  // event follows in the same file to show that paragraphs of different lengths are kept apart
  // after such a large one.
  files.add_file("story/a.pvd",
                 "# A\n" + paragraphs_of_changes(4096) + "# B\na: 1\nb: 2 > 3\n\na: 2\n");
  const auto story = load_story(files, "story", std::nullopt);
  ASSERT_TRUE(story.has_value()) << to_string(story.error());
  const model::Event first = story->model().event(0);
  ASSERT_EQ(first.alternative_count(), 4096U);
  EXPECT_EQ(first.alternative(4095).size(), 1U);
  // The values of x are numbered as they appear: 0 is the default, v0 is 1, w0 is 2, v1 is 3, so
  // vi is 2i + 1 and v4095 is 8191.
  EXPECT_EQ(first.alternative(4095).front().from, 2U * 4095 + 1);
  const model::Event second = story->model().event(1);
  ASSERT_EQ(second.alternative_count(), 2U);
  EXPECT_EQ(second.alternative(0).size(), 2U);
  EXPECT_EQ(second.alternative(1).size(), 1U);
}

TEST(DefinitionFile, ALongLineIsReadAfterItIsCounted) {
  MemoryFileSystem files;
  // The second event names the last aspect of the long line again. It must find the existing a7999
  // instead of adding another, which is why the story still has 8000 aspects.
  files.add_file("story/a.pvd", "# A\n" + many_conditions(8000) + "\n# B\na7999: x > y\n");
  const auto story = load_story(files, "story", std::nullopt);
  ASSERT_TRUE(story.has_value()) << to_string(story.error());
  ASSERT_EQ(story->aspect_count(), 8000U);
  EXPECT_EQ(story->aspect_name(7999), "a7999");
  const model::Event first = story->model().event(0);
  ASSERT_EQ(first.alternative_count(), 1U);
  ASSERT_EQ(first.alternative(0).size(), 8000U);
  EXPECT_EQ(first.alternative(0).back().aspect, 7999U);
  // For a7999, 0 is the default and x became 1 in the long line, so the new value y is 2.
  EXPECT_EQ(story->model().event(1).alternative(0).front().to, 2U);
}

// One line of 4,194,305 conditions: more than any event may expand to. It is
// refused without a single name resolved (had it been read, aspect "a"
// would be in the story), and the line after it is still checked.
TEST(DefinitionFile, AnEventPastTheLimitAddsNoNames) {
  std::string line = "a: x";
  line.reserve(7 * 4194305);
  // Each step adds 7 bytes and one condition; with the one the line starts with, that makes
  // 4,194,305, a single condition over the limit.
  for (int i = 1; i < 4194305; ++i) line += " & a: x";
  for (const bool bad_line_after : {false, true}) {
    SCOPED_TRACE(bad_line_after);
    MemoryFileSystem files;
    files.add_file("a", "# A\n" + line + (bad_line_after ? "\nb &\n" : "\n"));
    // A story and a reader per pass, because whatever is added before an error stays in the story
    // and would spoil the counts of the second pass.
    StoryDraft story;
    DefinitionReader reader(story);
    const NameTree::Node base = story.name_segments.add(NameTree::kRoot, "a");
    auto file = files.open("a");
    const auto read = reader.read(**file, base);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(to_string(read.error()),
              bad_line_after ? "Line 3: Parsing expression failed: Error parsing condition: "
                               "Invalid condition format"
                             : "Line 2: Event expands to more than 4096 alternatives or "
                               "4194304 conditions");
    EXPECT_EQ(story.names.aspect_count(), 0U);
    EXPECT_EQ(story.model.aspect_count(), 0U);
  }
}

TEST(DefinitionFile, ReaderStateDoesNotCarryOverBetweenFiles) {
  StoryDraft story;
  DefinitionReader reader(story, 4);  // a buffer smaller than the lines
  MemoryFileSystem files;
  files.add_file("one", "# A\n## B\nx: 1\n\nx: 2");
  files.add_file("two", "# C\nx: 3");
  // The reader does not add a file's stem itself: the caller adds the node and passes it as the
  // base of the file's event names.
  const NameTree::Node one = story.name_segments.add(NameTree::kRoot, "one");
  const NameTree::Node two = story.name_segments.add(NameTree::kRoot, "two");
  auto first = files.open("one");
  ASSERT_TRUE(reader.read(**first, one).has_value());
  auto second = files.open("two");
  // File one ends with A and B still open and its event finished only by the end of the file. If
  // either lingered, C would be named below the wrong header or take over alternatives of B. The
  // aspect x is shared, since both files are read into one story.
  ASSERT_TRUE(reader.read(**second, two).has_value());
  EXPECT_EQ(testing::describe_events(story),
            (std::vector<std::string>{"one/A/B: x=1 | x=2", "two/C: x=3"}));
}

// Random files of headers, blank lines and expression lines as authors write
// them (values, changes, lists, empty values, comments, names in other
// scripts), with now and then a name the rule refuses, white space above
// ASCII, an operator too many or a conflict. Every line is valid UTF-8.
std::vector<std::string> random_files(std::mt19937& rng, std::size_t count) {
  // Repeating an entry in the list makes it likelier. The views point to string literals and the
  // result is a copy, so nothing refers to the list after the call.
  const auto pick = [&rng](std::initializer_list<std::string_view> from) {
    return std::string(*(from.begin() + rng() % from.size()));
  };
  const auto name = [&] {
    std::string text;
    // Zero to three pieces, so a name can be empty, only spaces, or have a space inside.
    for (std::size_t n = rng() % 4; n > 0; --n) {
      text += pick({"a", "b", "e", "\xC3\xA9", "\xD0\xB4", "\xE9\x97\xA8", " ", "_", "2"});
    }
    // Now and then a character the rule refuses, or white space above ASCII.
    if (rng() % 500 == 0) {
      text += pick({".", "\xC2\xA0", "\xCC\x81", "\xF0\x9F\x98\x80", "\xE3\x80\x80", "\t"});
    }
    return text;
  };
  // A line of one to three conditions, on aspects of `pool` taken from its end.
  const auto expression = [&](std::vector<std::string>& pool) {
    std::string line;
    // Each condition takes its aspect out of the pool, which its caller refills for every
    // paragraph, so the regular part of a paragraph never names an aspect twice and most lines
    // stay valid.
    for (std::size_t conditions = 1 + rng() % 3; conditions > 0 && !pool.empty(); --conditions) {
      if (!line.empty()) line += rng() % 200 == 0 ? " && " : pick({" & ", "&"});
      line += pool.back() + pick({":", " :", ": "});
      pool.pop_back();
      // One condition in four gets two or three values, the others a single one. The count runs
      // down to 1, so a semicolon is written between values and not after the last.
      for (std::size_t values = rng() % 4 == 0 ? 2 + rng() % 2 : 1; values > 0; --values) {
        line += name();
        if (rng() % 3 == 0) line += ">" + name();
        if (values > 1) line += ";";
      }
    }
    // The surplus operator is added before the comment; after it, the number sign would hide it
    // and no error would arise.
    if (rng() % 200 == 0) line += pick({" &", " > q", ": r"});
    // The comment holds operator characters on purpose: they must count neither as another value
    // nor as anything else.
    if (rng() % 10 == 0) line += " # " + name() + ";|";
    return line;
  };
  std::vector<std::string> files;
  for (std::size_t f = 0; f < count; ++f) {
    std::string text;
    for (std::size_t events = rng() % 8; events > 0; --events) {
      // The first header of a file has one number sign, later ones one or two. Since a header is
      // then already open, a subheader always has a parent and no story fails for its header
      // depth.
      text += std::string(!text.empty() && rng() % 3 == 0 ? 2 : 1, '#') + " " + name() + "\n";
      for (std::size_t paragraphs = 1 + rng() % 3; paragraphs > 0; --paragraphs) {
        std::vector<std::string> pool = {"x", "y", "z", "w", "d\xC3\xA9", "\xE9\x97\xA8"};
        std::shuffle(pool.begin(), pool.end(), rng);
        // Three lines of three conditions could ask for nine aspects where the pool has six.
        // Stopping at an empty pool matters, as expression() would otherwise return a line without
        // any condition.
        for (std::size_t lines = 1 + rng() % 3; lines > 0 && !pool.empty(); --lines) {
          text += expression(pool) + pick({"\n", "\n", "\r\n"});
        }
        text += pick({"\n", " \n", "\xC2\xA0\n"});
      }
    }
    files.push_back(std::move(text));
  }
  return files;
}

// Each expression line in brackets, its comment after them: the same
// expression, which the general path reads.
std::string bracketed(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // A last line without a line feed has its end at the text's size; the bound keeps the removal
    // from going past it.
    text.remove_prefix(std::min(end + 1, text.size()));
    // The first test also catches the empty line, so front() is reached only when there is a
    // character. Blank lines and headers must stay as they are: brackets would turn them into
    // expression lines.
    const bool blank = line.find_first_not_of(" \r") == std::string_view::npos ||
                       line == "\xC2\xA0" || line.front() == '#';
    if (blank) {
      out += line;
    } else {
      // The carriage return is taken off and put back last, so that it still stands directly
      // before the line feed and not inside the brackets.
      const bool cr = line.back() == '\r';
      if (cr) line.remove_suffix(1);
      // The bracket has to close before the comment, or the comment would swallow it: "x: 1 # a;|"
      // becomes "(x: 1 )# a;|". The generated names hold no number sign, so the first one always
      // starts the comment.
      const std::size_t hash = std::min(line.find('#'), line.size());
      out += "(" + std::string(line.substr(0, hash)) + ")" + std::string(line.substr(hash));
      if (cr) out += '\r';
    }
    out += '\n';
  }
  return out;
}

// What the exact and the recovering load make of a story: the message or
// the events, the aspects, and every error of the recovering load with its
// line and column (`shift` taken from the columns of expression errors).
std::vector<std::string> describe_loads(const MemoryFileSystem& files, std::uint32_t shift) {
  std::vector<std::string> out;
  const auto story = load_story(files, "story", std::nullopt);
  // The caller reads this first entry to tell whether the exact load succeeded, so it has to stay
  // in front.
  out.push_back(story ? "ok" : to_string(story.error()));
  if (story) {
    for (const std::string& line : testing::describe_events(*story)) out.push_back(line);
  }
  const RecoveredStory recovered = load_story_recovering(files, "story", std::nullopt);
  for (const LoadDiagnostic& d : recovered.errors) {
    const std::string message = to_string(d.error);
    const bool expression = message.find("Parsing expression failed") != std::string::npos;
    // The opening bracket moves everything in an expression one column to the right, so 5 in the
    // twin is 4 as written. Column 0 is left alone, since subtracting from it would wrap around.
    // Errors that are not about parsing an expression are compared with their columns unchanged.
    const std::uint32_t column = expression && d.column > 0 ? d.column - shift : d.column;
    out.push_back(d.file + ":" + std::to_string(d.line) + ":" + std::to_string(column) + " " +
                  message + " ways " + std::to_string(d.first_way_line) + "," +
                  std::to_string(d.second_way_line) + " again " +
                  std::to_string(d.repeated_aspect_line));
  }
  // The recovering load yields a story even when it met errors, so what it kept is compared too,
  // aspects included, because their order shows when each name was first resolved.
  for (const std::string& line : testing::describe_events(recovered.story)) out.push_back(line);
  for (const std::string& line : testing::describe_aspects(recovered.story)) out.push_back(line);
  return out;
}

// A group of one stands alone: stories read as written and with every
// expression line in brackets give the same events, aspects and errors (the
// columns of the errors shifted by the bracket), in the exact load and the
// recovering one.
TEST(DefinitionFile, CommonLinesReadAsTheGeneralPathReadsThem) {
  // The seed fixes the numbers drawn, but std::shuffle and the order in which operands of + are
  // evaluated are up to the implementation, so the stories can differ between toolchains. The
  // comparison does not depend on that, as both versions come from the same texts.
  std::mt19937 rng(7);
  std::size_t loaded = 0;
  for (int story = 0; story < 150; ++story) {
    const std::vector<std::string> texts = random_files(rng, 1 + rng() % 3);
    MemoryFileSystem as_written;
    MemoryFileSystem in_brackets;
    for (std::size_t f = 0; f < texts.size(); ++f) {
      const std::string path = "story/" + std::to_string(f) + ".pvd";
      as_written.add_file(path, texts[f]);
      in_brackets.add_file(path, bracketed(texts[f]));
    }
    // Only the bracketed version has its columns shifted back, by the one added character.
    const std::vector<std::string> expected = describe_loads(in_brackets, 1);
    SCOPED_TRACE(texts.front());
    EXPECT_EQ(describe_loads(as_written, 0), expected);
    loaded += expected.front() == "ok";
  }
  // Both outcomes are common enough to test (most stories hold a refused
  // event, which the recovering load reads past).
  EXPECT_GE(loaded, 10U);
  // The bounds are wide on purpose: of 150 stories at least 10 must load and at least 10 must
  // fail. A change to the odds in random_files() that makes nearly all stories load, or nearly
  // none, fails here instead of quietly leaving one side untested.
  EXPECT_LE(loaded, 140U);
}

}  // namespace
}  // namespace plotweave::loader
