// Random models checked against the plain reference model: every decision of
// the builder, and everything the finished model shows, after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/relations.h"
#include "model/story_model.h"
#include "model/testing/reference_model.h"
#include "model/testing/snapshot.h"

namespace plotweave::model {
namespace {

using testing_support::ReferenceModel;

// Reports whether the model shows exactly what the reference holds,
// membership queries included.
void expect_same(const StoryModel& model, const ReferenceModel& reference) {
  const testing_support::Snapshot expected = reference.snapshot();
  ASSERT_EQ(testing_support::snapshot(model), expected);
  const Relations relations(model);
  for (EventId id = 0; id < model.event_count(); ++id) {
    const auto& members = expected.affected[id];
    for (EventId other = 0; other <= model.event_count(); ++other) {
      const bool member = std::find(members.begin(), members.end(), other) != members.end();
      ASSERT_EQ(relations.affects(id, other), member) << "event " << id << ", other " << other;
    }
  }
}

struct Tally {
  int accepted = 0;
  int repeated = 0;
  int conflicting = 0;
};

// One random model: aspects and events interleaved, alternatives of random
// changes over few values so that every decision comes up often.
void run_random_model(std::uint64_t seed, Tally& tally) {
  std::mt19937_64 random(seed);
  auto below = [&random](std::uint64_t bound) {
    return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(random);
  };
  StoryBuilder model;
  ReferenceModel reference;
  std::optional<EventHandle> handle;
  const std::uint64_t value_count = 2 + below(3);

  const int initial_aspects = 1 + static_cast<int>(below(5));
  for (int i = 0; i < initial_aspects; ++i) {
    ASSERT_EQ(model.add_aspect(), reference.add_aspect());
  }
  const int steps = 10 + static_cast<int>(below(60));
  for (int step = 0; step < steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const std::uint64_t choice = below(10);
    if (choice == 0) {
      ASSERT_EQ(model.add_aspect(), reference.add_aspect());
    } else if (choice <= 3 || !handle) {
      handle.emplace(model.add_event());
      ASSERT_EQ(handle->event(), reference.add_event());
    } else {
      std::vector<Entry> changes(below(10) == 0 ? 0 : 1 + below(4));
      for (Entry& change : changes) {
        change.aspect = below(model.aspect_count());
        change.from = below(value_count);
        change.to = below(2) == 0 ? change.from : below(value_count);
      }
      const auto result = handle->add_alternative(changes);
      const auto expected = reference.add_alternative(handle->event(), changes);
      ASSERT_EQ(result.has_value(), !expected.has_value());
      if (expected) {
        ASSERT_EQ(result.error(), *expected);
        ++(*expected == ChangeError::MultipleChangesForAspect ? tally.repeated : tally.conflicting);
      } else {
        ++tally.accepted;
      }
    }
    // A copy of the builder finished now shows what the model would.
    expect_same(StoryBuilder(model).finish(), reference);
    if (::testing::Test::HasFatalFailure()) {
      return;
    }
  }
}

TEST(ReferenceTest, RandomModelsAgreeWithTheLiteralAlgorithms) {
  Tally tally;
  for (std::uint64_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    run_random_model(seed, tally);
    if (HasFatalFailure()) {
      return;
    }
  }
  // The generator must actually reach every outcome, or the test proves little.
  EXPECT_GT(tally.accepted, 1000);
  EXPECT_GT(tally.repeated, 100);
  EXPECT_GT(tally.conflicting, 1000);
}

}  // namespace
}  // namespace plotweave::model
