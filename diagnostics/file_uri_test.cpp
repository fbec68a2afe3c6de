// Tests of file URIs: paths of any bytes there and back.
#include "diagnostics/file_uri.h"

#include <gtest/gtest.h>

namespace plotweave::diagnostics {
namespace {

// Checks that encoding a path and decoding the URI are inverse for arbitrary bytes, then pins the
// decoder's behaviour on URIs written by others. Accepted variants give a path, and everything
// else gives nothing rather than a partial path.
TEST(FileUri, PathsOfAnyBytesGoThereAndBack) {
  const std::string paths[] = {"/story/door.pvd", "/a b/c%d#e?f.pvd", "/caf\xC3\xA9/\xF0\x9D\x94\xB8.pvd",
                               "/bad\xFF\xFEname.pvd", "/"};
  for (const std::string& path : paths) {
    const std::string uri = file_uri(path);
    EXPECT_TRUE(uri.starts_with("file:///")) << uri;
    // A raw space, "#" or "?" would end or split the URI, and a raw 0xFF is not UTF-8.
    EXPECT_EQ(uri.find_first_of(" #?\xFF"), std::string::npos) << uri;
    EXPECT_EQ(path_from_file_uri(uri), path) << uri;
  }
  EXPECT_EQ(file_uri("/bad\xFF.pvd"), "file:///bad%FF.pvd");
  EXPECT_EQ(file_uri("/caf\xC3\xA9"), "file:///caf%C3%A9");
}

TEST(FileUri, ClientFormsAreDecoded) {
  EXPECT_EQ(path_from_file_uri("file:///c%3A/x%20y"), "/c:/x y");
  EXPECT_EQ(path_from_file_uri("FILE://localhost/story/"), "/story");
  // The fragment is dropped, not taken into the file name.
  EXPECT_EQ(path_from_file_uri("file:///story/a.pvd#L3"), "/story/a.pvd");
  EXPECT_EQ(path_from_file_uri("file:///caf\xC3\xA9"), "/caf\xC3\xA9");
}

TEST(FileUri, OtherUrisAndBrokenEscapesNameNoPath) {
  for (const char* uri : {"untitled:Untitled-1", "http://host/a", "file://host/a", "file:///a%",
                          "file:///a%4", "file:///a%zz", "file:///a%00b", "file:", "file://"}) {
    EXPECT_EQ(path_from_file_uri(uri), std::nullopt) << uri;
  }
}

}  // namespace
}  // namespace plotweave::diagnostics
