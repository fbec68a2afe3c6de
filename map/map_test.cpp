// Tests of the map: its graph, the DOT and the page.
#include <gtest/gtest.h>

#include "map/drawing.h"

namespace plotweave::map {
namespace {

TEST(DotString, EscapesQuotesBackslashesAndAmpersands) {
  std::string out;
  append_dot_string(out, "a\"b\\c&d");
  EXPECT_EQ(out, "\"a\\\"b\\\\c&amp;d\"");
}

}  // namespace
}  // namespace plotweave::map
