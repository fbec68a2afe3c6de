// Tests of the overlay: open buffers read in place of the disk, new buffers
// listed, editor files passed over.
#include "lsp/overlay_file_system.h"

#include <gtest/gtest.h>

#include "loader/load_story.h"
#include "loader/memory_file_system.h"

namespace plotweave::lsp {
namespace {

std::vector<std::string> listing(const loader::FileSystem& fs, std::string_view path) {
  std::vector<std::string> names;
  auto list = fs.list(path);
  if (!list) return names;
  // The loop ends at a result that failed or that holds nothing; an entry that is itself empty is
  // passed over and the listing goes on.
  for (auto entry = (*list)->next(); entry && *entry; entry = (*list)->next()) {
    if (**entry) names.emplace_back(***entry);
  }
  return names;
}

TEST(Overlay, EditorFilesAreKnownByName) {
  for (const char* name : {".#door.pvd", ".door.pvd.swp", ".door.pvd.swo", "door.pvd~"}) {
    EXPECT_TRUE(is_editor_file(name)) << name;
  }
  // Near misses: ".swp" and "~" have the marks of an editor's file but no name beside them, and
  // ".hidden.pvd" has the dot without a swap ending.
  for (const char* name : {"door.pvd", ".hidden.pvd", "swp.pvd", "#door.pvd#x", ".swp", "~"}) {
    EXPECT_FALSE(is_editor_file(name)) << name;
  }
}

TEST(Overlay, BuffersShadowTheDiskAndNewOnesAreListed) {
  loader::MemoryFileSystem disk;
  disk.add_file("/s/a.pvd", "# a\nx: 1\n");
  disk.add_dangling("/s/.#a.pvd");  // the lock file: a link to nothing
  disk.add_file("/s/.a.pvd.swp", "\x01\x02");
  disk.add_file("/s/a.pvd~", "# old\n");
  OverlayFileSystem overlay(disk);
  overlay.set("/s/a.pvd", "# a\nx: 2\n");
  overlay.set("/s/new.pvd", "# n\ny: 1\n");
  // The whole vector is compared, so "a.pvd", both on disk and in a buffer, must appear once, and
  // the three editor files not at all.
  EXPECT_EQ(listing(overlay, "/s"), (std::vector<std::string>{"a.pvd", "new.pvd"}));
  EXPECT_EQ(*read_whole_file(overlay, "/s/a.pvd"), "# a\nx: 2\n");
  EXPECT_EQ(overlay.status("/s/new.pvd")->kind, loader::EntryKind::RegularFile);

  // The story loads from the buffers; the lock file breaks nothing.
  auto story = loader::load_story(overlay, "/s", std::nullopt);
  ASSERT_TRUE(story) << to_string(story.error());
  // The "2" comes from the buffer; the disk's text would give "1". The two events are one from
  // each buffer.
  EXPECT_EQ(story->value_name(0, 1), "2");
  EXPECT_EQ(story->model().event_count(), 2U);

  // One buffer has a file beneath it and the other has none: the first goes back to its saved
  // text, the second leaves the listing.
  overlay.erase("/s/a.pvd");
  overlay.erase("/s/new.pvd");
  EXPECT_EQ(*read_whole_file(overlay, "/s/a.pvd"), "# a\nx: 1\n");
  EXPECT_EQ(listing(overlay, "/s"), (std::vector<std::string>{"a.pvd"}));
}

TEST(Overlay, AnOpenFileKeepsTheTextItWasOpenedOn) {
  loader::MemoryFileSystem disk;
  OverlayFileSystem overlay(disk);
  overlay.set("/s.pvd", "first");
  auto file = overlay.open("/s.pvd");
  ASSERT_TRUE(file);
  // The new text has 14 bytes, so reading 5 shows that the file did not follow the buffer.
  overlay.set("/s.pvd", "second, longer");
  char buffer[64];
  EXPECT_EQ(*(*file)->read(buffer), 5U);
  EXPECT_EQ(std::string_view(buffer, 5), "first");
}

}  // namespace
}  // namespace plotweave::lsp
