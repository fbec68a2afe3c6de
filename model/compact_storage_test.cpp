// Tests of how the model stores a story compactly: entries and event ids in
// 32 bits read back as 64-bit ids, the views over them, the relation lists
// built by finish() (an event without alternatives and aspects added late
// included), and the stop at ids that do not fit in 32 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/relations.h"
#include "model/story_model.h"
#include "model/testing/snapshot.h"

namespace plotweave::model {
namespace {

using testing_support::to_vector;

// Equals 2^32 - 1, the greatest id a 32-bit field can hold. Its type is the 64-bit ValueId, so
// kLargestStored + 1 below is 4294967296 and does not wrap to 0.
constexpr ValueId kLargestStored = 0xFFFFFFFFU;

Entry entry(AspectId aspect, ValueId from, ValueId to) {
  return Entry{.aspect = aspect, .from = from, .to = to};
}

TEST(CompactStorage, LargestValueIdsReadBackUnchanged) {
  StoryBuilder builder;
  const AspectId a = builder.add_aspect();
  EventHandle event = builder.add_event();
  // The two ids differ by one, so a mix-up of from and to would fail the comparison as surely as a
  // lost bit.
  ASSERT_TRUE(event.add_alternative(std::vector{entry(a, kLargestStored, kLargestStored - 1)}));
  const StoryModel model = std::move(builder).finish();
  const Alternative alternative = model.event(0).alternative(0);
  ASSERT_EQ(alternative.size(), 1U);
  EXPECT_EQ(alternative.front(), entry(a, kLargestStored, kLargestStored - 1));
  EXPECT_EQ(alternative.back(), alternative[0]);
  EXPECT_EQ(*alternative.begin(), alternative[0]);
}

TEST(CompactStorage, AlternativeViewIteratesInOrder) {
  StoryBuilder builder;
  for (int i = 0; i < 4; ++i) builder.add_aspect();
  EventHandle event = builder.add_event();
  // The aspects stand in descending order and skip 2: a view that sorted its entries would fail,
  // and find(2) has nothing to find.
  const std::vector<Entry> stored = {entry(3, 0, 1), entry(1, 2, 2), entry(0, 5, 0)};
  ASSERT_TRUE(event.add_alternative(stored));
  const StoryModel model = std::move(builder).finish();
  const Alternative alternative = model.event(0).alternative(0);
  EXPECT_EQ(std::vector<Entry>(alternative.begin(), alternative.end()), stored);
  EXPECT_EQ(alternative.end() - alternative.begin(), 3);
  EXPECT_EQ(alternative.size(), 3U);
  EXPECT_EQ(alternative.back(), entry(0, 5, 0));
  // One step back from the end is index 2, so it[-2] is index 0, the entry of aspect 3.
  auto it = alternative.end();
  --it;
  EXPECT_EQ(*it, entry(0, 5, 0));
  EXPECT_EQ(it[-2], entry(3, 0, 1));
  // find hands the entry back by value; an absent aspect gives nothing.
  EXPECT_EQ(alternative.find(1), entry(1, 2, 2));
  EXPECT_EQ(alternative.find(2), std::nullopt);
}

TEST(CompactStorage, RelationsOfTheFinishedModel) {
  StoryBuilder builder;
  const AspectId door = builder.add_aspect();
  // The only entry here whose from and to differ, so event 0 alone changes door. The handle is
  // used at once because it stops the program after the next add_event.
  ASSERT_TRUE(builder.add_event().add_alternative(std::vector{entry(door, 0, 1)}));
  // An event without alternatives, then a new aspect and an event of two
  // alternatives that both mention both aspects.
  builder.add_event();
  const AspectId light = builder.add_aspect();
  EventHandle third = builder.add_event();
  // Both alternatives keep from equal to to, so event 2 mentions door and light but changes
  // neither. They differ in both values of door, which makes them compatible, and event 2 must
  // still be listed only once per aspect.
  ASSERT_TRUE(third.add_alternative(std::vector{entry(door, 0, 0), entry(light, 1, 1)}));
  ASSERT_TRUE(third.add_alternative(std::vector{entry(door, 1, 1), entry(light, 0, 0)}));
  const AspectId unused = builder.add_aspect();
  const StoryModel model = std::move(builder).finish();
  EXPECT_EQ(to_vector(Relations(model).mentioned_by(door)), (std::vector<EventId>{0, 2}));
  EXPECT_EQ(to_vector(Relations(model).changed_by(door)), std::vector<EventId>{0});
  EXPECT_EQ(to_vector(Relations(model).mentioned_by(light)), std::vector<EventId>{2});
  EXPECT_TRUE(Relations(model).changed_by(light).empty());
  EXPECT_TRUE(Relations(model).mentioned_by(unused).empty());
  // Event 0 changes door, so all of mentioned_by(door) counts, the later event 2 included.
  EXPECT_EQ(Relations(model).affected(0), (std::vector<EventId>{0, 2}));
  // Without alternatives an event mentions no aspect, so not even its own id appears.
  EXPECT_EQ(Relations(model).affected(1), std::vector<EventId>{});
  // Event 2 changes nothing, so only ids up to 2 count: {0, 2} from door and {2} from light,
  // merged without the repeat.
  EXPECT_EQ(Relations(model).affected(2), (std::vector<EventId>{0, 2}));
  // Named so that the lists behind ids outlive the statement; the temporaries above last only to
  // the end of theirs.
  const Relations relations(model);
  const EventIdList ids = relations.mentioned_by(door);
  EXPECT_EQ(ids[1], 2U);
  EXPECT_EQ(ids.end() - ids.begin(), 2);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

TEST(CompactStorage, FinishingAnEmptyBuilderGivesTheEmptyModel) {
  const StoryModel model = StoryBuilder().finish();
  EXPECT_EQ(model.aspect_count(), 0U);
  EXPECT_EQ(model.event_count(), 0U);
  StoryBuilder aspects_only;
  aspects_only.add_aspect();
  const StoryModel one = std::move(aspects_only).finish();
  EXPECT_TRUE(Relations(one).mentioned_by(0).empty());
  EXPECT_TRUE(Relations(one).changed_by(0).empty());
}

TEST(CompactStorageDeathTest, ValueIdBeyond32BitsStops) {
  StoryBuilder builder;
  const AspectId a = builder.add_aspect();
  EventHandle event = builder.add_event();
  // The death test runs the statement in a child process, so builder and event stay as they were
  // here and serve again for the to value.
  EXPECT_DEATH((void)event.add_alternative(std::vector{entry(a, kLargestStored + 1, 0)}),
               "story too large: more than 4294967295 values of one aspect");
  EXPECT_DEATH((void)event.add_alternative(std::vector{entry(a, 0, kLargestStored + 1)}),
               "story too large: more than 4294967295 values of one aspect");
}

}  // namespace
}  // namespace plotweave::model
