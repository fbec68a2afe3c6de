// The events of one builder appended to another with their ids translated,
// in two steps (translated on any thread, then appended) or written into
// room reserved for them and adopted, held against the same events added to
// the builder directly.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/builder_merge.h"
#include "model/story_model.h"
#include "model/testing/snapshot.h"

namespace plotweave::model {
namespace {

using testing_support::snapshot;
using Way = std::vector<Entry>;
using Ways = std::vector<Way>;  // the alternatives of one event

void add_events(StoryBuilder& builder, const std::vector<Ways>& events) {
  for (const Ways& ways : events) {
    EventHandle event = builder.add_event();
    for (const Way& way : ways) {
      const auto added = event.add_alternative(way);
      ASSERT_TRUE(added.has_value()) << to_string(added.error()) << " " << way.size();
    }
  }
}

// A builder of its own: aspects 0 and 1, values 0 to 2 of each; in the
// story, aspect 0 is 2 and aspect 1 is 0, value v of aspect 0 is v + 1, of
// aspect 1 is 2 - v.
constexpr std::uint32_t kAspects[] = {2, 0};
constexpr std::uint32_t kStarts[] = {0, 3};
constexpr std::uint32_t kValues[] = {1, 2, 3, 2, 1, 0};

Entry in_story(Entry local) {
  const std::uint32_t start = kStarts[local.aspect];
  return Entry{kAspects[local.aspect], kValues[start + local.from], kValues[start + local.to]};
}

const std::vector<Ways> kLocalEvents = {
    {{{0, 0, 1}, {1, 2, 2}}, {{0, 1, 0}}},
    {{}},
    {{{1, 0, 1}}, {{1, 1, 0}}, {{1, 2, 2}, {0, 0, 0}}},
};
// Events the story holds before the append: none, or some.
const std::vector<std::vector<Ways>> kEarlier = {{}, {{{{2, 0, 3}}, {{2, 3, 0}}}, {{{0, 0, 0}}}}};

StoryBuilder story_with(const std::vector<Ways>& earlier) {
  StoryBuilder story;
  for (int a = 0; a < 3; ++a) (void)story.add_aspect();
  add_events(story, earlier);
  return story;
}

StoryBuilder local_builder() {
  StoryBuilder local;
  (void)local.add_aspect();
  (void)local.add_aspect();
  add_events(local, kLocalEvents);
  return local;
}

const IdTranslation kTranslation{kAspects, kStarts, kValues, 3};

TEST(StoryBuilderAppendTest, GivesTheModelOfTheEventsAddedDirectly) {
  for (const std::vector<Ways>& earlier : kEarlier) {
    SCOPED_TRACE(earlier.size());
    StoryBuilder direct = story_with(earlier);
    std::vector<Ways> translated = kLocalEvents;
    for (Ways& ways : translated) {
      for (Way& way : ways) {
        for (Entry& entry : way) entry = in_story(entry);
      }
    }
    add_events(direct, translated);
    const auto expected = snapshot(std::move(direct).finish());

    const StoryBuilder local = local_builder();
    StoryBuilder in_two_steps = story_with(earlier);
    TranslatedEvents events = translate_events(local_builder(), kTranslation);
    EXPECT_EQ(events.event_count(), kLocalEvents.size());
    append_events(in_two_steps, std::move(events));
    EXPECT_EQ(snapshot(std::move(in_two_steps).finish()), expected);

    StoryBuilder in_room = story_with(earlier);
    const Extent at = extent(in_room);
    const Extent end = at + extent(local);
    reserve(in_room, end);
    write_in_room(in_room, local, kTranslation, at);
    EXPECT_EQ(extent(in_room), at);
    adopt_room(in_room, end);
    EXPECT_EQ(snapshot(std::move(in_room).finish()), expected);
  }
}

TEST(StoryBuilderAppendTest, ChecksTheEventsAddedAfterIt) {
  // The newest event is the last appended one, which the next event's ways
  // are not compared with.
  StoryBuilder story = story_with({});
  append_events(story, translate_events(local_builder(), kTranslation));
  EventHandle event = story.add_event();
  ASSERT_TRUE(event.add_alternative(Way{{2, 1, 2}}).has_value());
  EXPECT_EQ(event.add_alternative(Way{{2, 1, 2}}).error(), ChangeError::ConflictingChanges);
  EXPECT_EQ(event.event(), kLocalEvents.size());
}

// Two builders' events written in the room in the other order, and adopted
// in order.
TEST(StoryBuilderAppendTest, AdoptsEventsWrittenInAnyOrder) {
  StoryBuilder direct = story_with({});
  StoryBuilder in_room = story_with({});
  const StoryBuilder local = local_builder();
  append_events(direct, translate_events(local_builder(), kTranslation));
  append_events(direct, translate_events(local_builder(), kTranslation));
  const Extent second = extent(local);
  const Extent end = second + extent(local);
  reserve(in_room, end);
  write_in_room(in_room, local, kTranslation, second);
  write_in_room(in_room, local, kTranslation, {});
  adopt_room(in_room, second);
  adopt_room(in_room, end);
  EXPECT_EQ(snapshot(std::move(in_room).finish()), snapshot(std::move(direct).finish()));
}

TEST(StoryBuilderAppendDeathTest, StopsOutsideTheRoom) {
  const StoryBuilder local = local_builder();
  StoryBuilder story = story_with({});
  reserve(story, extent(local));
  const Extent beyond = room(story);
  EXPECT_DEATH(write_in_room(story, local, kTranslation, beyond),
               "events written outside the room of the model");
  EXPECT_DEATH(adopt_room(story, beyond + extent(local)),
               "events adopted outside the room of the model");
}

TEST(StoryBuilderAppendDeathTest, StopsOnAnIdWithoutCounterpart) {
  constexpr std::uint32_t kNoDefault[] = {kNoValue, 2, 3, 2, 1, 0};
  const IdTranslation no_value{kAspects, kStarts, kNoDefault, 3};
  EXPECT_DEATH((void)translate_events(local_builder(), no_value),
               "an entry holds a value that has no counterpart");
  const IdTranslation too_few{kAspects, kStarts, kValues, 2};
  EXPECT_DEATH((void)translate_events(local_builder(), too_few),
               "aspect id that the model never handed out");
}

}  // namespace
}  // namespace plotweave::model
