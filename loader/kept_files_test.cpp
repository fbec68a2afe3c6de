// The recovering load kept file by file, held against the recovering load:
// random spoiled trees give the same story and the same errors, in order,
// whether every file is read or a file changed is read again alone.
#include "loader/kept_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "loader/load_story.h"
#include "loader/memory_file_system.h"
#include "loader/test_support.h"

namespace plotweave::loader {
namespace {

std::string place(const SourceLocation& location) {
  return std::string(location.file) + ":" + std::to_string(location.line);
}

// The story's events, aspects and places, and the errors with their places.
std::vector<std::string> describe(const Story& story, const std::vector<LoadDiagnostic>& errors) {
  std::vector<std::string> lines = testing::describe_events(story);
  for (std::string& line : testing::describe_aspects(story)) lines.push_back(std::move(line));
  for (model::EventId e = 0; e < story.model().event_count(); ++e) {
    lines.push_back("event at " + place(story.event_location(e)));
  }
  for (model::AspectId a = 0; a < story.names().aspect_count(); ++a) {
    for (model::ValueId v = 0; v < story.names().value_count(a); ++v) {
      lines.push_back("value at " + place(story.value_location(a, v)));
    }
  }
  for (const LoadDiagnostic& d : errors) {
    lines.push_back(d.file + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + " " +
                    std::to_string(d.first_way_line) + "," + std::to_string(d.second_way_line) +
                    "," + std::to_string(d.repeated_aspect_line) + " " + to_string(d.error));
  }
  return lines;
}

// A file of random events over a few names, now and then with a line in
// error, an aspect named twice in a way, or ways that cannot be told apart.
std::string random_file(std::mt19937& random) {
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::vector<std::string> aspects = {"door", "light", "key", "é"};
  const std::vector<std::string> values = {"", "open", "shut", "on", "x"};
  std::string text;
  const std::size_t lines = 1 + pick(10);
  for (std::size_t l = 0; l < lines; ++l) {
    switch (pick(10)) {
      case 0:
        text += "# event " + std::to_string(l) + "\n";
        break;
      case 1:
        text += "\n";
        break;
      case 2:
        text += pick(2) == 0 ? "no colon\n" : "door: op!en\n";
        break;
      case 3:
        text += "## inner\n";
        break;
      default:
        text += aspects[pick(aspects.size())] + ": " + values[pick(values.size())] +
                (pick(3) == 0 ? " > " + values[pick(values.size())] : "") +
                (pick(4) == 0 ? " & " + aspects[pick(aspects.size())] + ": x" : "") + "\n";
    }
  }
  return text;
}

// A random tree: its files, an aspect file now and then, a directory that
// cannot be listed now and then.
struct Tree {
  struct File {
    std::string path;
    std::string text;
    bool unopenable = false;
  };
  std::vector<File> files;
  bool with_aspects = false;
  bool locked = false;

  [[nodiscard]] MemoryFileSystem file_system() const {
    MemoryFileSystem out;
    if (with_aspects) out.add_file("aspects", "door: shut\nbad line\nkey: x\n");
    for (const File& file : files) {
      MemoryFileOptions options;
      options.unopenable = file.unopenable;
      out.add_file(file.path, file.text, options);
    }
    if (locked) out.add_directory("story/locked", true);
    return out;
  }
};

Tree random_tree(unsigned seed, std::mt19937& random) {
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  Tree tree;
  tree.with_aspects = seed % 2 == 0;
  const std::vector<std::string> folders = {"story", "story/a", "story/a/b", "story/c"};
  const std::size_t count = 1 + pick(8);
  for (std::size_t f = 0; f < count; ++f) {
    tree.files.push_back({folders[pick(folders.size())] + "/f" + std::to_string(f) + ".pvd",
                          random_file(random), pick(30) == 0});
  }
  tree.locked = pick(10) == 0;
  return tree;
}

// An observer that only counts what it is told, to read the files whole.
class Counting final : public LoadObserver {
 public:
  void file(const ObservedFile& /*file*/) override { ++files; }
  void name(const ObservedName& /*name*/) override { ++names; }
  std::size_t files = 0;
  std::size_t names = 0;
};

std::vector<std::string> kept(const FileSystem& files, bool with_aspects,
                              LoadObserver* observer = nullptr) {
  const StoryWalk walk = walk_story(
      files, "story", with_aspects ? std::optional<std::string_view>("aspects") : std::nullopt,
      observer);
  std::vector<KeptFile> read;
  for (const TreeFile& file : walk.files) read.push_back(read_kept_file(files, file, observer));
  std::vector<const KeptFile*> pointers;
  for (const KeptFile& file : read) pointers.push_back(&file);
  return describe(merge_kept_files(walk, pointers), kept_errors(walk, pointers));
}

std::vector<std::string> recovered(const FileSystem& files, bool with_aspects) {
  RecoveredStory story = load_story_recovering(
      files, "story", with_aspects ? std::optional<std::string_view>("aspects") : std::nullopt);
  return describe(story.story, story.errors);
}

TEST(KeptFiles, GiveTheStoryAndTheErrorsOfTheRecoveringLoad) {
  for (unsigned seed = 0; seed < 300; ++seed) {
    std::mt19937 random(seed);
    const Tree tree = random_tree(seed, random);
    const MemoryFileSystem files = tree.file_system();
    const std::vector<std::string> expected = recovered(files, tree.with_aspects);
    ASSERT_EQ(kept(files, tree.with_aspects), expected) << "seed " << seed;
    // Read whole for an observer, the same.
    Counting observer;
    ASSERT_EQ(kept(files, tree.with_aspects, &observer), expected) << "seed " << seed;
  }
}

TEST(KeptFiles, AStoryOfOneFileIsReadByTheWalk) {
  MemoryFileSystem files;
  files.add_file("story", "door: shut\nbad\n# open\ndoor: shut > open\n# bad\ndoor: o!\n");
  const StoryWalk walk = walk_story(files, "story", std::nullopt);
  EXPECT_TRUE(walk.files.empty());
  EXPECT_EQ(describe(merge_kept_files(walk, {}), kept_errors(walk, {})), recovered(files, false));
}

// A file changed and read again alone, the others kept, gives the story of
// reading everything.
TEST(KeptFiles, AFileReadAgainAloneGivesTheStoryOfReadingEverything) {
  for (unsigned seed = 0; seed < 100; ++seed) {
    std::mt19937 random(seed);
    Tree tree = random_tree(seed, random);
    const MemoryFileSystem before = tree.file_system();
    const StoryWalk walk =
        walk_story(before, "story",
                   tree.with_aspects ? std::optional<std::string_view>("aspects") : std::nullopt);
    std::vector<KeptFile> read;
    for (const TreeFile& file : walk.files) read.push_back(read_kept_file(before, file));
    if (read.empty()) continue;
    const std::size_t changed = random() % read.size();
    for (Tree::File& file : tree.files) {
      if (file.path == walk.files[changed].path) file.text = random_file(random);
    }
    const MemoryFileSystem after = tree.file_system();
    read[changed] = read_kept_file(after, walk.files[changed]);
    std::vector<const KeptFile*> pointers;
    for (const KeptFile& file : read) pointers.push_back(&file);
    EXPECT_EQ(describe(merge_kept_files(walk, pointers), kept_errors(walk, pointers)),
              recovered(after, tree.with_aspects))
        << "seed " << seed;
  }
}

// A file of many errors keeps the first, and counts the rest.
TEST(KeptFiles, KeepAtMostTheErrorsAskedFor) {
  MemoryFileSystem files;
  std::string text;
  for (int i = 0; i < 5; ++i) text += "# e" + std::to_string(i) + "\ndoor: o!\n";
  files.add_file("story/a.pvd", text);
  files.add_file("story.pvd", text);
  const KeptFile kept =
      read_kept_file(files, TreeFile{"story/a.pvd", NameTree::kRoot, "a"}, nullptr, 2);
  EXPECT_EQ(kept.errors.size(), 2U);
  EXPECT_EQ(kept.more_errors, 3U);
  EXPECT_EQ(kept.errors[1].line, 4U);
  const StoryWalk walk = walk_story(files, "story.pvd", std::nullopt, nullptr, 2);
  EXPECT_EQ(walk.errors.size(), 2U);
  EXPECT_EQ(walk.more_errors.at("story.pvd"), 3U);
}

// The recovering walk goes on after errors, so it must not go up through a
// link into a directory that holds the story: the whole machine would be
// walked. The exact walk ends at the first error there anyway.
TEST(KeptFiles, TheWalkNeverGoesUpIntoWhatHoldsTheStory) {
  char folder[] = "/tmp/plotweave-walk-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string root = std::string(folder) + "/story";
  ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
  { std::ofstream(root + "/a.pvd") << "# a\ndoor: open\n"; }
  ASSERT_EQ(symlink("/", (root + "/machine").c_str()), 0);
  ASSERT_EQ(symlink(folder, (root + "/up").c_str()), 0);
  const PosixFileSystem files;
  const StoryWalk walk = walk_story(files, root, std::nullopt);
  std::vector<std::string> errors;
  for (const LoadDiagnostic& d : walk.errors) errors.push_back(to_string(d.error));
  std::sort(errors.begin(), errors.end());
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "Error parsing \"" + root + "/machine\": Failed to read directory",
                        "Error parsing \"" + root + "/up\": Failed to read directory"}));
  EXPECT_EQ(walk.files.size(), 1U);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace plotweave::loader
