// The printed form of every loading error, nested as loading nests them.
#include "loader/load_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plotweave::loader {
namespace {

using syntax::ExpressionErrorKind;
using Expression = syntax::ExpressionError<ConditionNameError>;

// Puts a kind into the two outer layers that load_story returns, so the rows below print from the
// outermost error and not from an inner one.
LoadError definition(std::string path, DefinitionErrorKind kind) {
  return LoadError{DefinitionError{std::move(path), std::move(kind)}};
}
// The path is fixed to the one spelled in the shared prefix of the expected texts; only the line
// number and the kind vary.
LoadError line(std::uint64_t number, LineErrorKind kind) {
  return definition("story/a.pvd", Parsing{LineError{number, std::move(kind)}});
}
// The path here has to agree with the one in the shared aspect-file prefix; a row that needs
// another path builds its LoadError by hand.
LoadError aspect_file(AspectFileErrorKind kind) {
  return LoadError{AspectFileError{std::move(kind), "aspects.txt"}};
}

// One row of the table: a label for failure output, the error as a load would return it, and the
// complete text expected for it.
struct Case {
  const char* name;
  LoadError error;
  std::string text;
};

// The table holds at least one row for each alternative of each error variant. The compiler
// demands a printed form for a new alternative but not a row here, so one has to be added by hand.
TEST(LoadError, EveryCaseHasItsPrintedForm) {
  // Stops before "Line" because the number after it differs from row to row.
  const std::string prefix = "Error parsing \"story/a.pvd\": Parsing error: ";
  const std::string aspects = "Error parsing aspect file \"aspects.txt\": ";
  // Expected texts are written as bytes: a byte that is not UTF-8 in a path shows as EF BF BD,
  // while valid characters such as F0 9F 98 80 come through unchanged. The expansion limits are
  // spelled out as 4096 and 4194304, so a changed constant fails that row instead of passing
  // unseen.
  const std::vector<Case> cases = {
      {"path does not exist", definition("missing", PathDoesNotExist{}),
       "Error parsing \"missing\": Path does not exist"},
      {"unopenable definition file", definition("story/a.pvd", FailedToOpenDefinitionFile{}),
       "Error parsing \"story/a.pvd\": Failed to open plotweave definition file"},
      {"unlistable directory", definition("story/sub", FailedToReadDirectory{}),
       "Error parsing \"story/sub\": Failed to read directory"},
      {"path that is not UTF-8", definition("st\xFFory", PathDoesNotExist{}),
       "Error parsing \"st\xEF\xBF\xBDory\": Path does not exist"},
      {"input error", line(3, InputError{}), prefix + "Line 3: Input error while parsing line"},
      {"condition without colon",
       line(7, ExpressionFailed{Expression{ExpressionErrorKind::InvalidCondition,
                                           InvalidConditionFormat{}}}),
       prefix + "Line 7: Parsing expression failed: Error parsing condition: Invalid condition "
                "format"},
      {"bad character in a condition",
       line(2, ExpressionFailed{Expression{ExpressionErrorKind::InvalidCondition,
                                           InvalidCharacter{U'\U0001F600'}}}),
       prefix + "Line 2: Parsing expression failed: Error parsing condition: Invalid character "
                "'\xF0\x9F\x98\x80' for condition names"},
      {"malformed expression",
       line(5, ExpressionFailed{Expression{ExpressionErrorKind::NoMatchingClosingBracket, {}}}),
       prefix + "Line 5: Parsing expression failed: No matching closing bracket"},
      {"repeated aspect",
       line(4, ConflictingConditions{model::ChangeError::MultipleChangesForAspect}),
       prefix + "Line 4: Encountered conflicting conditions: Only one change per aspect is "
                "allowed for each event"},
      {"conflicting alternatives",
       line(0, ConflictingConditions{model::ChangeError::ConflictingChanges}),
       prefix + "Line 0: Encountered conflicting conditions: Conflicting changes might cause "
                "ambiguous behavior"},
      {"bad header name", line(1, InvalidEventNameCharacter{U'\u00A0'}),
       prefix + "Line 1: Invalid character '\xC2\xA0' in event name"},
      {"declaration without colon", line(2, AspectDeclaration{InvalidAspectDefault{"door open"}}),
       prefix + "Line 2: Invalid aspect default: door open"},
      {"declared twice", line(3, AspectDeclaration{AddingDefaultAspect{AspectAlreadyExists{}}}),
       prefix + "Line 3: Error adding default aspect: An aspect of this name already exists"},
      {"bad declared name", line(1, AspectDeclaration{AddingDefaultAspect{InvalidCharacter{U'#'}}}),
       prefix + "Line 1: Error adding default aspect: Invalid character '#' for condition names"},
      {"subheader", line(1, SubheaderWithoutMatchingHeader{}),
       prefix + "Line 1: Subheader without matching header"},
      {"expansion guard", line(4, TooManyAlternatives{}),
       prefix + "Line 4: Event expands to more than 4096 alternatives or 4194304 conditions"},
      {"unopenable aspect file", aspect_file(FailedToOpenAspectFile{}),
       aspects + "Failed to open plotweave aspect file"},
      {"unreadable aspect file", aspect_file(FailedToReadAspectFile{}),
       aspects + "Failed to read plotweave aspect file"},
      {"aspect file declaration", aspect_file(Declaration{InvalidAspectDefault{"x"}}),
       aspects + "Invalid aspect default: x"},
      {"aspect file duplicate",
       aspect_file(Declaration{AddingDefaultAspect{AspectAlreadyExists{}}}),
       aspects + "Error adding default aspect: An aspect of this name already exists"},
      {"aspect file character",
       aspect_file(Declaration{AddingDefaultAspect{InvalidCharacter{U':'}}}),
       aspects + "Error adding default aspect: Invalid character ':' for condition names"},
      {"aspect path that is not UTF-8",
       LoadError{AspectFileError{FailedToOpenAspectFile{}, "a\xC3"}},
       "Error parsing aspect file \"a\xEF\xBF\xBD\": Failed to open plotweave aspect file"},
  };
  // EXPECT_EQ does not end the test, so one wrong text still lets the remaining rows be checked.
  for (const Case& c : cases) {
    // All rows share a single EXPECT_EQ, so without the trace a failure would not say which row it
    // came from.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_string(c.error), c.text);
  }
}

// One character for each encoded length from one to four bytes, then a value that has no encoding.
TEST(LoadError, CharactersArePrintedAsTheirUtf8Bytes) {
  EXPECT_EQ(to_utf8(U'a'), "a");
  // The smallest length that needs a continuation byte: 0xE9 is above 0x7F and below 0x800.
  EXPECT_EQ(to_utf8(U'\u00E9'), "\xC3\xA9");
  EXPECT_EQ(to_utf8(U'\u20AC'), "\xE2\x82\xAC");
  // The highest Unicode scalar value, so this also pins the upper edge of the range check: one
  // more would be replaced.
  EXPECT_EQ(to_utf8(U'\U0010FFFF'), "\xF4\x8F\xBF\xBF");
  // Built from a number because a character literal may not name a surrogate. It expects U+FFFD in
  // three bytes.
  EXPECT_EQ(to_utf8(char32_t{0xD800}), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace plotweave::loader
