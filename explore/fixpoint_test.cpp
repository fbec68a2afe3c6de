// The relaxed fixpoint on chains laid out in both orders: the sweeps alone
// settle a chain that runs with the story's order; one that runs against it
// is finished by the work list, with the same result.
#include "explore/fixpoint.h"

#include <gtest/gtest.h>

#include <vector>

namespace plotweave::explore {
namespace {

// One aspect `step` of `length + 2` values; alternative i takes it from
// value i to i + 1, placed at position i (forward) or length - 1 - i
// (backward). Then one alternative requiring the last value, which nothing
// brings about.
CompactStory chain(std::uint32_t length, bool backward) {
  CompactStory story;
  story.value_counts = {length + 2};
  for (std::uint32_t k = 0; k < length; ++k) {
    const std::uint32_t i = backward ? length - 1 - k : k;
    story.add_event();
    story.add_entry({0, i, i + 1});
    story.end_alternative();
  }
  story.add_event();
  story.add_entry({0, length + 1, 0});
  story.end_alternative();
  return story;
}

TEST(Fixpoint, ChainsInEitherOrderReachTheSameEnd) {
  for (const std::uint32_t length : {1U, 2U, 3U, 4U, 9U, 200U}) {
    for (const bool backward : {false, true}) {
      SCOPED_TRACE(testing::Message() << length << (backward ? " backward" : " forward"));
      const Fixpoint fixpoint = compute_fixpoint(chain(length, backward));
      for (std::uint32_t v = 0; v <= length; ++v) EXPECT_TRUE(fixpoint.holds_possibly(0, v)) << v;
      EXPECT_FALSE(fixpoint.holds_possibly(0, length + 1));
      for (std::uint32_t alt = 0; alt < length; ++alt) EXPECT_TRUE(fixpoint.alive[alt]) << alt;
      EXPECT_FALSE(fixpoint.alive[length]);
    }
  }
}

TEST(Fixpoint, AnAlternativeWaitsForEveryConditionItRequires) {
  // Two aspects; the opener needs both `a: on` and `b: on`, each brought
  // about by an alternative after it, `b: on` only behind `a: on`.
  CompactStory story;
  story.value_counts = {2, 2, 2};
  story.add_event();
  story.add_entry({0, 1, 1});
  story.add_entry({1, 1, 1});
  story.add_entry({2, 0, 1});
  story.end_alternative();
  story.add_event();
  story.add_entry({1, 0, 1});
  story.add_entry({0, 1, 1});
  story.end_alternative();
  story.add_event();
  story.add_entry({0, 0, 1});
  story.end_alternative();
  const Fixpoint fixpoint = compute_fixpoint(story);
  EXPECT_EQ(fixpoint.alive, (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(fixpoint.holds_possibly(2, 1));
}

}  // namespace
}  // namespace plotweave::explore
