// One loaded story read from many threads at once: every thread sees exactly
// what a single reader sees, names, alternatives, relations and lookups by
// name alike. Run under ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "loader/load_story.h"
#include "loader/memory_file_system.h"
#include "loader/test_support.h"
#include "model/relations.h"

namespace plotweave::loader {
namespace {

// Everything a reader can ask of `story`, as text.
std::vector<std::string> read_everything(const Story& story, const model::Relations& relations) {
  // The order is fixed: events, aspects, one line per aspect id, one line per event id. Two
  // results can therefore be compared element by element.
  std::vector<std::string> lines = testing::describe_events(story);
  for (const std::string& line : testing::describe_aspects(story)) lines.push_back(line);
  const model::StoryModel& model = story.model();
  for (model::AspectId a = 0; a < model.aspect_count(); ++a) {
    std::string line = "aspect " + std::to_string(a) + " mentioned by";
    for (const model::EventId e : relations.mentioned_by(a)) line += " " + std::to_string(e);
    line += ", changed by";
    for (const model::EventId e : relations.changed_by(a)) line += " " + std::to_string(e);
    // Looks the id's own name up again. A failed lookup prints 99999 instead of throwing, so it
    // shows up as a differing line.
    line += ", found as " + std::to_string(story.find_aspect(story.aspect_name(a)).value_or(99999));
    // Value ids start at 0 for each aspect, so the lookup takes the aspect too.
    for (model::ValueId v = 0; v < story.value_count(a); ++v) {
      line += " " + std::to_string(story.find_value(a, story.value_name(a, v)).value_or(99999));
    }
    line += " at line " + std::to_string(story.aspect_location(a).line);
    lines.push_back(line);
  }
  for (model::EventId e = 0; e < model.event_count(); ++e) {
    std::string line = "event " + std::to_string(e) + " affects";
    for (const model::EventId other : relations.affected(e)) line += " " + std::to_string(other);
    // Event 0 exists whenever this loop body runs.
    line += relations.affects(e, 0) ? ", 0 too" : "";
    line += " at line " + std::to_string(story.event_location(e).line);
    lines.push_back(line);
  }
  return lines;
}

TEST(SharedStory, ManyThreadsReadOneConstStoryAlike) {
  MemoryFileSystem files;
  files.add_file("aspects", "door: shut\nlamp: off\n");
  for (int f = 0; f < 4; ++f) {
    std::string text;
    for (int e = 0; e < 60; ++e) {
      // Room numbers run from 0 to 16 and recur across the files: f = 2, e = 7 gives 127 % 17 = 8.
      const std::string n = std::to_string((f * 60 + e) % 17);
      text += "# event " + std::to_string(e) + "\n";
      text += "door: shut > open & room " + n + ": in\n";
      text +=
          "\nlamp: off > on & room " + n + ": out > gone & tide: t" + std::to_string(e % 5) + "\n";
    }
    files.add_file("story/part " + std::to_string(f) + ".pvd", text);
  }
  const auto loaded = load_story(files, "story", "aspects");
  // Must stop the test here, since dereferencing a failed result below is undefined.
  ASSERT_TRUE(loaded.has_value()) << to_string(loaded.error());
  const Story& story = *loaded;
  const model::Relations relations(story.model());
  const std::vector<std::string> expected = read_everything(story, relations);
  // Guards against comparing near-empty results. As a fatal check it has to come before the
  // threads start: returning with unjoined threads would terminate the program.
  ASSERT_GT(expected.size(), 500U);

  constexpr int kThreads = 8;
  // Sized up front, so each thread assigns only its own element and the outer vector never changes
  // under them.
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it.
    threads.emplace_back([&story, &relations, &seen, t] {
      for (int round = 0; round < 3; ++round) seen[t] = read_everything(story, relations);
    });
  }
  // Joining makes the writes to `seen` visible here before they are compared.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], expected) << "thread " << t;
}

}  // namespace
}  // namespace plotweave::loader
