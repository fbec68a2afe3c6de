// One finished model and its relations read from many threads at once: every
// thread sees what a single reader sees. Run under ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "model/relations.h"
#include "model/story_model.h"
#include "model/testing/snapshot.h"

namespace plotweave::model {
namespace {

TEST(SharedModel, ManyThreadsReadOneFinishedModelAlike) {
  std::mt19937_64 random(5);
  StoryBuilder builder;
  constexpr std::uint64_t kAspects = 30;
  for (std::uint64_t a = 0; a < kAspects; ++a) builder.add_aspect();
  for (int e = 0; e < 400; ++e) {
    EventHandle handle = builder.add_event();
    for (int i = 0; i < 3; ++i) {
      std::vector<Entry> entries;
      for (std::uint64_t a = random() % kAspects; entries.size() < 3; a = (a + 7) % kAspects) {
        const std::uint64_t from = random() % 3;
        entries.push_back(Entry{.aspect = a, .from = from, .to = random() % 2 == 0 ? from : 2});
      }
      (void)handle.add_alternative(entries);  // refused ones are simply not there
    }
  }
  const StoryModel model = std::move(builder).finish();
  const testing_support::Snapshot expected = testing_support::snapshot(model);
  const Relations relations(model);

  constexpr int kThreads = 8;
  std::vector<testing_support::Snapshot> seen(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back(
        [&model, &relations, &seen, t] { seen[t] = testing_support::snapshot(model, relations); });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], expected) << "thread " << t;
}

}  // namespace
}  // namespace plotweave::model
