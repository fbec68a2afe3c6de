// Condition names: the name rule, and expression lines resolved against a story.
#include "loader/condition_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/test_support.h"
#include "syntax/expression.h"

namespace plotweave::loader {
namespace {

// Checks the name rule by calling find_invalid_character directly, then whole expression lines by
// reading them into a story draft. The rule is tried on a table of short names and on 40-byte
// names that change at one place at a time. The expression tests share a fixture whose story lives
// through one test, so each line sees the aspects and values that earlier lines created. Results
// are compared as text, both the expression read and the aspect table left behind, so the order of
// the lines within a test matters.
struct NameCase {
  const char* name;
  std::string text;
  std::optional<char32_t> invalid;
};

class NameRule : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameRule, FindsTheFirstCharacterThatIsNoLetterOrDigit) {
  EXPECT_EQ(find_invalid_character(GetParam().text), GetParam().invalid);
}

// Texts are given as UTF-8 bytes and the expected character as a code point, so "\xC2\xA0" must be
// reported as U+00A0. That literal is split before its b because a hex escape would take the b as
// one more digit. Each text here is shorter than 16 bytes, so these cases go through the
// byte-by-byte loop.
INSTANTIATE_TEST_SUITE_P(
    Names, NameRule,
    ::testing::Values(NameCase{"empty", "", std::nullopt},
                      NameCase{"ascii", "Door 2-a_b", std::nullopt},
                      NameCase{"latin", "T\xC3\xBCr", std::nullopt},  // Tür
                      NameCase{"greek", "\xCF\x80\xCF\x8C\xCF\x81\xCF\x84\xCE\xB1",
                               std::nullopt},                                    // πόρτα
                      NameCase{"chinese", "\xE9\x96\x80", std::nullopt},         // 門
                      NameCase{"superscript_digit", "x\xC2\xB2", std::nullopt},  // x², No
                      NameCase{"roman_numeral", "\xE2\x85\xAB", std::nullopt},   // Ⅻ, Nl
                      NameCase{"arabic_indic_digit", "\xD9\xA3", std::nullopt},  // ٣, Nd
                      NameCase{"full_stop", "a.b", U'.'}, NameCase{"colon", "a:b", U':'},
                      NameCase{"semicolon", "a;b", U';'}, NameCase{"greater_than", "a>b", U'>'},
                      NameCase{"apostrophe", "it's", U'\''}, NameCase{"slash", "a/b", U'/'},
                      NameCase{"number_sign", "a#", U'#'}, NameCase{"tab", "a\tb", U'\t'},
                      NameCase{"first_of_two", "a!b?", U'!'},
                      NameCase{"no_break_space",
                               "a\xC2\xA0"
                               "b",
                               U'\u00A0'},
                      NameCase{"emoji", "door\xF0\x9F\x9A\xAA", U'\U0001F6AA'},  // 🚪
                      NameCase{"byte_order_mark", "\xEF\xBB\xBFx", U'\uFEFF'},
                      NameCase{"combining_mark", "e\xCC\x81", U'\u0301'},  // not Alphabetic
                      NameCase{"euro_sign", "5\xE2\x82\xAC", U'\u20AC'}),
    [](const ::testing::TestParamInfo<NameCase>& case_info) {
      // GoogleTest makes this part of the test's name, so each case needs a unique name of ASCII
      // letters, digits and underscores.
      return std::string(case_info.param.name);
    });

// Every ASCII byte, and a letter beyond ASCII, at every place of a name long
// enough to be taken 16 bytes at a time: the verdict of each byte alone.
TEST(NameRule, EveryByteAtEveryPlaceOfALongName) {
  // The permitted ASCII characters are spelled out here, so that the expectation does not depend
  // on the table the code itself consults.
  const std::string plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_";
  for (int byte = 1; byte < 0x80; ++byte) {
    const char c = static_cast<char>(byte);
    const bool allowed = plain.find(c) != std::string::npos;
    // Length 40 is two blocks of 16 and a tail of 8. With SSE2, places 0 to 31 fall in a block and
    // 32 to 39 in the tail. A bad byte at 20 passes the first block, stops the second, and is then
    // found by the byte loop starting from 16.
    for (std::size_t at = 0; at < 40; ++at) {
      std::string name(40, 'k');
      name[at] = c;
      EXPECT_EQ(find_invalid_character(name), allowed ? std::nullopt : std::optional<char32_t>(c))
          << byte << " at " << at;
    }
  }
  std::string accented(40, 'k');
  // Two bytes replace two, so the length stays 40. The block from 16 to 31 fails because of the
  // bytes above 0x7F, and the byte loop must then decode the letter and accept it.
  accented.replace(20, 2, "\xC3\xA9");
  EXPECT_EQ(find_invalid_character(accented), std::nullopt);
  // The accepted letter at 20 stays in place, so the search has to go on past it to report the
  // space at 30.
  accented.replace(30, 2, "\xC2\xA0");
  EXPECT_EQ(find_invalid_character(accented), U'\u00A0');
}

// A story, and the lines of one condition each read into it one after another.
class ConditionReading : public ::testing::Test {
 protected:
  std::string read(std::string_view text) {
    syntax::Expression<model::Entry> out;
    const auto result = read_expression(text, story_, out);
    if (!result) {
      EXPECT_TRUE(out.empty()) << "a refused text leaves nothing behind";
      EXPECT_EQ(result.error().kind, syntax::ExpressionErrorKind::InvalidCondition);
      return "error: " + to_string(result.error().condition_error);
    }
    // An entry holds only ids, so the names are looked up in the story's table when the text is
    // made.
    return syntax::dump(out, [this](const model::Entry& c) {
      return testing::describe_change(story_.names.table(), c.aspect, c.from, c.to);
    });
  }
  std::vector<std::string> aspects() const { return testing::describe_aspects(story_); }

  // GoogleTest builds a new fixture for each test, so every test starts with a fresh draft and
  // read() adds to it.
  StoryDraft story_;
};

TEST_F(ConditionReading, TheDoorSequence) {
  struct Step {
    const char* text;
    const char* result;
    std::vector<std::string> aspects;
  };
  // Each aspect list is the state after that step. The first line creates door with its empty
  // value, shown as [], and then appends open. In the line with two changes, the second name is
  // "closed > ajar", whose '>' is refused. An empty piece between semicolons names the empty value
  // already there, so only x is new in the last step.
  const std::vector<Step> steps = {
      {"door: open", "door=open", {"door=[],open"}},
      {"door: open > closed", "door=open>closed", {"door=[],open,closed"}},
      {"door: open; ajar", "Or(door=open, door=ajar)", {"door=[],open,closed,ajar"}},
      {"door: closed > open; ajar",
       "Or(door=closed>open, door=ajar)",
       {"door=[],open,closed,ajar"}},
      {"door:", "door=[]", {"door=[],open,closed,ajar"}},
      {"door: open;", "Or(door=open, door=[])", {"door=[],open,closed,ajar"}},
      {"door open", "error: Invalid condition format", {"door=[],open,closed,ajar"}},
      {"door: open > closed > ajar",
       "error: Invalid character '>' for condition names",
       {"door=[],open,closed,ajar"}},
      {"door: ;;x", "Or(door=[], door=[], door=x)", {"door=[],open,closed,ajar,x"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    EXPECT_EQ(read(step.text), step.result);
    EXPECT_EQ(aspects(), step.aspects);
  }
  EXPECT_EQ(story_.model.aspect_count(), 1U);
}

TEST_F(ConditionReading, NamesAreTrimmedAndComparedExactly) {
  EXPECT_EQ(read("door: open"), "door=open");
  EXPECT_EQ(read("  door  :  open  "), "door=open");
  EXPECT_EQ(read("Door: Open"), "Door=Open");
  EXPECT_EQ(read("door: op  en"), "door=op  en");
  EXPECT_EQ(read("door: op en"), "door=op en");
  // Only the spaces around a name are dropped. Case and inner spaces count, so five lines leave
  // two aspects, and "op  en" and "op en" are separate values.
  EXPECT_EQ(aspects(), (std::vector<std::string>{"door=[],open,op  en,op en", "Door=[],Open"}));
  EXPECT_EQ(story_.model.aspect_count(), 2U);
}

TEST_F(ConditionReading, EmptyNamesAndOtherScripts) {
  // An empty name passes the rule, so this creates an aspect with an empty name. The next line
  // finds that aspect and its empty value again.
  EXPECT_EQ(read(": x"), "[]=x");
  EXPECT_EQ(read(":"), "[]=[]");
  EXPECT_EQ(read("\xCF\x86\xCF\x89\xCF\x82: \xE9\x96\x8B > x\xC2\xB2"),
            "\xCF\x86\xCF\x89\xCF\x82=\xE9\x96\x8B>x\xC2\xB2");
  EXPECT_EQ(aspects(), (std::vector<std::string>{
                           "[]=[],x", "\xCF\x86\xCF\x89\xCF\x82=[],\xE9\x96\x8B,x\xC2\xB2"}));
}

TEST_F(ConditionReading, RefusalsNameTheFirstBadCharacterAndKeepWhatWasResolved) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Only the first colon separates aspect from values, so "door: x: y" has the value name "x: y".
  // By then door has been created, since the aspect is resolved before its values. In the last
  // case on is added, o!f is refused and x is never reached.
  const std::vector<Case> cases = {
      {"a.b: x", "error: Invalid character '.' for condition names"},
      {"door: x: y", "error: Invalid character ':' for condition names"},  // a second colon
      {"door: a\xC2\xA0"
       "b",
       "error: Invalid character '\xC2\xA0' for condition names"},
      {"door: \xF0\x9F\x98\x80", "error: Invalid character '\xF0\x9F\x98\x80' for condition names"},
      {"light: on; o!f; x", "error: Invalid character '!' for condition names"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read(c.text), c.error);
  }
  // A bad aspect name creates nothing; a bad value keeps the aspect and the
  // values of the pieces before it, but nothing after it.
  EXPECT_EQ(aspects(), (std::vector<std::string>{"door=[]", "light=[],on"}));
  // The model is counted as well, because add_aspect writes to the model and to the name table
  // separately.
  EXPECT_EQ(story_.model.aspect_count(), 2U);
}

}  // namespace
}  // namespace plotweave::loader
