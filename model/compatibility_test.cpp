// The compatibility check of long events held to the plain pairwise
// reference: random events of up to several hundred alternatives, so that
// aspects and value groups cross from lists to bit sets, with every decision
// and the finished model compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/story_model.h"
#include "model/testing/reference_model.h"
#include "model/testing/snapshot.h"

namespace plotweave::model {
namespace {

using testing_support::ReferenceModel;

struct Shape {
  int candidates;     // alternatives offered to the event
  int choices;        // aspects of two values that most candidates name
  int paddings;       // aspects every candidate tests with the same value
  int extras;         // aspects named now and then, with many values
  int extra_values;   // values of each extra aspect
  double extra_rate;  // chance that a candidate names a given extra aspect
  bool changes;       // whether choice entries change their aspect
};

struct Tally {
  int accepted = 0;
  int repeated = 0;
  int conflicting = 0;
};

// One event of the given shape, after a first event that mentions some of
// the same aspects, so that the index starts over for the second.
void run_event(std::uint64_t seed, const Shape& shape, Tally& tally) {
  std::mt19937_64 random(seed);
  const auto below = [&random](std::uint64_t bound) {
    return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(random);
  };
  const auto chance = [&random](double p) {
    return std::uniform_real_distribution<double>(0, 1)(random) < p;
  };
  StoryBuilder builder;
  ReferenceModel reference;
  const int aspects = shape.choices + shape.paddings + shape.extras;
  for (int a = 0; a < aspects; ++a) ASSERT_EQ(builder.add_aspect(), reference.add_aspect());

  for (int event = 0; event < 2; ++event) {
    EventHandle handle = builder.add_event();
    ASSERT_EQ(handle.event(), reference.add_event());
    const int candidates = event == 0 ? shape.candidates / 4 : shape.candidates;
    for (int c = 0; c < candidates; ++c) {
      std::vector<Entry> entries;
      const auto entry = [](std::uint64_t aspect, std::uint64_t from, std::uint64_t to) {
        return Entry{.aspect = aspect, .from = from, .to = to};
      };
      // The order of the entries is shuffled below: where the distinguishing
      // ones stand must not matter.
      for (int k = 0; k < shape.paddings; ++k) entries.push_back(entry(k, 0, 0));
      for (int k = 0; k < shape.choices; ++k) {
        if (chance(0.05)) continue;  // now and then a choice is left out
        const std::uint64_t from = below(2);
        const std::uint64_t to = shape.changes ? below(2) : from;
        entries.push_back(entry(shape.paddings + k, from, to));
      }
      for (int k = 0; k < shape.extras; ++k) {
        if (!chance(shape.extra_rate)) continue;
        const std::uint64_t from = below(shape.extra_values);
        entries.push_back(entry(shape.paddings + shape.choices + k, from,
                                chance(0.5) ? from : below(shape.extra_values)));
      }
      if (!entries.empty() && chance(0.02)) entries.push_back(entries[below(entries.size())]);
      std::shuffle(entries.begin(), entries.end(), random);

      const auto result = handle.add_alternative(entries);
      const auto expected = reference.add_alternative(handle.event(), entries);
      ASSERT_EQ(result.has_value(), !expected.has_value()) << "candidate " << c;
      if (expected) {
        ASSERT_EQ(result.error(), *expected) << "candidate " << c;
        ++(*expected == ChangeError::MultipleChangesForAspect ? tally.repeated : tally.conflicting);
      } else {
        ++tally.accepted;
      }
    }
  }
  EXPECT_EQ(testing_support::snapshot(std::move(builder).finish()), reference.snapshot());
}

TEST(CompatibilityTest, LongRandomEventsAgreeWithThePairwiseReference) {
  const std::vector<Shape> shapes = {
      // Many alternatives over binary choices: aspects and groups dense.
      {400, 9, 3, 0, 1, 0.0, false},
      {400, 8, 2, 0, 1, 0.0, true},
      // Choices with rare extras of many values: dense aspects whose value
      // groups stay lists, and aspects that stay lists.
      {350, 9, 1, 6, 40, 0.3, false},
      {350, 7, 0, 10, 300, 0.6, true},
      // One aspect of many values decides alone: a dense aspect whose value
      // groups are lists of one or two.
      {300, 0, 2, 1, 250, 1.0, false},
      {300, 0, 0, 2, 400, 1.0, true},
      // Few alternatives, so that nearly everything stays a list.
      {60, 4, 2, 5, 3, 0.5, true},
      // Few choices: most candidates are refused.
      {300, 3, 1, 2, 2, 0.5, true},
  };
  Tally tally;
  std::uint64_t seed = 1;
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 2; ++round, ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      run_event(seed, shape, tally);
      if (HasFatalFailure()) return;
    }
  }
  // Every outcome must come up often, or the comparison proves little.
  EXPECT_GT(tally.accepted, 2000);
  EXPECT_GT(tally.conflicting, 500);
  EXPECT_GT(tally.repeated, 20);
}

// An event past 64, 128 and 4096 alternatives, in which the only clash is a
// repeat of an early alternative at the very end: the bit sets widen as the
// event grows and the clash is still found.
TEST(CompatibilityTest, ClashWithAnEarlyAlternativeAfterThousandsIsFound) {
  StoryBuilder builder;
  constexpr int kBits = 13;  // 8192 alternatives
  for (int k = 0; k < kBits + 1; ++k) builder.add_aspect();
  EventHandle handle = builder.add_event();
  const auto alternative = [](std::uint64_t number) {
    std::vector<Entry> entries = {Entry{.aspect = kBits, .from = 0, .to = 0}};
    for (std::uint64_t k = 0; k < kBits; ++k) {
      const std::uint64_t bit = (number >> k) & 1U;
      entries.push_back(Entry{.aspect = k, .from = bit, .to = bit});
    }
    return entries;
  };
  for (std::uint64_t number = 0; number < (std::uint64_t{1} << kBits); ++number) {
    ASSERT_TRUE(handle.add_alternative(alternative(number))) << number;
  }
  for (const std::uint64_t number : {std::uint64_t{0}, std::uint64_t{77}, std::uint64_t{8191}}) {
    const auto again = handle.add_alternative(alternative(number));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), ChangeError::ConflictingChanges);
  }
  const StoryModel model = std::move(builder).finish();
  EXPECT_EQ(model.event(0).alternative_count(), std::size_t{1} << kBits);
}

// Many alternatives agree on door and differ on light; one differs on door
// alone. A candidate that matches that one on light is told apart from it by
// door only, and from all the others by light: it is compatible.
TEST(CompatibilityTest, ADifferenceInOneAlternativeOfManyCounts) {
  StoryBuilder builder;
  const AspectId door = builder.add_aspect();
  const AspectId light = builder.add_aspect();
  EventHandle handle = builder.add_event();
  const auto alternative = [&](std::uint64_t door_value, std::uint64_t light_value) {
    return std::vector<Entry>{Entry{.aspect = light, .from = light_value, .to = light_value},
                              Entry{.aspect = door, .from = door_value, .to = door_value}};
  };
  for (std::uint64_t i = 0; i < 200; ++i) ASSERT_TRUE(handle.add_alternative(alternative(0, i)));
  ASSERT_TRUE(handle.add_alternative(alternative(1, 500)));
  EXPECT_TRUE(handle.add_alternative(alternative(0, 500)));
  const auto clash = handle.add_alternative(alternative(1, 500));
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), ChangeError::ConflictingChanges);
}

}  // namespace
}  // namespace plotweave::model
