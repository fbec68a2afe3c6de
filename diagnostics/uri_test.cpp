// Tests of file URIs: paths of any bytes there and back, and the forms
// that SARIF and the clients of the language server give.
#include "diagnostics/uri.h"

#include <gtest/gtest.h>

namespace plotweave::diagnostics {
namespace {

// Checks that paths survive the trip into a URI and back, including invalid UTF-8 and characters
// that have a meaning in URIs, and that foreign or damaged URIs give no path. Exact encoded
// strings are checked as well, because a round trip alone would not notice an encoder and a
// decoder that were wrong in the same way.
TEST(Uri, PathsOfAnyBytesGoThereAndBack) {
  const std::string paths[] = {"/story/door.pvd", "/a b/c%d#e?f.pvd",
                               "/caf\xC3\xA9/\xF0\x9D\x94\xB8.pvd", "/bad\xFF\xFEname.pvd", "/"};
  for (const std::string& path : paths) {
    const std::string uri = uri_from_path(path);
    EXPECT_TRUE(uri.starts_with("file:///")) << uri;
    EXPECT_EQ(uri.find_first_of(" #?\xFF"), std::string::npos) << uri;
    EXPECT_EQ(path_from_uri(uri), path) << uri;
  }
  EXPECT_EQ(uri_from_path("/bad\xFF.pvd"), "file:///bad%FF.pvd");
  EXPECT_EQ(uri_from_path("/caf\xC3\xA9"), "file:///caf%C3%A9");
}

TEST(Uri, ClientFormsAreDecoded) {
  // An escaped colon is decoded like any other byte, and the slash before the drive letter stays.
  EXPECT_EQ(path_from_uri("file:///c%3A/x%20y"), "/c:/x y");
  EXPECT_EQ(path_from_uri("FILE://localhost/story/"), "/story");
  EXPECT_EQ(path_from_uri("file:///story/a.pvd#L3"), "/story/a.pvd");
  // Raw bytes above 127 are accepted unescaped and pass through unchanged.
  EXPECT_EQ(path_from_uri("file:///caf\xC3\xA9"), "/caf\xC3\xA9");
}

TEST(Uri, RelativeAndDirectoryForms) {
  EXPECT_EQ(relative_uri("sea/voy age.pvd"), "sea/voy%20age.pvd");
  // The escape character and `[` are both encoded, so a file name cannot carry a terminal control
  // sequence into the output.
  EXPECT_EQ(relative_uri("a\x1b[2J.pvd"), "a%1B%5B2J.pvd");
  EXPECT_EQ(directory_file_uri("/home/author/story"), "file:///home/author/story/");
  EXPECT_EQ(directory_file_uri("/"), "file:///");
}

TEST(Uri, OtherUrisAndBrokenEscapesNameNoPath) {
  // The cases fail at different steps: the scheme, a foreign host, a cut or non-hex escape, an
  // escaped NUL, and a URI with no slash to begin a path.
  for (const char* uri : {"untitled:Untitled-1", "http://host/a", "file://host/a", "file:///a%",
                          "file:///a%4", "file:///a%zz", "file:///a%00b", "file:", "file://"}) {
    EXPECT_EQ(path_from_uri(uri), std::nullopt) << uri;
  }
}

}  // namespace
}  // namespace plotweave::diagnostics
