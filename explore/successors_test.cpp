// The packed layout and the index of what applies, against the plain
// reading of the story: on random stories with hot aspects, aspects of many
// values and alternatives that need nothing, every live alternative that
// applies in a random state is found, in order, by both forms of the index
// and over any subset of the alternatives.
#include "explore/successors.h"

#include <gtest/gtest.h>

#include <random>

namespace plotweave::explore {
namespace {

// A story whose first few aspects most alternatives mention, some aspects of
// hundreds of values, and alternatives of up to five entries (none now and
// then).
CompactStory random_story(std::mt19937_64& random) {
  CompactStory story;
  const auto pick = [&](std::uint64_t n) { return static_cast<std::uint32_t>(random() % n); };
  const std::uint32_t aspects = 1 + pick(40);
  for (std::uint32_t a = 0; a < aspects; ++a) {
    story.value_counts.push_back(pick(10) == 0 ? 1 + pick(400) : 1 + pick(6));
  }
  const std::uint32_t hot = 1 + pick(std::min<std::uint32_t>(aspects, 8));
  for (std::uint32_t e = 0, events = 1 + pick(300); e < events; ++e) {
    story.add_event();
    for (std::uint32_t i = 1 + pick(3); i > 0; --i) {
      std::vector<bool> used(aspects, false);
      for (std::uint32_t k = pick(6); k > 0; --k) {
        const std::uint32_t a = pick(2) == 0 ? pick(hot) : pick(aspects);
        if (used[a]) continue;
        used[a] = true;
        const std::uint32_t from = pick(3) == 0 ? 0 : pick(story.value_counts[a]);
        story.add_entry({a, from, pick(story.value_counts[a])});
      }
      story.end_alternative();
    }
  }
  return story;
}

TEST(SuccessorIndex, FindsWhatAppliesInOrder) {
  std::mt19937_64 random(20270106);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const CompactStory story = random_story(random);
    const Fixpoint fixpoint = compute_fixpoint(story);
    const StateLayout layout(story, &fixpoint);
    const CompiledAlternatives compiled(story, layout, fixpoint);
    std::vector<std::uint8_t> include;
    if (round % 3 == 0) {
      for (std::size_t alt = 0; alt < story.alternative_count(); ++alt) {
        include.push_back(random() % 2 == 0 ? 1 : 0);
      }
    }
    const SuccessorIndex tables(story, layout, compiled, include, SuccessorIndex::Form::Tables);
    const SuccessorIndex index(story, layout, compiled, include, SuccessorIndex::Form::Index);
    SuccessorIndex::Scratch scratch;
    for (int sample = 0; sample < 40; ++sample) {
      // A state of random codes, and the values it stands for.
      std::vector<std::uint64_t> state(layout.words(), 0);
      std::vector<std::uint32_t> values(story.aspect_count(), 0);
      for (std::size_t a = 0; a < story.aspect_count(); ++a) {
        if (layout.codes(a) == 0) continue;
        // Mostly defaults, as in the states a search meets.
        const std::uint64_t code = random() % 2 == 0 ? 0 : random() % layout.codes(a);
        const StateLayout::Field& field = layout.field(a);
        state[field.word] |= code << field.shift;
        values[a] = layout.value(state.data(), a);
        ASSERT_EQ(layout.code(a, values[a]), code);
      }
      std::vector<std::uint32_t> expected;
      for (std::size_t alt = 0; alt < story.alternative_count(); ++alt) {
        if (!fixpoint.alive[alt] || (!include.empty() && include[alt] == 0)) continue;
        bool applies = true;
        for (const CompactEntry& entry : story.entries_of(alt)) {
          applies = applies && values[entry.aspect] == entry.from;
        }
        EXPECT_EQ(compiled.applies(alt, state.data()), applies);
        if (applies) expected.push_back(static_cast<std::uint32_t>(alt));
      }
      for (const SuccessorIndex* form : {&tables, &index}) {
        std::vector<std::uint32_t> found{7};  // appended to what is there
        form->applicable(state.data(), scratch, found);
        found.erase(found.begin());
        EXPECT_EQ(found, expected) << (form->tables() ? "tables" : "index");
      }
    }
    if (testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace plotweave::explore
