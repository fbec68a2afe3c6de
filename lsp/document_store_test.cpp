// Tests of the document store: open documents read in place of the disk,
// new ones listed, editor files passed over, and the texts that checks
// read when the story is checked on saving.
#include "lsp/document_store.h"

#include <gtest/gtest.h>

#include "loader/load_story.h"
#include "loader/memory_file_system.h"

namespace plotweave::lsp {
namespace {

std::vector<std::string> listing(const loader::FileSystem& fs, std::string_view path) {
  std::vector<std::string> names;
  auto list = fs.list(path);
  if (!list) return names;
  for (auto entry = (*list)->next(); entry && *entry; entry = (*list)->next()) {
    if (**entry) names.emplace_back(***entry);
  }
  return names;
}

TEST(DocumentStore, EditorFilesAreKnownByName) {
  for (const char* name : {".#door.pvd", ".door.pvd.swp", ".door.pvd.swo", "door.pvd~"}) {
    EXPECT_TRUE(is_editor_file(name)) << name;
  }
  for (const char* name : {"door.pvd", ".hidden.pvd", "swp.pvd", "#door.pvd#x", ".swp", "~"}) {
    EXPECT_FALSE(is_editor_file(name)) << name;
  }
}

TEST(DocumentStore, PathsAreNormalLikeTheWalksOwn) {
  const std::pair<const char*, const char*> cases[] = {
      {"/s/cellar/../hall.pvd", "/s/hall.pvd"},
      {"/s//./a.pvd", "/s/a.pvd"},
      {"/../s", "/s"},
      {"/s/a/..", "/s"},
      {"/", "/"},
      {"relative/../x", "relative/../x"},
  };
  for (const auto& [given, normal] : cases) EXPECT_EQ(normal_path(given), normal) << given;
}

TEST(DocumentStore, DocumentsShadowTheDiskAndNewOnesAreListed) {
  loader::MemoryFileSystem disk;
  disk.add_file("/s/a.pvd", "# a\nx: 1\n");
  disk.add_dangling("/s/.#a.pvd");  // the lock file: a link to nothing
  disk.add_file("/s/.a.pvd.swp", "\x01\x02");
  disk.add_file("/s/a.pvd~", "# old\n");
  DocumentStore store(disk);
  store.open("/s/a.pvd", "file:///s/a.pvd", 1, "# a\nx: 2\n");
  store.open("/s/new.pvd", "file:///s/new.pvd", 1, "# n\ny: 1\n");
  EXPECT_EQ(listing(store, "/s"), (std::vector<std::string>{"a.pvd", "new.pvd"}));
  EXPECT_EQ(*store.read("/s/a.pvd"), "# a\nx: 2\n");
  EXPECT_EQ(store.status("/s/new.pvd")->kind, loader::EntryKind::RegularFile);

  // The story loads from the documents; the lock file breaks nothing.
  auto story = loader::load_story(store, "/s", std::nullopt);
  ASSERT_TRUE(story) << to_string(story.error());
  EXPECT_EQ(story->names().value_name(0, 1), "2");
  EXPECT_EQ(story->model().event_count(), 2U);

  store.close("/s/a.pvd");
  store.close("/s/new.pvd");
  EXPECT_EQ(*store.read("/s/a.pvd"), "# a\nx: 1\n");
  EXPECT_EQ(listing(store, "/s"), (std::vector<std::string>{"a.pvd"}));
}

// One text, held once: an edit checked as typed is what the store serves,
// and a file opened before it keeps the text it was opened on; checked on
// saving, the editor's text waits for the save.
TEST(DocumentStore, ChecksReadTheTextAsTypedOrAsSaved) {
  loader::MemoryFileSystem disk;
  DocumentStore store(disk);
  store.open("/s.pvd", "file:///s.pvd", 1, "first");
  auto file = store.open("/s.pvd");
  ASSERT_TRUE(file);
  store.change("/s.pvd", 2, "second, longer", true);
  EXPECT_EQ(store.find("/s.pvd")->text, store.find("/s.pvd")->checked);
  char buffer[64];
  EXPECT_EQ(*(*file)->read(buffer), 5U);
  EXPECT_EQ(std::string_view(buffer, 5), "first");

  store.change("/s.pvd", 3, "third", false);
  EXPECT_EQ(*store.read("/s.pvd"), "second, longer");
  EXPECT_EQ(*store.find("/s.pvd")->text, "third");
  store.save("/s.pvd");
  EXPECT_EQ(*store.read("/s.pvd"), "third");
  EXPECT_EQ(store.uri_of("/s.pvd"), "file:///s.pvd");
  EXPECT_EQ(store.uri_of("/other dir/t.pvd"), "file:///other%20dir/t.pvd");
}

}  // namespace
}  // namespace plotweave::lsp
