// Property test: random small stories, written as text and loaded through the
// in-memory file system, must keep every invariant of a loaded story and be
// analysed exactly as the reference analysis says (fuzz/story_invariants.h).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "check/analysis.h"
#include "fuzz/story_invariants.h"
#include "loader/load_error.h"
#include "loader/load_story.h"
#include "loader/memory_file_system.h"

namespace plotweave::fuzz {
namespace {

// Writes stories from a seeded generator. Half of the events give every
// paragraph its own change of a key aspect, so that their alternatives are
// compatible and the story loads; the rest are written freely.
class StoryWriter {
 public:
  explicit StoryWriter(std::uint32_t seed) : random_(seed) {}

  std::string aspect_file() {
    std::string text;
    for (int i = pick(0, 3); i > 0; --i) text += aspect() + ": " + value() + "\n";
    return text;
  }

  // Header lines of up to three levels, each followed by its paragraphs.
  std::string definition_file(bool single_file, int max_events) {
    std::string text;
    if (single_file && chance(3)) text += aspect() + ":" + value() + "\n";
    int depth = 0;
    for (int event = pick(1, max_events); event > 0; --event) {
      depth = pick(1, depth + 1);
      if (depth > 3) depth = 3;
      text += std::string(static_cast<std::size_t>(depth), '#') + " event " +
              std::to_string(event) + "\n";
      text += chance(5) ? free_event() : keyed_event();
      if (chance(4)) text += "\n";
    }
    return text;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool chance(int one_in) { return pick(1, one_in) == 1; }

  std::string aspect() { return std::string(1, static_cast<char>('a' + pick(0, 4))); }
  std::string value() {
    static const char* const kValues[] = {"", "x", "y", "z", "w"};
    return kValues[pick(0, 4)];
  }
  std::string condition(const std::string& name) {
    std::string text = name + ":";
    for (int piece = pick(1, 2); piece > 0; --piece) {
      text += " " + value();
      if (chance(2)) text += " > " + value();
      if (piece > 1) text += ";";
    }
    return text;
  }
  std::string expression(int depth = 0) {
    if (depth > 2 || chance(2)) return condition(aspect());
    const std::string op = chance(2) ? " & " : " | ";
    return "(" + expression(depth + 1) + op + expression(depth + 1) + ")";
  }

  std::string free_event() {
    std::string text;
    for (int paragraph = pick(1, 3); paragraph > 0; --paragraph) {
      for (int line = pick(1, 2); line > 0; --line) text += expression() + "\n";
      if (paragraph > 1) text += "\n";
    }
    return text;
  }
  // Paragraph k changes the key aspect k from its own value to its own
  // value, and tests or changes a few other aspects besides, each once.
  std::string keyed_event() {
    std::string text;
    const int paragraphs = pick(1, 4);
    for (int k = 0; k < paragraphs; ++k) {
      text += "k: from" + std::to_string(k) + " > to" + std::to_string(k);
      const int first = pick(0, 4);
      for (int extra = pick(0, 2); extra > 0; --extra) {
        std::string line = std::string(1, static_cast<char>('a' + (first + extra) % 5)) + ": " +
                           value();
        if (chance(2)) line += " > " + value();
        text += (chance(2) ? " & " : "\n") + line;
      }
      text += "\n\n";
    }
    return text;
  }

  std::mt19937 random_;
};

struct Outcome {
  bool loaded = false;
  std::string broken;  // empty when every check passed
};

Outcome load_and_check(const loader::MemoryFileSystem& files, std::string_view story_path,
                       std::optional<std::string_view> aspect_path) {
  auto story = loader::load_story(files, story_path, aspect_path);
  if (!story) return {};
  if (auto broken = check_story(*story)) return {true, *broken};
  const ReferenceReport reference = reference_report(*story);
  const check::StructuralReport report = check::analyze_story(*story);
  if (auto broken = compare_report(report, reference)) return {true, *broken};
  return {true, ""};
}

TEST(StoryProperties, RandomSingleFileStoriesKeepTheInvariants) {
  std::size_t loaded = 0;
  constexpr std::uint32_t kStories = 3000;
  for (std::uint32_t seed = 0; seed < kStories; ++seed) {
    StoryWriter writer(seed);
    loader::MemoryFileSystem files;
    const bool with_aspects = seed % 2 == 0;
    const std::string aspects = with_aspects ? writer.aspect_file() : std::string();
    const std::string story = writer.definition_file(true, 5);
    if (with_aspects) files.add_file("story.aspects", aspects);
    files.add_file("story.pvd", story);
    const Outcome outcome =
        load_and_check(files, "story.pvd",
                       with_aspects ? std::optional<std::string_view>("story.aspects") : std::nullopt);
    ASSERT_EQ(outcome.broken, "") << "seed " << seed << "\naspects:\n" << aspects << "story:\n"
                                  << story;
    loaded += outcome.loaded ? 1 : 0;
  }
  // A generator whose stories never load would check nothing.
  EXPECT_GT(loaded, kStories / 4);
}

TEST(StoryProperties, RandomTreesKeepTheInvariants) {
  std::size_t loaded = 0;
  constexpr std::uint32_t kStories = 1000;
  for (std::uint32_t seed = 0; seed < kStories; ++seed) {
    StoryWriter writer(seed + 1'000'000);
    loader::MemoryFileSystem files;
    std::string text;
    static const char* const kPaths[] = {"story/door.pvd", "story/cellar/stairs.pvd",
                                         "story/cellar/deep/well.pvd", "story/hall.pvd"};
    for (const char* path : kPaths) {
      const std::string file = writer.definition_file(false, 2);
      files.add_file(path, file);
      text += std::string(path) + ":\n" + file;
    }
    const Outcome outcome = load_and_check(files, "story", std::nullopt);
    ASSERT_EQ(outcome.broken, "") << "seed " << seed << "\n" << text;
    loaded += outcome.loaded ? 1 : 0;
  }
  EXPECT_GT(loaded, kStories / 20);
}

// Spoils a story's text in the ways authors and disks do: a character the
// name rule refuses, a header level skipped, a colon or bracket lost, bytes
// that are not UTF-8, a declaration broken.
std::string spoil(std::string text, std::mt19937& random) {
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  static const char* const kInserts[] = {".", "#", "###", ":", "(", ")", "&", "|", ">",
                                         "\xC3", "\xC3\xA9", "\xE2\x80\x8B", "\n#### deep\n",
                                         "\n# a.b\n", "\nno colon\n", ";"};
  for (std::size_t edits = 1 + pick(3); edits > 0 && !text.empty(); --edits) {
    const std::size_t at = pick(text.size() + 1);
    if (pick(4) == 0 && at < text.size()) {
      text.erase(at, 1 + pick(4));
    } else {
      text.insert(at, kInserts[pick(std::size(kInserts))]);
    }
  }
  return text;
}

TEST(StoryProperties, TheRecoveringLoadAgreesWithTheExactLoad) {
  std::size_t failing = 0;
  std::size_t several = 0;
  constexpr std::uint32_t kStories = 3000;
  for (std::uint32_t seed = 0; seed < kStories; ++seed) {
    StoryWriter writer(seed + 2'000'000);
    std::mt19937 random(seed);
    loader::MemoryFileSystem files;
    std::string text;
    const bool single = seed % 3 == 0;
    const bool with_aspects = seed % 2 == 0;
    if (with_aspects) {
      const std::string aspects = seed % 4 == 0 ? spoil(writer.aspect_file(), random)
                                                : writer.aspect_file();
      files.add_file("story.aspects", aspects,
                     loader::MemoryFileOptions{seed % 97 == 0, std::nullopt});
      text += "aspects:\n" + aspects;
    }
    static const char* const kPaths[] = {"story/door.pvd", "story/cellar/stairs.pvd",
                                         "story/cellar/deep/well.pvd", "story/hall.pvd"};
    const std::size_t file_count = single ? 1 : std::size(kPaths);
    for (std::size_t f = 0; f < file_count; ++f) {
      const std::string path = single ? "story.pvd" : kPaths[f];
      std::string file = writer.definition_file(single, 3);
      if (random() % 2 == 0) file = spoil(file, random);
      loader::MemoryFileOptions options;
      if (random() % 23 == 0) options.unopenable = true;
      if (random() % 19 == 0) options.fail_after = random() % (file.size() + 1);
      files.add_file(path, file, options);
      text += path + ":\n" + file;
    }
    if (!single && seed % 5 == 0) files.add_directory("story/locked", /*unlistable=*/true);
    bool failed = false;
    const std::string broken = compare_recovering(
        files, single ? "story.pvd" : "story",
        with_aspects ? std::optional<std::string_view>("story.aspects") : std::nullopt, failed)
                                   .value_or("");
    ASSERT_EQ(broken, "") << "seed " << seed << "\n" << text;
    failing += failed ? 1 : 0;
    several += loader::load_story_recovering(files, single ? "story.pvd" : "story", std::nullopt)
                           .errors.size() > 1
                   ? 1
                   : 0;
  }
  // Stories that all load, or that never have two errors, would show little.
  EXPECT_GT(failing, kStories / 4);
  EXPECT_GT(several, kStories / 10);
}

}  // namespace
}  // namespace plotweave::fuzz
