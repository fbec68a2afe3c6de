// Tests of how the model stores a story compactly: entries and event ids in
// 32 bits read back as 64-bit ids, the views over them, the relation lists
// built when first read (also after more alternatives arrive), and the stop
// at ids that do not fit in 32 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "model/model_test_support.h"
#include "model/story_model.h"

namespace plotweave::model {
namespace {

using testing_support::to_vector;

constexpr ValueId kLargestStored = 0xFFFFFFFFU;

TEST(CompactStorage, LargestValueIdsReadBackUnchanged) {
  StoryModel model;
  const AspectId a = model.add_aspect();
  EventHandle event = model.add_event();
  ASSERT_TRUE(event.add_alternative(std::vector{Change{kLargestStored, kLargestStored - 1, a}}));
  const Alternative alternative = model.event(0).alternative(0);
  ASSERT_EQ(alternative.size(), 1U);
  EXPECT_EQ(alternative.front(), (Entry{a, kLargestStored, kLargestStored - 1}));
  EXPECT_EQ(alternative.back(), alternative[0]);
  EXPECT_EQ(*alternative.begin(), alternative[0]);
}

TEST(CompactStorage, AlternativeViewIteratesInOrder) {
  StoryModel model;
  for (int i = 0; i < 4; ++i) model.add_aspect();
  EventHandle event = model.add_event();
  const std::vector<Change> changes = {Change{0, 1, 3}, Change{2, 2, 1}, Change{5, 0, 0}};
  ASSERT_TRUE(event.add_alternative(changes));
  const Alternative alternative = model.event(0).alternative(0);
  const std::vector<Entry> entries(alternative.begin(), alternative.end());
  EXPECT_EQ(entries, (std::vector<Entry>{{3, 0, 1}, {1, 2, 2}, {0, 5, 0}}));
  EXPECT_EQ(alternative.end() - alternative.begin(), 3);
  EXPECT_EQ(alternative.entries().size(), 3U);
  EXPECT_EQ(alternative.entries().back(), (Entry{0, 5, 0}));
  auto it = alternative.end();
  --it;
  EXPECT_EQ(*it, (Entry{0, 5, 0}));
  EXPECT_EQ(it[-2], (Entry{3, 0, 1}));
  // find copies the entry into the view; an absent aspect is null.
  const Entry* found = alternative.find(1);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, (Entry{1, 2, 2}));
  EXPECT_EQ(alternative.find(2), nullptr);
}

TEST(CompactStorage, RelationsReadBetweenAndAfterAdditions) {
  StoryModel model;
  const AspectId door = model.add_aspect();
  ASSERT_TRUE(model.add_event().add_alternative(std::vector{Change{0, 1, door}}));
  EXPECT_EQ(to_vector(model.aspect(door).mentioned_by()), std::vector<EventId>{0});
  EXPECT_EQ(to_vector(model.aspect(door).changed_by()), std::vector<EventId>{0});
  // An event without alternatives, then more alternatives and a new aspect
  // after the relations were read once.
  model.add_event();
  const AspectId light = model.add_aspect();
  EventHandle third = model.add_event();
  ASSERT_TRUE(third.add_alternative(std::vector{Change{0, 0, door}, Change{1, 1, light}}));
  ASSERT_TRUE(third.add_alternative(std::vector{Change{1, 1, door}, Change{0, 0, light}}));
  EXPECT_EQ(to_vector(model.aspect(door).mentioned_by()), (std::vector<EventId>{0, 2}));
  EXPECT_EQ(to_vector(model.aspect(door).changed_by()), std::vector<EventId>{0});
  EXPECT_EQ(to_vector(model.aspect(light).mentioned_by()), std::vector<EventId>{2});
  EXPECT_TRUE(model.aspect(light).changed_by().empty());
  EXPECT_EQ(model.event(0).affected(), (std::vector<EventId>{0, 2}));
  EXPECT_EQ(model.event(1).affected(), std::vector<EventId>{});
  EXPECT_EQ(model.event(2).affected(), (std::vector<EventId>{0, 2}));
  const EventIdList ids = model.aspect(door).mentioned_by();
  EXPECT_EQ(ids[1], 2U);
  EXPECT_EQ(ids.end() - ids.begin(), 2);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

TEST(CompactStorage, CopyKeepsRelationsOfBoth) {
  StoryModel model;
  const AspectId door = model.add_aspect();
  ASSERT_TRUE(model.add_event().add_alternative(std::vector{Change{0, 1, door}}));
  const StoryModel copy = model;
  ASSERT_TRUE(model.add_event().add_alternative(std::vector{Change{1, 1, door}}));
  EXPECT_EQ(to_vector(copy.aspect(door).mentioned_by()), std::vector<EventId>{0});
  EXPECT_EQ(to_vector(model.aspect(door).mentioned_by()), (std::vector<EventId>{0, 1}));
}

TEST(CompactStorageDeathTest, ValueIdBeyond32BitsStops) {
  StoryModel model;
  const AspectId a = model.add_aspect();
  EventHandle event = model.add_event();
  EXPECT_DEATH((void)event.add_alternative(std::vector{Change{kLargestStored + 1, 0, a}}),
               "story too large: more than 4294967295 values of one aspect");
  EXPECT_DEATH((void)event.add_alternative(std::vector{Change{0, kLargestStored + 1, a}}),
               "story too large: more than 4294967295 values of one aspect");
}

}  // namespace
}  // namespace plotweave::model
