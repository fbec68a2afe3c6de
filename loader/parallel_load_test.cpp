// The parallel load held against the one-threaded one: random story trees in
// memory, loaded on one thread and on several, must give the same story
// (every table, place and lookup) or the same error.
#include "loader/parallel_load.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "loader/file_image.h"
#include "loader/load_story.h"
#include "loader/memory_file_system.h"
#include "loader/test_support.h"
#include "support/threads.h"

namespace plotweave::loader {
namespace {

std::string place(const SourceLocation& location) {
  return std::string(location.file) + ":" + std::to_string(location.line);
}

// Everything a loaded story holds, one line per fact.
std::vector<std::string> describe_story(const Story& story) {
  std::vector<std::string> lines = testing::describe_events(story);
  for (std::string& line : testing::describe_aspects(story)) lines.push_back(std::move(line));
  for (model::EventId e = 0; e < story.model().event_count(); ++e) {
    lines.push_back("event " + std::to_string(e) + " at " + place(story.event_location(e)));
  }
  for (model::AspectId a = 0; a < story.aspect_count(); ++a) {
    const std::string name(story.aspect_name(a));
    lines.push_back("aspect " + name + " found as " +
                    std::to_string(story.find_aspect(name).value_or(99999)));
    for (model::ValueId v = 0; v < story.value_count(a); ++v) {
      const std::string value(story.value_name(a, v));
      lines.push_back("value " + value + " at " + place(story.value_location(a, v)) + " found as " +
                      std::to_string(story.find_value(a, value).value_or(99999)));
    }
  }
  lines.push_back("files " + std::to_string(story.file_count()));
  return lines;
}

std::vector<std::string> load(const FileSystem& files, std::size_t jobs, bool with_aspects) {
  const auto story =
      load_story(files, "story",
                 with_aspects ? std::optional<std::string_view>("aspects") : std::nullopt, jobs);
  if (!story) return {to_string(story.error())};
  return describe_story(*story);
}

// A random story tree: a few directories, files of random events over a
// small pool of names (some named only in the aspect file, some shared by
// many files, "" among the values), now and then a line in error, a file
// that cannot be opened or a directory that cannot be listed.
struct RandomTree {
  MemoryFileSystem files;
  bool with_aspects = false;

  explicit RandomTree(unsigned seed) {
    std::mt19937 random(seed);
    const auto chance = [&](unsigned percent) { return random() % 100 < percent; };
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::vector<std::string> aspects = {"door", "light", "key", "dog", "tide", "é"};
    const std::vector<std::string> values = {"", "open", "shut", "on", "off", "x", "ü"};
    with_aspects = chance(60);
    if (with_aspects) {
      files.add_file("aspects", aspects[pick(2)] + ": off\n" + aspects[2 + pick(2)] + ": on\n");
    }
    const std::vector<std::string> folders = {"story", "story/a", "story/a/b", "story/c"};
    const std::size_t file_count = 1 + pick(12);
    for (std::size_t f = 0; f < file_count; ++f) {
      const std::string folder = folders[pick(folders.size())];
      std::string text;
      bool header = false;
      std::vector<bool> used(aspects.size());  // by the event being written
      const auto unused_aspect = [&]() -> std::optional<std::size_t> {
        const std::size_t first = pick(aspects.size());
        for (std::size_t i = 0; i < aspects.size(); ++i) {
          const std::size_t a = (first + i) % aspects.size();
          if (!used[a]) {
            used[a] = true;
            return a;
          }
        }
        return std::nullopt;
      };
      // A condition whose listed values differ from each other.
      const auto condition = [&](std::size_t aspect) {
        const std::size_t from = pick(values.size());
        std::string piece = aspects[aspect] + ": " + values[from];
        std::size_t to = from;
        if (chance(40)) {
          to = pick(values.size());
          piece += " > " + values[to];
        }
        if (chance(20)) {
          std::size_t other = pick(values.size());
          while (other == from || other == to) other = (other + 1) % values.size();
          piece += "; " + values[other];
        }
        return piece;
      };
      const std::size_t lines = 1 + pick(9);
      for (std::size_t l = 0; l < lines; ++l) {
        std::optional<std::size_t> aspect = unused_aspect();
        if (!aspect || chance(75)) {
          text += chance(10) ? "\n# event\n" : "# event " + std::to_string(l) + "\n";
          header = true;
          used.assign(aspects.size(), false);
          aspect = unused_aspect();
        } else if (header && chance(20)) {
          text += "## inner\n";
          used.assign(aspects.size(), false);
        }
        std::string line = condition(*aspect);
        if (chance(30)) {
          if (const auto other = unused_aspect()) line += " & " + condition(*other);
        }
        if (chance(1)) line = "no colon here";
        text += line + "\n";
      }
      MemoryFileOptions options;
      options.unopenable = chance(2);
      files.add_file(folder + "/f" + std::to_string(f) + ".pvd", text, options);
    }
    if (chance(5)) files.add_directory(folders[pick(folders.size())] + "/locked", true);
  }
};

TEST(ParallelLoad, GivesTheStoryOrTheErrorOfTheOneThreadedLoad) {
  for (unsigned seed = 0; seed < 300; ++seed) {
    const RandomTree tree(seed);
    const std::vector<std::string> one_thread = load(tree.files, 1, tree.with_aspects);
    for (const std::size_t jobs : {2, 3, 8}) {
      ASSERT_EQ(load(tree.files, jobs, tree.with_aspects), one_thread)
          << "seed " << seed << ", " << jobs << " threads";
    }
  }
}

// Cases where the order of files decides, each with the one-threaded
// outcome written out: the aspect table, or the error.
TEST(ParallelLoad, KeepsWhatTheOrderOfFilesDecides) {
  struct Case {
    const char* name;
    // In listing order: a file's path and text, or a directory that cannot
    // be listed (a null text).
    std::vector<std::pair<std::string, const char*>> entries;
    std::vector<std::string> expected;
  };
  const std::string bad_line =
      "Parsing expression failed: Error parsing condition: Invalid condition format";
  const std::vector<Case> cases = {
      {"an aspect new in several files gets the empty default once",
       {{"story/1.pvd", "door: open"},
        {"story/2.pvd", "door: shut\nlight: on"},
        {"story/3.pvd", "light: \ndoor: "}},
       {"tide=out", "door=[],open,shut", "light=[],on"}},
      {"values of a declared aspect come from several files in order",
       {{"story/1.pvd", "tide: high"},
        {"story/2.pvd", "tide: low > high"},
        {"story/3.pvd", "tide: ; ebb"},
        {"story/4.pvd", "tide: ebb; high; out"}},
       {"tide=out,high,low,[],ebb"}},
      {"a later file's error loses to an earlier one's",
       {{"story/1.pvd", "door: open"},
        {"story/2.pvd", "# a\nbroken"},
        {"story/3.pvd", "also broken"}},
       {"Error parsing \"story/2.pvd\": Parsing error: Line 2: " + bad_line}},
      {"a file's error before a directory that cannot be listed wins",
       {{"story/1.pvd", "broken"}, {"story/a", nullptr}, {"story/2.pvd", "door: open"}},
       {"Error parsing \"story/1.pvd\": Parsing error: Line 1: " + bad_line}},
      {"a directory that cannot be listed before a file's error wins",
       {{"story/1.pvd", "door: open"}, {"story/a", nullptr}, {"story/z/2.pvd", "broken"}},
       {"Error parsing \"story/a\": Failed to read directory"}},
  };
  for (const Case& c : cases) {
    MemoryFileSystem files;
    files.add_file("aspects", "tide: out\n");
    for (const auto& [path, text] : c.entries) {
      if (text == nullptr) {
        files.add_directory(path, true);
      } else {
        files.add_file(path, text);
      }
    }
    for (const std::size_t jobs : {1, 2, 3}) {
      const auto story = load_story(files, "story", "aspects", jobs);
      EXPECT_EQ(story ? testing::describe_aspects(*story)
                      : std::vector<std::string>{to_string(story.error())},
                c.expected)
          << c.name << ", " << jobs << " threads";
    }
  }
}

// The steps of the merge of four images, one file each, in orders the
// pipeline may take: N merges an image's names and places its events, T
// translates them or writes them into the story's room, A appends them.
// Whatever the order, and whichever images found room, the story is the
// one-threaded load's.
TEST(ParallelLoad, MergesImagesWhereverTheirEventsWereWritten) {
  struct Case {
    const char* steps;
    const char* in_room;  // by image: whether it was placed in the room
  };
  const std::vector<Case> cases = {
      {"N0 T0 A0 N1 T1 A1 N2 T2 A2 N3 T3 A3", "-+++"},
      {"N0 N1 N2 N3 T0 T1 T2 T3 A0 A1 A2 A3", "----"},
      {"N0 N1 T1 T0 A0 N2 N3 T3 T2 A1 A2 A3", "--++"},
      {"N0 T0 A0 N1 N2 T2 N3 T3 T1 A1 A2 A3", "-+++"},
  };
  MemoryFileSystem files;
  files.add_file("story/1.pvd", "door: open > shut; ajar\nlight: on\n# b\ndoor: shut > open\n");
  files.add_file("story/a/2.pvd", "# c\nlight: off > on\n\nlight: on > off\n# d\ntide: ; high\n");
  files.add_file("story/a/3.pvd", "door: ajar & light: off\n# e\n# f\ndoor: open; shut > ajar\n");
  files.add_file("story/4.pvd", "tide: high > low | tide: low > high\n");
  const std::vector<std::string> one_thread = load(files, 1, false);
  for (const Case& c : cases) {
    StoryDraft story;
    std::vector<TreeFile> listed;
    ASSERT_TRUE(list_definition_files(files, story, "story", listed));
    ASSERT_EQ(listed.size(), 4U);
    std::vector<FileImage> images;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      images.push_back(read_file_image(files, std::span<const TreeFile>(listed).subspan(i, 1)));
    }
    EventRoom room(story, images.size());
    std::vector<std::optional<ImageIds>> ids(images.size());
    std::vector<EventRoom::Placement> placements(images.size());
    std::vector<ImageEvents> events(images.size());
    std::string in_room(images.size(), '?');
    for (std::string_view steps = c.steps; !steps.empty();) {
      const std::size_t i = static_cast<std::size_t>(steps[1] - '0');
      if (steps[0] == 'N') {
        auto merged = merge_image_names(story, images[i]);
        ASSERT_TRUE(merged);
        ids[i] = std::move(*merged);
        placements[i] = room.place(images[i]);
        in_room[i] = placements[i].in_room ? '+' : '-';
      } else if (steps[0] == 'T') {
        events[i] = placements[i].in_room
                        ? write_image_events(story, images[i], *ids[i], placements[i].at)
                        : translate_image_events(images[i], *ids[i]);
      } else {
        if (!events[i].written_end) room.make_room(story, placements[i]);
        append_image_events(story, images[i], *ids[i], events[i]);
      }
      steps.remove_prefix(std::min<std::size_t>(3, steps.size()));
    }
    EXPECT_EQ(in_room, c.in_room) << c.steps;
    EXPECT_EQ(describe_story(std::move(story).finish()), one_thread) << c.steps;
  }
}

TEST(ParallelLoad, TheLastImageReservesRoomForItselfAlone) {
  MemoryFileSystem files;
  files.add_file("story/1.pvd", "# a\ndoor: open > shut\n# b\ndoor: shut > open & light: on\n");
  // Of a known number of images, the last one that does not fit takes room
  // for itself, not for images to come; of an unknown number, room to grow.
  for (const std::size_t images : {std::size_t{1}, std::size_t{0}}) {
    StoryDraft story;
    std::vector<TreeFile> listed;
    ASSERT_TRUE(list_definition_files(files, story, "story", listed));
    FileImage image = read_file_image(files, listed);
    EventRoom room(story, images);
    auto ids = merge_image_names(story, image);
    ASSERT_TRUE(ids);
    const EventRoom::Placement placement = room.place(image);
    ASSERT_FALSE(placement.in_room);
    ImageEvents events = translate_image_events(image, *ids);
    room.make_room(story, placement);
    const model::Extent held = model::room(story.model);
    EXPECT_TRUE(placement.end.within(held));
    if (images == 1) {
      EXPECT_EQ(held.entries, placement.end.entries);
      EXPECT_EQ(held.events, placement.end.events);
    } else {
      EXPECT_GE(held.entries, 2 * placement.end.entries);
    }
    append_image_events(story, image, *ids, events);
  }
}

// More threads than processors asked for: the same story, and not a word
// from the threading library on standard error.
TEST(ParallelLoad, MoreThreadsThanProcessorsSayNothing) {
  MemoryFileSystem files;
  for (int f = 0; f < 64; ++f) {
    files.add_file("story/f" + std::to_string(f) + ".pvd",
                   "# e\ndoor: a > b & lamp " + std::to_string(f % 5) + ": on\n");
  }
  const std::size_t many = 4 * support::processors_available() + 3;
  ::testing::internal::CaptureStderr();
  const auto story = load_story(files, "story", std::nullopt, many);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(story.has_value());
  EXPECT_EQ(testing::describe_events(*story),
            testing::describe_events(*load_story(files, "story", std::nullopt, 1)));
  EXPECT_LE(load_jobs("100000"), support::processors_available());
}

// Under a limit on the address space, every thread's stack and heap would
// take from what one thread may need (a tree that loads on one thread ran out
// of memory, or ended inside the threading library, on fifteen).
[[noreturn]] void exit_with_jobs_under_a_limit() {
  ::setenv("PLOTWEAVE_JOBS", "8", 1);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = std::size_t{8} << 30U;
  if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(99);
  std::_Exit(support::address_space_limited() && load_jobs() == 1 ? 0 : 1);
}

TEST(ParallelLoadDeathTest, KeepsToOneThreadUnderALimitOnTheAddressSpace) {
  EXPECT_EXIT(exit_with_jobs_under_a_limit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace plotweave::loader
