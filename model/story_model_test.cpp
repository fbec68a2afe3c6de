// Tests of the story model: ids, stored alternatives, the compatibility rule,
// the relations of the finished model on the worked examples, and refusals
// that change nothing.
#include "model/story_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/relations.h"
#include "model/testing/snapshot.h"

namespace plotweave::model {
namespace {

using testing_support::snapshot;
using testing_support::to_vector;

// door (open, closed, ajar) is aspect 0 and light (on, off) aspect 1 in every
// model built here.
constexpr AspectId kDoor = 0;
// Holds only because door_and_light() adds door before light; an aspect that a test adds
// afterwards gets id 2.
constexpr AspectId kLight = 1;
constexpr ValueId kOpen = 0;
constexpr ValueId kClosed = 1;
constexpr ValueId kAjar = 2;
// Value numbers belong to their aspect: kOn equals kOpen (0) and kOff equals kClosed (1), so only
// the aspect of an entry tells door from light.
constexpr ValueId kOn = 0;
constexpr ValueId kOff = 1;

Entry door(ValueId from, ValueId to) { return Entry{.aspect = kDoor, .from = from, .to = to}; }
// With from equal to to, the entry is a pure test: it mentions the aspect and takes part in the
// compatibility rule, but does not count as a change.
Entry door(ValueId value) { return door(value, value); }
Entry light(ValueId from, ValueId to) { return Entry{.aspect = kLight, .from = from, .to = to}; }
Entry light(ValueId value) { return light(value, value); }

// Uses EXPECT_EQ because ASSERT_EQ needs a function returning void; a wrong id is therefore
// recorded as a failure while the builder is still returned.
StoryBuilder door_and_light() {
  StoryBuilder model;
  EXPECT_EQ(model.add_aspect(), kDoor);
  EXPECT_EQ(model.add_aspect(), kLight);
  return model;
}

// What the builder holds so far, finished (the builder itself goes on).
StoryModel finished(const StoryBuilder& builder) { return StoryBuilder(builder).finish(); }

// The texts are compared in full, so rewording a message means changing it here as well.
TEST(ChangeErrorTest, PrintedForms) {
  EXPECT_EQ(to_string(ChangeError::MultipleChangesForAspect),
            "Only one change per aspect is allowed for each event");
  EXPECT_EQ(to_string(ChangeError::ConflictingChanges),
            "Conflicting changes might cause ambiguous behavior");
}

TEST(StoryModelTest, EmptyModelHasNothing) {
  const StoryModel model;
  EXPECT_EQ(model.aspect_count(), 0U);
  EXPECT_EQ(model.event_count(), 0U);
}

// Aspects and events are added in turn on purpose: with one counter for both kinds, the first
// event would get 1 instead of 0.
TEST(StoryModelTest, IdsAreHandedOutFromZeroPerKind) {
  StoryBuilder builder;
  EXPECT_EQ(builder.add_aspect(), 0U);
  EXPECT_EQ(builder.add_event().event(), 0U);
  EXPECT_EQ(builder.add_aspect(), 1U);
  EXPECT_EQ(builder.add_event().event(), 1U);
  EXPECT_EQ(builder.add_event().event(), 2U);
  EXPECT_EQ(builder.add_aspect(), 2U);
  EXPECT_EQ(builder.aspect_count(), 3U);
  EXPECT_EQ(builder.event_count(), 3U);
  const StoryModel model = std::move(builder).finish();
  EXPECT_EQ(model.aspect_count(), 3U);
  EXPECT_EQ(model.event_count(), 3U);
  // There are three aspects and three events, so one loop variable serves as event id for
  // affected() and as aspect id for mentioned_by() and changed_by().
  for (EventId id = 0; id < 3; ++id) {
    EXPECT_EQ(model.event(id).id(), id);
    EXPECT_EQ(model.event(id).alternative_count(), 0U);
    EXPECT_TRUE(Relations(model).affected(id).empty());
    EXPECT_TRUE(Relations(model).mentioned_by(id).empty());
    EXPECT_TRUE(Relations(model).changed_by(id).empty());
  }
}

TEST(StoryModelTest, AlternativeKeepsTheOrderOfItsEntries) {
  StoryBuilder builder;
  for (int i = 0; i < 4; ++i) {
    builder.add_aspect();
  }
  EventHandle handle = builder.add_event();
  // Aspect 3 comes before aspect 1, so storage that sorted the entries by aspect would fail the
  // comparison below.
  const Entry first{.aspect = 3, .from = 0, .to = 1};
  const Entry second{.aspect = 1, .from = 2, .to = 2};
  ASSERT_TRUE(handle.add_alternative(std::vector{first, second}));
  const StoryModel model = std::move(builder).finish();

  const Alternative alternative = model.event(0).alternative(0);
  EXPECT_EQ(std::vector<Entry>(alternative.begin(), alternative.end()),
            (std::vector<Entry>{first, second}));
  // find() takes an aspect id, not a position: 1 gives the entry at position 1 only by
  // coincidence, while 3 gives the one at position 0. Aspects 0 and 2 exist in the model but not
  // in this alternative, hence nullopt.
  EXPECT_EQ(alternative.find(1), second);
  EXPECT_EQ(alternative.find(3), first);
  EXPECT_EQ(alternative.find(0), std::nullopt);
  EXPECT_EQ(alternative.find(2), std::nullopt);
}

TEST(StoryModelTest, AlternativesOfSeveralEventsStayApart) {
  StoryBuilder builder = door_and_light();
  EventHandle first = builder.add_event();
  ASSERT_TRUE(first.add_alternative(std::vector{door(kOpen, kClosed)}));
  // Accepted beside the first alternative because door differs in both values (from 1 against 0,
  // to 0 against 1); light occurs only here and has no say.
  ASSERT_TRUE(first.add_alternative(std::vector{door(kClosed, kOpen), light(kOn)}));
  // An event without alternatives sits between two that have some, so that entries credited to a
  // neighbouring event would show up.
  EventHandle empty = builder.add_event();
  EventHandle third = builder.add_event();
  ASSERT_TRUE(third.add_alternative(std::vector{light(kOff, kOn)}));
  (void)empty;
  const StoryModel model = std::move(builder).finish();

  const auto alternatives = snapshot(model).alternatives;
  ASSERT_EQ(alternatives.size(), 3U);
  EXPECT_EQ(alternatives[0], (std::vector<std::vector<Entry>>{{door(kOpen, kClosed)},
                                                              {door(kClosed, kOpen), light(kOn)}}));
  EXPECT_TRUE(alternatives[1].empty());
  EXPECT_EQ(alternatives[2], (std::vector<std::vector<Entry>>{{light(kOff, kOn)}}));
  EXPECT_EQ(model.event(0).alternative(1).size(), 2U);
}

TEST(StoryModelTest, PureTestsChangeNothing) {
  StoryBuilder builder = door_and_light();
  EventHandle handle = builder.add_event();
  ASSERT_TRUE(handle.add_alternative(std::vector{door(kAjar), light(kOff)}));
  const StoryModel model = std::move(builder).finish();
  EXPECT_TRUE(Relations(model).changed_by(kDoor).empty());
  EXPECT_TRUE(Relations(model).changed_by(kLight).empty());
  EXPECT_EQ(to_vector(Relations(model).mentioned_by(kDoor)), std::vector<EventId>{0});
  EXPECT_EQ(to_vector(Relations(model).mentioned_by(kLight)), std::vector<EventId>{0});
  // An event belongs to its own affected list as soon as it mentions an aspect, even if it only
  // tests it.
  EXPECT_EQ(Relations(model).affected(0), std::vector<EventId>{0});
}

TEST(StoryModelTest, CopiesAndMovesKeepEverything) {
  StoryBuilder builder = door_and_light();
  EventHandle handle = builder.add_event();
  ASSERT_TRUE(handle.add_alternative(std::vector{door(kOpen, kClosed), light(kOn)}));
  ASSERT_TRUE(handle.add_alternative(std::vector{door(kClosed, kOpen), light(kOff)}));
  ASSERT_TRUE(builder.add_event().add_alternative(std::vector{door(kAjar)}));
  const auto original = snapshot(finished(builder));

  // A copy of a builder goes on by itself.
  StoryBuilder copy = builder;
  // The copy now has event 2, while the builder it was taken from must still finish with events 0
  // and 1.
  ASSERT_TRUE(copy.add_event().add_alternative(std::vector{door(kOpen, kAjar)}));
  EXPECT_EQ(snapshot(finished(builder)), original);
  const auto grown = snapshot(finished(copy));
  // Gives the previous check its weight: the addition does alter a snapshot, so an unchanged one
  // for the first builder means the two are separate.
  EXPECT_NE(grown, original);

  StoryModel model = std::move(builder).finish();
  // Copied before model is moved from further down; after that move only the new owner is read.
  StoryModel model_copy = model;
  EXPECT_EQ(snapshot(model_copy), original);
  model_copy = std::move(copy).finish();  // assigning over a smaller model
  EXPECT_EQ(snapshot(model_copy), grown);
  const StoryModel moved = std::move(model);
  EXPECT_EQ(snapshot(moved), original);
}

// The compatibility rule, one candidate after a list of accepted alternatives
// of the same event.
struct CompatibilityCase {
  // Becomes the last part of the test's name through the lambda at the end of the instantiation,
  // so it must be unique in the list and hold only letters, digits and underscores.
  std::string name;
  // Stored in this order before the candidate, and each must be accepted itself or the test stops.
  // An empty list means no earlier alternative, whereas {{}} means one alternative without
  // entries.
  std::vector<std::vector<Entry>> earlier;
  std::vector<Entry> candidate;
  // Empty when the candidate must be accepted, otherwise the exact error expected.
  std::optional<ChangeError> refusal;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const CompatibilityCase& test, std::ostream* out) { *out << test.name; }

class CompatibilityTest : public ::testing::TestWithParam<CompatibilityCase> {};

// Against each earlier alternative, some shared aspect must differ in from and some shared aspect
// must differ in to, though not necessarily the same one. Earlier door 0 to 0 with light 0 to 1
// accepts door 1 to 0 with light 0 to 0: from differs on door, to on light. Without a shared
// aspect nothing can differ, so the candidate conflicts.
TEST_P(CompatibilityTest, DecidesAsTheRuleSays) {
  const CompatibilityCase& test = GetParam();
  StoryBuilder builder = door_and_light();
  EventHandle handle = builder.add_event();
  for (const auto& alternative : test.earlier) {
    ASSERT_TRUE(handle.add_alternative(alternative));
  }
  // Taken after the earlier alternatives are in, so that a refusal is measured against exactly the
  // state the candidate met.
  const auto before = snapshot(finished(builder));

  const auto result = handle.add_alternative(test.candidate);
  const StoryModel model = finished(builder);
  if (test.refusal) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), *test.refusal) << to_string(result.error());
    EXPECT_EQ(snapshot(model), before);
  } else {
    ASSERT_TRUE(result) << to_string(result.error());
    ASSERT_EQ(model.event(0).alternative_count(), test.earlier.size() + 1);
    // The candidate must be appended last, so its index equals the number of earlier alternatives.
    const Alternative stored = model.event(0).alternative(test.earlier.size());
    EXPECT_EQ(std::vector<Entry>(stored.begin(), stored.end()), test.candidate);
  }
}

// An empty optional, which the test reads as no refusal.
const std::optional<ChangeError> kAccepted;
constexpr auto kRepeated = ChangeError::MultipleChangesForAspect;
constexpr auto kConflict = ChangeError::ConflictingChanges;

INSTANTIATE_TEST_SUITE_P(
    Rule, CompatibilityTest,
    ::testing::Values(
        CompatibilityCase{"repeated_identical_test", {}, {door(kOpen), door(kOpen)}, kRepeated},
        CompatibilityCase{
            "repeated_with_other_values", {}, {door(kOpen, kClosed), door(kAjar)}, kRepeated},
        CompatibilityCase{"repeated_after_another_aspect",
                          {},
                          {light(kOn), door(kOpen), light(kOff, kOn)},
                          kRepeated},
        // The list is read before any comparison: the candidate also clashes
        // with the earlier alternative, but the repetition is what is reported.
        CompatibilityCase{"repetition_wins_over_conflict",
                          {{door(kOpen)}},
                          {door(kOpen), door(kOpen)},
                          kRepeated},
        CompatibilityCase{"repetition_in_a_later_alternative",
                          {{door(kOpen)}},
                          {door(kClosed), light(kOn), light(kOn)},
                          kRepeated},
        CompatibilityCase{
            "reverse_changes", {{door(kOpen, kClosed)}}, {door(kClosed, kOpen)}, kAccepted},
        CompatibilityCase{"different_tests", {{door(kOpen)}}, {door(kClosed)}, kAccepted},
        CompatibilityCase{
            "same_to_value", {{door(kAjar, kClosed)}}, {door(kOpen, kClosed)}, kConflict},
        CompatibilityCase{
            "same_from_value", {{door(kOpen, kClosed)}}, {door(kOpen, kAjar)}, kConflict},
        CompatibilityCase{"no_shared_aspect", {{light(kOn)}}, {door(kOpen)}, kConflict},
        CompatibilityCase{"identical", {{door(kOpen, kClosed)}}, {door(kOpen, kClosed)}, kConflict},
        CompatibilityCase{
            "identical_tests", {{door(kOpen), light(kOn)}}, {door(kOpen), light(kOn)}, kConflict},
        CompatibilityCase{"door_differs_in_both_values",
                          {{door(kClosed, kOpen), light(kOn)}},
                          {door(kOpen, kClosed), light(kOn)},
                          kAccepted},
        CompatibilityCase{"from_differs_on_light_to_on_both",
                          {{door(kOpen, kClosed), light(kOff)}},
                          {door(kOpen, kAjar), light(kOn)},
                          kAccepted},
        CompatibilityCase{"from_on_one_aspect_to_on_another",
                          {{door(kOpen), light(kOn, kOff)}},
                          {door(kClosed, kOpen), light(kOn)},
                          kAccepted},
        CompatibilityCase{"unshared_aspect_does_not_count",
                          {{door(kOpen, kClosed)}},
                          {door(kOpen, kAjar), light(kOn, kOff)},
                          kConflict},
        CompatibilityCase{"order_of_entries_does_not_matter",
                          {{light(kOn), door(kClosed, kOpen)}},
                          {door(kOpen, kClosed), light(kOn)},
                          kAccepted},
        CompatibilityCase{"third_clashes_with_first",
                          {{door(kOpen)}, {door(kClosed)}},
                          {door(kOpen, kAjar)},
                          kConflict},
        CompatibilityCase{"third_clashes_with_second",
                          {{door(kOpen)}, {door(kClosed)}},
                          {door(kClosed, kAjar)},
                          kConflict},
        CompatibilityCase{
            "third_fits_both", {{door(kOpen)}, {door(kClosed)}}, {door(kAjar)}, kAccepted},
        CompatibilityCase{"empty_first_alternative", {}, {}, kAccepted},
        CompatibilityCase{"anything_after_an_empty_one", {{}}, {door(kOpen)}, kConflict},
        CompatibilityCase{"empty_after_a_non_empty_one", {{door(kOpen)}}, {}, kConflict}),
    [](const ::testing::TestParamInfo<CompatibilityCase>& param_info) {
      return param_info.param.name;
    });

// The worked example of the relations: door (open, closed) and light (on,
// off), each event created with one alternative right after the previous one.
struct RelationStep {
  std::string name;
  // Step i creates event i with this single alternative.
  std::vector<Entry> alternative;
  // This list and the ones below give the whole state after the step, not what the step added,
  // with ids in ascending order.
  std::vector<EventId> door_mentioned_by;
  std::vector<EventId> door_changed_by;
  std::vector<EventId> light_mentioned_by;
  std::vector<EventId> light_changed_by;
  // Needs one list for each event created so far, because the test indexes it by event id.
  std::vector<std::vector<EventId>> affected;  // by event id
};

// An event's list takes in the earlier mentions of its aspects, but later mentions only of aspects
// it changes. After step 2, event 0 changes door and so gains 2, event 1 only tests door and stays
// at {0, 1}, and event 2 starts with {0, 1, 2}. Membership is thus not symmetric: 2 lists 1, but 1
// does not list 2.
TEST(RelationsTest, FollowTheWorkedExample) {
  const std::vector<RelationStep> steps = {
      {"door_open_to_closed", {door(kOpen, kClosed)}, {0}, {0}, {}, {}, {{0}}},
      {"door_open", {door(kOpen)}, {0, 1}, {0}, {}, {}, {{0, 1}, {0, 1}}},
      {"door_open_again", {door(kOpen)}, {0, 1, 2}, {0}, {}, {}, {{0, 1, 2}, {0, 1}, {0, 1, 2}}},
      {"light_on", {light(kOn)}, {0, 1, 2}, {0}, {3}, {}, {{0, 1, 2}, {0, 1}, {0, 1, 2}, {3}}},
      // A second change of door: the earlier tests see it only on its own
      // account, the earlier change of door sees it as a later mention.
      {"door_closed_to_open",
       {door(kClosed, kOpen)},
       {0, 1, 2, 4},
       {0, 4},
       {3},
       {},
       {{0, 1, 2, 4}, {0, 1}, {0, 1, 2}, {3}, {0, 1, 2, 4}}},
      {"door_open_light_off_to_on",
       {door(kOpen), light(kOff, kOn)},
       {0, 1, 2, 4, 5},
       {0, 4},
       {3, 5},
       {5},
       {{0, 1, 2, 4, 5}, {0, 1}, {0, 1, 2}, {3}, {0, 1, 2, 4, 5}, {0, 1, 2, 3, 4, 5}}},
      {"light_on_again",
       {light(kOn)},
       {0, 1, 2, 4, 5},
       {0, 4},
       {3, 5, 6},
       {5},
       {{0, 1, 2, 4, 5},
        {0, 1},
        {0, 1, 2},
        {3},
        {0, 1, 2, 4, 5},
        {0, 1, 2, 3, 4, 5, 6},
        {3, 5, 6}}},
  };

  StoryBuilder builder = door_and_light();
  for (const RelationStep& step : steps) {
    SCOPED_TRACE(step.name);
    EventHandle handle = builder.add_event();
    ASSERT_TRUE(handle.add_alternative(step.alternative));
    // Finishes a copy, so the same builder can take the event of the next step.
    const StoryModel model = finished(builder);
    EXPECT_EQ(to_vector(Relations(model).mentioned_by(kDoor)), step.door_mentioned_by);
    EXPECT_EQ(to_vector(Relations(model).changed_by(kDoor)), step.door_changed_by);
    EXPECT_EQ(to_vector(Relations(model).mentioned_by(kLight)), step.light_mentioned_by);
    EXPECT_EQ(to_vector(Relations(model).changed_by(kLight)), step.light_changed_by);
    ASSERT_EQ(model.event_count(), step.affected.size());
    for (EventId id = 0; id < model.event_count(); ++id) {
      SCOPED_TRACE("affected of " + std::to_string(id));
      EXPECT_EQ(Relations(model).affected(id), step.affected[id]);
      // Runs one past the last event on purpose: as second argument of affects(), an id not yet
      // handed out must simply give false.
      for (EventId other = 0; other <= model.event_count(); ++other) {
        const bool member = std::find(step.affected[id].begin(), step.affected[id].end(), other) !=
                            step.affected[id].end();
        EXPECT_EQ(Relations(model).affects(id, other), member) << "event " << other;
      }
    }
  }
}

// Both alternatives change door, yet the event may appear only once in changed_by. They can
// coexist because the second reverses the first, so from and to both differ.
TEST(RelationsTest, SecondChangeOfTheSameAspectAddsNothing) {
  StoryBuilder builder = door_and_light();
  EventHandle handle = builder.add_event();
  ASSERT_TRUE(handle.add_alternative(std::vector{door(kOpen, kClosed)}));
  ASSERT_TRUE(handle.add_alternative(std::vector{door(kClosed, kOpen)}));
  const StoryModel model = std::move(builder).finish();
  EXPECT_EQ(to_vector(Relations(model).changed_by(kDoor)), std::vector<EventId>{0});
  EXPECT_EQ(to_vector(Relations(model).mentioned_by(kDoor)), std::vector<EventId>{0});
  EXPECT_EQ(Relations(model).affected(0), std::vector<EventId>{0});
}

// An event that first only tests door and then, in a later alternative,
// changes it: from then on every later mention of door affects it.
TEST(RelationsTest, ChangeInALaterAlternativeMakesTheAspectExact) {
  StoryBuilder builder = door_and_light();
  ASSERT_TRUE(builder.add_event().add_alternative(std::vector{door(kOpen)}));
  EventHandle handle = builder.add_event();
  ASSERT_TRUE(handle.add_alternative(std::vector{door(kOpen), light(kOn)}));
  EXPECT_EQ(Relations(finished(builder)).affected(1), (std::vector<EventId>{0, 1}));
  // Light is needed for acceptance: door differs in from (1 against 0), but both alternatives end
  // with door at 0, so only light (1 against 0) makes to differ.
  ASSERT_TRUE(handle.add_alternative(std::vector{door(kClosed, kOpen), light(kOff)}));
  ASSERT_TRUE(builder.add_event().add_alternative(std::vector{door(kAjar)}));
  ASSERT_TRUE(builder.add_event().add_alternative(std::vector{light(kOn)}));
  const StoryModel model = std::move(builder).finish();

  EXPECT_EQ(to_vector(Relations(model).changed_by(kDoor)), std::vector<EventId>{1});
  // Event 0 only tests door, so the later mentions by events 1 and 2 do not reach it.
  EXPECT_EQ(Relations(model).affected(0), (std::vector<EventId>{0}));
  // door is exact (2 mentions it later); light is only tested, so 3 is not in.
  EXPECT_EQ(Relations(model).affected(1), (std::vector<EventId>{0, 1, 2}));
  EXPECT_TRUE(Relations(model).affects(1, 2));
  EXPECT_FALSE(Relations(model).affects(1, 3));
  // Event 3 takes in event 1 as an earlier mention of light, although event 1 does not list 3.
  EXPECT_EQ(Relations(model).affected(3), (std::vector<EventId>{1, 3}));
}

TEST(RelationsTest, AspectNobodyMentionsStaysEmpty) {
  StoryBuilder builder = door_and_light();
  const AspectId unused = builder.add_aspect();
  ASSERT_TRUE(builder.add_event().add_alternative(std::vector{door(kOpen, kClosed)}));
  const StoryModel model = std::move(builder).finish();
  // An aspect that was handed out but not mentioned gives an empty list; an id that was not handed
  // out ends the process instead, as the death tests show.
  EXPECT_TRUE(Relations(model).mentioned_by(unused).empty());
  EXPECT_TRUE(Relations(model).changed_by(unused).empty());
  EXPECT_TRUE(Relations(model).mentioned_by(kLight).empty());
}

TEST(RelationsTest, EmptyAlternativeMentionsNothing) {
  StoryBuilder builder = door_and_light();
  ASSERT_TRUE(builder.add_event().add_alternative(std::vector<Entry>{}));
  const StoryModel model = std::move(builder).finish();
  // An alternative without entries is still stored and counted, unlike an event that has no
  // alternative at all.
  EXPECT_EQ(model.event(0).alternative_count(), 1U);
  EXPECT_TRUE(model.event(0).alternative(0).empty());
  // Even the event itself is absent, since membership comes only through mentioned aspects.
  EXPECT_TRUE(Relations(model).affected(0).empty());
  EXPECT_FALSE(Relations(model).affects(0, 0));
  EXPECT_TRUE(Relations(model).mentioned_by(kDoor).empty());
}

// A model with some history, so that a refused alternative has relations of
// every kind that it could disturb.
class RefusalTest : public ::testing::Test {
 protected:
  // Event 0 changes door, event 1 tests light, and event 2 tests door and changes light. That
  // gives affected lists {0, 2}, {1} and {0, 1, 2}, and leaves handle_ on the newest event.
  void SetUp() override {
    model_ = door_and_light();
    ASSERT_TRUE(model_.add_event().add_alternative(std::vector{door(kOpen, kClosed)}));
    ASSERT_TRUE(model_.add_event().add_alternative(std::vector{light(kOn)}));
    handle_.emplace(model_.add_event());
    ASSERT_TRUE(handle_->add_alternative(std::vector{door(kClosed), light(kOff, kOn)}));
    before_ = snapshot(finished(model_));
  }

  StoryBuilder model_;
  // Empty until SetUp creates event 2, and usable for adding alternatives only while that event is
  // the newest.
  std::optional<EventHandle> handle_;
  // The state every refusal must leave behind; a test that adds an aspect or event itself has to
  // bring it up to date.
  testing_support::Snapshot before_;
};

TEST_F(RefusalTest, LeavesTheModelAsItWas) {
  struct Case {
    const char* name;
    std::vector<Entry> changes;
    ChangeError error;
  };
  // Each would add new members to the relations if it were stored.
  const std::vector<Case> cases = {
      {"repeated_after_a_new_change",
       {door(kAjar, kOpen), light(kOff, kOn), light(kOff)},
       kRepeated},
      {"repeated_at_once", {light(kOn), light(kOn)}, kRepeated},
      {"same_from_values", {door(kClosed, kAjar), light(kOff)}, kConflict},
      {"no_shared_aspect", {Entry{.aspect = 2, .from = 0, .to = 1}}, kConflict},
  };
  // The last case names aspect 2, which must exist for the call to be refused as a conflict rather
  // than end the process. Adding an aspect leaves event 2 the newest, so handle_ stays usable.
  const AspectId third = model_.add_aspect();
  ASSERT_EQ(third, 2U);
  // Taken again because the snapshot has lists for each aspect, and there is now one aspect more.
  before_ = snapshot(finished(model_));
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const auto result = handle_->add_alternative(test.changes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), test.error);
    // Compared after each case, so that anything left behind is reported under the name of the
    // case that caused it.
    EXPECT_EQ(snapshot(finished(model_)), before_);
  }
  // The builder goes on as if the refused calls had never been made.
  ASSERT_TRUE(handle_->add_alternative(std::vector{door(kAjar, kOpen), light(kOn)}));
  const StoryModel model = std::move(model_).finish();
  EXPECT_EQ(model.event(2).alternative_count(), 2U);
  // Event 2 so far only tested door; the accepted alternative changes it from 2 to 0, which adds 2
  // to the list.
  EXPECT_EQ(to_vector(Relations(model).changed_by(kDoor)), (std::vector<EventId>{0, 2}));
  EXPECT_EQ(Relations(model).affected(2), (std::vector<EventId>{0, 1, 2}));
  EXPECT_TRUE(Relations(model).mentioned_by(third).empty());
}

TEST_F(RefusalTest, RefusedFirstAlternativeLeavesTheEventEmpty) {
  EventHandle handle = model_.add_event();
  const auto result = handle.add_alternative(std::vector{door(kOpen, kAjar), door(kAjar)});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kRepeated);
  const StoryModel model = std::move(model_).finish();
  ASSERT_EQ(model.event_count(), 4U);
  EXPECT_EQ(model.event(3).alternative_count(), 0U);
  // The refusal does not undo add_event(): event 3 remains, with no alternatives and nothing
  // affected, so one empty list is expected in each of the two parts.
  before_.alternatives.emplace_back();
  before_.affected.emplace_back();
  EXPECT_EQ(snapshot(model), before_);
}

using StoryModelDeathTest = RefusalTest;

TEST_F(StoryModelDeathTest, HandleOfAnOlderEvent) {
  EventHandle older = *handle_;
  // Makes event 3 the newest and leaves the copied handle on event 2. The alternative tried next
  // would fit event 2 by the compatibility rule, so only the age of the handle can end the
  // process.
  model_.add_event();
  EXPECT_DEATH((void)older.add_alternative(std::vector{door(kAjar)}),
               "internal error: alternatives can only be added to the newest event");
}

TEST_F(StoryModelDeathTest, AspectNeverHandedOut) {
  // The valid entry comes first, so the bad id must be caught beyond the start of the list; 2 is
  // the first id not handed out, as only door and light exist.
  const std::vector<Entry> changes = {door(kOpen), Entry{.aspect = 2, .from = 0, .to = 0}};
  EXPECT_DEATH((void)handle_->add_alternative(changes),
               "internal error: aspect id that the model never handed out");
  // EXPECT_DEATH runs its statement in a child process, so the builder here is unaffected and can
  // still be finished.
  const StoryModel model = finished(model_);
  const Relations relations(model);
  EXPECT_DEATH((void)relations.mentioned_by(2),
               "internal error: aspect id that the model never handed out");
  EXPECT_DEATH((void)relations.affected(3),
               "internal error: event id that the model never handed out");
}

TEST_F(StoryModelDeathTest, EventAndAlternativeOutOfRange) {
  const StoryModel model = finished(model_);
  EXPECT_DEATH((void)model.event(3), "internal error: event id that the model never handed out");
  // Event 2 has a single alternative, so index 1 is the first one out of range.
  EXPECT_DEATH((void)model.event(2).alternative(1), "internal error: alternative index");
}

}  // namespace
}  // namespace plotweave::model
