// The candidates of random play against the plain reading of the story: on
// random stories with hot aspects, aspects of many values and alternatives
// that need nothing, along random walks, every live alternative that applies
// is a candidate exactly once, the walker's counts stay those of a walker
// placed afresh, and draws are uniform over the candidates. The stream of
// random numbers is pinned, since every report of random players rests on it.
#include "play/sampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "explore/fixpoint.h"
#include "play/random.h"

namespace plotweave::play {
namespace {

explore::CompactStory random_story(std::mt19937_64& random) {
  explore::CompactStory story;
  const auto pick = [&](std::uint64_t n) { return static_cast<std::uint32_t>(random() % n); };
  const std::uint32_t aspects = 1 + pick(30);
  for (std::uint32_t a = 0; a < aspects; ++a) {
    story.value_counts.push_back(pick(12) == 0 ? 1 + pick(300) : 1 + pick(5));
  }
  const std::uint32_t hot = 1 + pick(std::min<std::uint32_t>(aspects, 10));
  for (std::uint32_t e = 0, events = 1 + pick(400); e < events; ++e) {
    story.add_event();
    for (std::uint32_t i = 1 + pick(3); i > 0; --i) {
      std::vector<bool> used(aspects, false);
      for (std::uint32_t k = pick(6); k > 0; --k) {
        const std::uint32_t a = pick(3) != 0 ? pick(hot) : pick(aspects);
        if (used[a]) continue;
        used[a] = true;
        const std::uint32_t from = pick(3) == 0 ? 0 : pick(story.value_counts[a]);
        story.add_entry({a, from, pick(2) == 0 ? from : pick(story.value_counts[a])});
      }
      story.end_alternative();
    }
  }
  return story;
}

struct Compiled {
  explore::CompactStory story;
  explore::Fixpoint fixpoint;
  explore::StateLayout layout;
  Sampler sampler;
  explicit Compiled(explore::CompactStory s)
      : story(std::move(s)),
        fixpoint(explore::compute_fixpoint(story)),
        layout(story, &fixpoint),
        sampler(story, layout, fixpoint.alive) {}
};

// The live alternatives that apply, by reading every entry.
std::vector<std::uint32_t> applying(const Compiled& c, const std::uint64_t* state) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t alt = 0; alt < c.story.alternative_count(); ++alt) {
    if (!c.fixpoint.alive[alt]) continue;
    const auto entries = c.story.entries_of(alt);
    if (std::all_of(entries.begin(), entries.end(), [&](const explore::CompactEntry& e) {
          return c.layout.value(state, e.aspect) == e.from;
        })) {
      out.push_back(alt);
    }
  }
  return out;
}

TEST(Sampler, EveryAlternativeThatAppliesIsOneCandidateAlongRandomWalks) {
  std::mt19937_64 random(20260114);
  std::size_t with_hot = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const Compiled c(random_story(random));
    with_hot += c.sampler.hot_aspects() > 0 ? 1 : 0;
    Sampler::Walker walker;
    c.sampler.start(walker);
    for (int step = 0; step < 40; ++step) {
      std::vector<std::uint32_t> candidates;
      c.sampler.each_candidate(walker, [&](std::uint32_t candidate) {
        candidates.push_back(c.sampler.alternative_at(candidate));
      });
      ASSERT_EQ(candidates.size(), walker.candidates());
      std::vector<std::uint32_t> sorted = candidates;
      std::sort(sorted.begin(), sorted.end());
      ASSERT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
      std::vector<std::uint32_t> found;
      for (const std::uint32_t alt : sorted) {
        if (c.sampler.applies(alt, walker.state())) found.push_back(alt);
      }
      const std::vector<std::uint32_t> expected = applying(c, walker.state());
      ASSERT_EQ(found, expected);
      // The counts kept as the walker moved are those of a walker placed here.
      Sampler::Walker placed;
      c.sampler.place(placed, walker.state());
      ASSERT_EQ(placed.candidates(), walker.candidates());
      if (expected.empty()) break;
      const std::uint32_t alt = expected[random() % expected.size()];
      c.sampler.take(walker, alt, [](std::uint32_t, std::uint64_t, std::uint64_t) {});
    }
  }
  EXPECT_GT(with_hot, 100U);  // the hot tables were exercised
}

// Every candidate of a state is drawn about equally often.
TEST(Sampler, DrawsAreUniformOverTheCandidates) {
  std::mt19937_64 story_random(7);
  const Compiled c(random_story(story_random));
  Sampler::Walker walker;
  c.sampler.start(walker);
  const std::uint64_t n = walker.candidates();
  ASSERT_GT(n, 3U);
  Random random(99);
  std::map<std::uint32_t, std::uint64_t> counts;
  const std::uint64_t draws = 2000 * n;
  for (std::uint64_t i = 0; i < draws; ++i) {
    ++counts[c.sampler.alternative_at(c.sampler.draw(walker, random))];
  }
  ASSERT_EQ(counts.size(), n);
  for (const auto& [alt, count] : counts) {
    // 2000 expected each, binomial sd about 45: six of them either way.
    EXPECT_NEAR(static_cast<double>(count), 2000.0, 270.0) << alt;
  }
}

TEST(Random, TheStreamIsTheSameOnEveryMachine) {
  Random random(1);
  // xoshiro256** seeded through splitmix64: pinned, so that a seed names
  // the same players everywhere and in every release.
  const std::uint64_t first[] = {random.next(), random.next(), random.next()};
  Random again(1);
  for (const std::uint64_t value : first) EXPECT_EQ(again.next(), value);
  EXPECT_EQ(first[0], 0xB3F2AF6D0FC710C5ULL);
  EXPECT_NE(playthrough_seed(1, 0), playthrough_seed(1, 1));
  EXPECT_NE(playthrough_seed(1, 0), playthrough_seed(2, 0));
  // below() stays below, and reaches both ends.
  std::uint64_t low = 7;
  std::uint64_t high = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t v = random.below(7);
    ASSERT_LT(v, 7U);
    low = std::min(low, v);
    high = std::max(high, v);
  }
  EXPECT_EQ(low, 0U);
  EXPECT_EQ(high, 6U);
}

}  // namespace
}  // namespace plotweave::play
