// The walk over a definition tree: which entries are read, in which order,
// with which name segments, and where it stops; on the in-memory file system
// and on real temporary directories (links, FIFOs).
#include "loader/definition_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "loader/test_support.h"

namespace plotweave::loader {
namespace {

TEST(DefinitionTree, ExtensionAndStem) {
  struct Case {
    const char* name;
    // An empty extension and no extension are different results: "a." gives a present but empty
    // value, while "notes" and ".pvd" give nothing. Comparing the optionals keeps the two apart.
    // In "..pvd" the last full stop is at index 1, not 0, so it does split the name, into "." and
    // "pvd".
    std::optional<std::string_view> extension;
    std::string_view stem;
  };
  const std::vector<Case> cases = {
      {"door.pvd", "pvd", "door"},
      {"a.b.pvd", "pvd", "a.b"},
      {"chapter.one", "one", "chapter"},
      {"notes", std::nullopt, "notes"},
      {".pvd", std::nullopt, ".pvd"},
      {"a.", "", "a"},
      {"..pvd", "pvd", "."},
      {"door.PVD", "PVD", "door"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extension(c.name), c.extension);
    EXPECT_EQ(stem(c.name), c.stem);
  }
}

// A failed load is reported here without ending the test, and an empty list is returned. A caller
// that expects no events therefore still fails when the load does. The streamed error() is
// evaluated only if the check fails, so it is never read from a loaded story.
std::vector<std::string> events_of(const MemoryFileSystem& files, std::string_view root) {
  const auto story = load_story(files, root, std::nullopt);
  EXPECT_TRUE(story.has_value()) << to_string(story.error());
  return story ? testing::describe_events(*story) : std::vector<std::string>{};
}

// The files marked "not read" hold text that does not parse, so reading one by mistake would fail
// the whole load. The expected order is that of the add calls, not the alphabet: "chapter" comes
// before "a", and "a" before "other".
TEST(DefinitionTree, ReadsDefinitionFilesDepthFirstInListingOrder) {
  MemoryFileSystem files;
  files.add_file("story/door.pvd", "# open\ndoor: open");
  files.add_file("story/cellar/stairs.pvd", "# down\nlight: on & door: open > closed");
  files.add_file("story/cellar/notes.txt", "not read (((");
  files.add_file("story/UPPER.PVD", "not read (((");
  files.add_file("story/Mixed.Pvd", "not read (((");
  files.add_file("story/.pvd", "not read (((");
  // A directory's segment is its stem too, so ".pvd" is cut off and the event becomes chapter/x/e.
  // The entry's kind, not its extension, decides that it is walked.
  files.add_file("story/chapter.pvd/x.pvd", "# e\nx: 1");  // a directory named like a file
  files.add_file("story/a.txt", "not read (((");
  files.add_file("story/a.pvd", "# b\nx: 2");
  files.add_file("story/other/a.pvd", "# b\nx: 3");     // same stem, another segment
  files.add_file("story/bad\xFF.pvd", "not read (((");  // stem not UTF-8: skipped
  files.add_file("story/bad\xFF/x.pvd", "not read (((");
  files.add_entry_failure("story");  // skipped without a word
  files.add_directory("story/empty");
  // The stem ends at the last full stop, which leaves "z.b" as one segment. With no header in the
  // file, the event's name consists of the walk's segments alone.
  files.add_file("story/z.b.pvd", "x: 4");
  EXPECT_EQ(events_of(files, "story"),
            (std::vector<std::string>{
                "door/open: door=open", "cellar/stairs/down: light=on, door=open>closed",
                "chapter/x/e: x=1", "a/b: x=2", "other/a/b: x=3", "z.b: x=4"}));
  // The events alone could not tell a file that was passed over from one that was opened and then
  // ignored. The counts show that the name is enough to reject both files.
  EXPECT_EQ(files.open_count("story/a.txt"), 0U);
  EXPECT_EQ(files.open_count("story/UPPER.PVD"), 0U);
}

TEST(DefinitionTree, AStoryThatIsOneFileHasNoSegmentOfItsOwn) {
  MemoryFileSystem files;
  files.add_file("dir/door.pvd", "# open\ndoor: open");
  files.add_file("notes.txt", "(((");
  EXPECT_EQ(events_of(files, "dir/door.pvd"), (std::vector<std::string>{"open: door=open"}));
  // A root file with another extension is no error: the load succeeds with an empty story,
  // although the text would not parse.
  EXPECT_EQ(events_of(files, "notes.txt"), (std::vector<std::string>{}));
  files.add_directory("empty");
  EXPECT_EQ(events_of(files, "empty"), (std::vector<std::string>{}));
}

TEST(DefinitionTree, StopsAtTheFirstErrorWithoutReadingFurther) {
  MemoryFileSystem files;
  files.add_file("story/1.pvd", "# a\nx: 1");
  files.add_file("story/2.pvd", "# b\nx");
  files.add_file("story/3.pvd", "# c\nx: 3");
  const std::string message =
      "Error parsing \"story/2.pvd\": Parsing error: Line 2: Parsing expression failed: "
      "Error parsing condition: Invalid condition format";
  // One thread reads nothing after the failing file; several may have read
  // on, but report the same.
  const auto one_thread = load_story(files, "story", std::nullopt, 1);
  ASSERT_FALSE(one_thread);
  EXPECT_EQ(to_string(one_thread.error()), message);
  EXPECT_EQ(files.open_count("story/1.pvd"), 1U);
  // The third file is valid, so the message would be the same if it had been read. The count is
  // what shows that the walk stopped.
  EXPECT_EQ(files.open_count("story/3.pvd"), 0U);
  EXPECT_EQ(testing::load_message(files, "story"), message);
}

TEST(DefinitionTree, ErrorsCarryThePathWhereTheyArose) {
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem&)> build;
    const char* root;
    const char* message;
  };
  // Each row builds its tree, names the story path and gives the whole message. The row with the
  // trailing slash shows that joining adds no second slash. The last row shows that a story path
  // need not be UTF-8 itself, unlike the stems of listed entries, and that the message replaces
  // the invalid byte.
  const std::vector<Case> cases = {
      {"missing root", [](MemoryFileSystem&) {}, "nothing",
       "Error parsing \"nothing\": Path does not exist"},
      {"two directories down",
       [](MemoryFileSystem& f) { f.add_file("story/x/y/a.pvd", "\n# A\n("); }, "story",
       "Error parsing \"story/x/y/a.pvd\": Parsing error: Line 3: Parsing expression failed: No "
       "matching closing bracket"},
      {"root with a trailing slash",
       [](MemoryFileSystem& f) { f.add_file("story/x/a.pvd", "## A"); }, "story/",
       "Error parsing \"story/x/a.pvd\": Parsing error: Line 1: Subheader without matching header"},
      {"unopenable file",
       [](MemoryFileSystem& f) {
         // The file exists and can be queried, so the error comes from opening it and not from
         // looking up its path.
         f.add_file("story/a.pvd", "", MemoryFileOptions{true, {}});
       },
       "story", "Error parsing \"story/a.pvd\": Failed to open plotweave definition file"},
      {"unopenable root file",
       [](MemoryFileSystem& f) {
         f.add_file("a.pvd", "", MemoryFileOptions{true, {}});
       },
       "a.pvd", "Error parsing \"a.pvd\": Failed to open plotweave definition file"},
      {"unlistable directory", [](MemoryFileSystem& f) { f.add_directory("story/sub", true); },
       "story", "Error parsing \"story/sub\": Failed to read directory"},
      {"unlistable root", [](MemoryFileSystem& f) { f.add_directory("story", true); }, "story",
       "Error parsing \"story\": Failed to read directory"},
      {"neither file nor directory", [](MemoryFileSystem& f) { f.add_other("story/fifo"); },
       "story", "Error parsing \"story/fifo\": Failed to read directory"},
      {"entry that cannot be queried", [](MemoryFileSystem& f) { f.add_dangling("story/link"); },
       "story", "Error parsing \"story/link\": Path does not exist"},
      {"listing that breaks off at once",
       [](MemoryFileSystem& f) {
         f.add_file("story/a.pvd", "x: 1");
         // With 0 entries yielded, the valid file is never reached, and the error belongs to the
         // directory itself.
         f.fail_listing_after("story", 0);
       },
       "story", "Error parsing \"story\": Failed to read directory"},
      {"listing that breaks off in a subdirectory",
       [](MemoryFileSystem& f) {
         f.add_file("story/sub/a.pvd", "# A\nx: 1");
         f.add_file("story/sub/b.pvd", "# B\nx: 2");
         f.add_file("story/sub/c.pvd", "# C\nx: 3");
         f.add_file("story/z.pvd", "# Z\nx: 4");
         f.fail_listing_after("story/sub", 2);
       },
       "story", "Error parsing \"story/sub\": Failed to read directory"},
      {"error before the break in the listing comes first",
       [](MemoryFileSystem& f) {
         f.add_file("story/a.pvd", "# A\nx");
         f.add_file("story/b.pvd", "# B\nx: 2");
         f.fail_listing_after("story", 2);
       },
       "story",
       "Error parsing \"story/a.pvd\": Parsing error: Line 2: Parsing expression failed: "
       "Error parsing condition: Invalid condition format"},
      {"entry path longer than the system allows",
       [](MemoryFileSystem& f) {
         f.add_file("story/a.pvd", "# A\nx: 1");
         f.add_file("story/deeper/than/allowed.pvd", "# B\nx: 2");
         // "story/a.pvd" has 11 characters and "story/deeper/than" 17, so both are within 20. The
         // file below has 29 and is the first path to exceed the limit, which is why the error
         // names it and not a directory above it.
         f.limit_paths_to(20);
       },
       "story", "Error parsing \"story/deeper/than/allowed.pvd\": Failed to read directory"},
      {"story path longer than the system allows",
       [](MemoryFileSystem& f) {
         f.add_file("story/a.pvd", "# A\nx: 1");
         // "story" has 5 characters, so the story path itself cannot be queried. That gives a
         // different error from an entry whose path is too long.
         f.limit_paths_to(4);
       },
       "story", "Error parsing \"story\": Path does not exist"},
      {"path not UTF-8", [](MemoryFileSystem& f) { f.add_file("st\xFF/a.pvd", "x"); }, "st\xFF",
       "Error parsing \"st\xEF\xBF\xBD/a.pvd\": Parsing error: Line 1: Parsing expression failed: "
       "Error parsing condition: Invalid condition format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a file system of its own, so a path limit or listing failure set by one row
    // cannot affect the next.
    MemoryFileSystem files;
    c.build(files);
    EXPECT_EQ(testing::load_message(files, c.root), c.message);
  }
}

// A fresh directory under the system's temporary directory, removed afterwards.
class RealTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "plotweave-loader-XXXXXX").string();
    // mkdtemp writes the generated name over the trailing X characters, so it needs a writable
    // buffer, and the pattern holds the real path only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  // remove_all deletes a symbolic link without following it. The tests depend on this, since some
  // of their links lead to the parent folder or to the file system's root.
  void TearDown() override { std::filesystem::remove_all(root_); }

  void write(const std::string& relative, const std::string& contents) {
    const std::filesystem::path path = std::filesystem::path(root_) / relative;
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary that is closed at the end of the statement, so the contents are
    // written out before a load can open the file.
    std::ofstream(path, std::ios::binary) << contents;
  }
  void link(const std::string& target, const std::string& relative) {
    const std::filesystem::path path = std::filesystem::path(root_) / relative;
    std::filesystem::create_directories(path.parent_path());
    // The target is stored as given and need not exist. A relative target is resolved from the
    // directory that holds the link, not from root_ or the working directory.
    std::filesystem::create_symlink(target, path);
  }
  // Joined with a plain "/" so that the result matches, character for character, the paths the
  // walk puts in its messages.
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }
  static std::string message(const std::string& story_path,
                             std::optional<std::string> aspect_path = std::nullopt) {
    const auto story = load_story(story_path, aspect_path);
    return story ? std::string("ok") : to_string(story.error());
  }

  std::string root_;
};

TEST(DefinitionTree, AListingThatBreaksOffLoadsWhatItYieldedFirst) {
  // The entries before the break are read, and their events would be the
  // story's; the break then fails the load, and nothing after it is read.
  MemoryFileSystem files;
  files.add_file("story/sub/a.pvd", "# A\nx: 1");
  files.add_file("story/sub/b.pvd", "# B\nx: 2");
  files.add_file("story/sub/c.pvd", "# C\nx: 3");
  files.add_file("story/z.pvd", "# Z\nx: 4");
  files.fail_listing_after("story/sub", 2);
  EXPECT_EQ(testing::load_message(files, "story"),
            "Error parsing \"story/sub\": Failed to read directory");
  // The error would read the same if the yielded entries had been dropped. This count shows that
  // b.pvd was read before the break was reported.
  EXPECT_EQ(files.open_count("story/sub/b.pvd"), 1U);
  EXPECT_EQ(files.open_count("story/sub/c.pvd"), 0U);
  EXPECT_EQ(files.open_count("story/z.pvd"), 0U);
}

TEST_F(RealTree, ALinkBackToADirectoryOnTheWalkEndsIt) {
  write("story/sub/a.pvd", "# A\nx: 1");
  // From story/sub, ".." is the story directory, which the walk is still inside of. The error
  // names the link, not the directory it leads to.
  link("..", "story/sub/up");
  EXPECT_EQ(message(path("story")),
            "Error parsing \"" + path("story/sub/up") + "\": Failed to read directory");
}

TEST_F(RealTree, ALinkToItselfEndsTheWalk) {
  // The link is refused the first time it is met, so the path in the message is story/self and not
  // a longer repetition of it.
  link(".", "story/self");
  EXPECT_EQ(message(path("story")),
            "Error parsing \"" + path("story/self") + "\": Failed to read directory");
}

// A link to a folder that holds the story, up to the file system's root,
// would walk everything around the story: every walk refuses it at the link,
// the recovering load's and the tree listing's of the parallel load too.
TEST_F(RealTree, ALinkToAFolderAroundTheStoryEndsTheWalk) {
  write("story/a.pvd", "# A\nx: 1");
  for (const char* target : {"..", "/"}) {
    SCOPED_TRACE(target);
    // On the second pass the link from the first is still there, and creating one under a name in
    // use would fail. On the first pass there is nothing to remove, which is not an error.
    std::filesystem::remove(path("story/out"));
    link(target, "story/out");
    const std::string expected =
        "Error parsing \"" + path("story/out") + "\": Failed to read directory";
    EXPECT_EQ(message(path("story")), expected);
    const PosixFileSystem files;
    for (const std::size_t jobs : {1, 4}) {
      const auto story = load_story(files, path("story"), std::nullopt, jobs);
      ASSERT_FALSE(story.has_value());
      EXPECT_EQ(to_string(story.error()), expected);
    }
    const RecoveredStory recovered = load_story_recovering(files, path("story"), std::nullopt);
    ASSERT_EQ(recovered.errors.size(), 1U);
    EXPECT_EQ(to_string(recovered.errors[0].error), expected);
    // The recovering load goes on past the refused link, so a.pvd counts once whether the system
    // lists it before or after "out". Following ".." would have reached the story again.
    EXPECT_EQ(recovered.story.event_count(), 1U);
  }
}

TEST_F(RealTree, ALinkToADirectoryElsewhereIsWalked) {
  write("elsewhere/e.pvd", "# A\nx: 1");
  link("../elsewhere", "story/ext");
  const auto story = load_story(path("story"), std::nullopt);
  ASSERT_TRUE(story.has_value()) << to_string(story.error());
  // The segment comes from the link's name, "ext", not from the target's name, "elsewhere".
  EXPECT_EQ(testing::describe_events(*story), (std::vector<std::string>{"ext/e/A: x=1"}));
}

TEST_F(RealTree, ADanglingLinkIsAPathThatDoesNotExist) {
  // The name has the right extension, but the link's target is looked up before any file is
  // opened, so the error is a missing path and not a failed open.
  link("nowhere", "story/dangling.pvd");
  EXPECT_EQ(message(path("story")),
            "Error parsing \"" + path("story/dangling.pvd") + "\": Path does not exist");
}

TEST_F(RealTree, AFifoInTheTreeIsNeverOpened) {
  std::filesystem::create_directories(path("story"));
  // The name ends in "pvd", so going by the extension alone would have the pipe read as a
  // definition file. The entry's kind has to be checked first.
  ASSERT_EQ(::mkfifo(path("story/pipe.pvd").c_str(), 0600), 0);
  EXPECT_EQ(message(path("story")),
            "Error parsing \"" + path("story/pipe.pvd") + "\": Failed to read directory");
}

TEST_F(RealTree, AspectPathsThatAreNoRegularFiles) {
  write("story/a.pvd", "# A\nx: 1");
  std::filesystem::create_directories(path("dir"));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // The first line is valid. In the second, the byte before the bracket starts a two-byte UTF-8
  // sequence that the bracket cannot complete, so the file opens but reading it fails.
  write("bad.txt", "a: b\n\xC3(\n");
  EXPECT_EQ(message(path("story"), path("dir")), "Error parsing aspect file \"" + path("dir") +
                                                     "\": Failed to read plotweave aspect file");
  EXPECT_EQ(message(path("story"), path("missing")),
            "Error parsing aspect file \"" + path("missing") +
                "\": Failed to open plotweave aspect file");
  EXPECT_EQ(message(path("story"), path("bad.txt")),
            "Error parsing aspect file \"" + path("bad.txt") +
                "\": Failed to read plotweave aspect file");
  // A FIFO without a writer opens without waiting and reads as empty.
  EXPECT_EQ(message(path("story"), path("fifo")), "ok");
}

TEST_F(RealTree, ADeepTreeDoesNotExhaustTheStack) {
  std::string relative = "story";
  for (int i = 0; i < 200; ++i) relative += "/d";
  write(relative + "/a.pvd", "x: 1");
  const auto story = load_story(path("story"), std::nullopt);
  ASSERT_TRUE(story.has_value()) << to_string(story.error());
  // The size counts segments: 200 directories named "d" and the stem "a" make 201. The story
  // directory adds none, and neither does the file, which has no header.
  EXPECT_EQ(story->event_name(0).size(), 201U);
}

}  // namespace
}  // namespace plotweave::loader
