// Random models checked against a plain reference: the compatibility rule as a
// comparison of hash sets of (aspect, value) pairs, and the relations as bit
// sets filled by the literal two-pass update, exactly as the rules read.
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

#include "model/model_test_support.h"
#include "model/story_model.h"

namespace plotweave::model {
namespace {

// A set of small numbers kept as 32-bit words and a length in bits.
class BitSet {
 public:
  void insert(std::uint64_t value) {
    if (value >= length_) {
      length_ = value + 1;
      words_.resize((length_ + 31) / 32, 0);
    }
    words_[value / 32] |= std::uint32_t{1} << (value % 32);
  }
  [[nodiscard]] bool contains(std::uint64_t value) const {
    return value < length_ && (words_[value / 32] >> (value % 32) & 1U) != 0;
  }
  void unite(const BitSet& other) {
    if (other.length_ > length_) {
      length_ = other.length_;
      words_.resize(other.words_.size(), 0);
    }
    for (std::size_t i = 0; i < other.words_.size(); ++i) {
      words_[i] |= other.words_[i];
    }
  }
  [[nodiscard]] std::vector<std::uint64_t> members() const {
    std::vector<std::uint64_t> result;
    for (std::uint64_t value = 0; value < length_; ++value) {
      if (contains(value)) {
        result.push_back(value);
      }
    }
    return result;
  }

 private:
  std::vector<std::uint32_t> words_;
  std::uint64_t length_ = 0;
};

struct PairHash {
  std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& pair) const {
    return std::hash<std::uint64_t>{}(pair.first * 1000003U ^ pair.second);
  }
};
using PairSet = std::unordered_set<std::pair<AspectId, ValueId>, PairHash>;

// The model as the rules describe it, without any of its shortcuts.
class ReferenceModel {
 public:
  AspectId add_aspect() {
    aspects_.emplace_back();
    return aspects_.size() - 1;
  }
  EventId add_event() {
    events_.emplace_back();
    return events_.size() - 1;
  }

  std::optional<ChangeError> add_alternative(EventId d, const std::vector<Change>& changes) {
    // Steps 1 and 2: the candidate as an insertion-ordered map, F and T.
    RefAlternative candidate;
    PairSet from_pairs;
    PairSet to_pairs;
    for (const Change& change : changes) {
      if (!candidate.index.emplace(change.aspect, candidate.order.size()).second) {
        return ChangeError::MultipleChangesForAspect;
      }
      candidate.order.push_back(Entry{change.aspect, change.from, change.to});
      from_pairs.emplace(change.aspect, change.from);
      to_pairs.emplace(change.aspect, change.to);
    }
    // Step 3, with copies of the sets per earlier alternative.
    for (const RefAlternative& earlier : events_[d].alternatives) {
      PairSet from_left = from_pairs;
      PairSet to_left = to_pairs;
      std::vector<std::pair<AspectId, ValueId>> from_missing;
      std::vector<std::pair<AspectId, ValueId>> to_missing;
      for (const Entry& entry : earlier.order) {
        if (from_left.erase({entry.aspect, entry.from}) == 0) {
          from_missing.emplace_back(entry.aspect, entry.from);
        }
        if (to_left.erase({entry.aspect, entry.to}) == 0) {
          to_missing.emplace_back(entry.aspect, entry.to);
        }
      }
      if (!shares_an_aspect(from_missing, from_left) || !shares_an_aspect(to_missing, to_left)) {
        return ChangeError::ConflictingChanges;
      }
    }
    // Step 4: the two passes.
    for (const Entry& entry : candidate.order) {
      RefAspect& aspect = aspects_[entry.aspect];
      aspect.mentioned_by.insert(d);
      for (const EventId e : aspect.changed_by) {
        events_[e].affected.insert(d);
      }
    }
    for (const Entry& entry : candidate.order) {
      RefAspect& aspect = aspects_[entry.aspect];
      if (entry.from != entry.to && aspect.changed_by_index.insert(d).second) {
        aspect.changed_by.push_back(d);
      }
      events_[d].affected.unite(aspect.mentioned_by);
    }
    // Step 5.
    events_[d].alternatives.push_back(std::move(candidate));
    return std::nullopt;
  }

  [[nodiscard]] testing_support::Snapshot snapshot() const {
    testing_support::Snapshot result;
    for (const RefAspect& aspect : aspects_) {
      result.mentioned_by.push_back(aspect.mentioned_by.members());
      result.changed_by.push_back(aspect.changed_by);
    }
    for (const RefEvent& event : events_) {
      result.affected.push_back(event.affected.members());
      auto& alternatives = result.alternatives.emplace_back();
      for (const RefAlternative& alternative : event.alternatives) {
        alternatives.push_back(alternative.order);
      }
    }
    return result;
  }

 private:
  struct RefAlternative {
    std::vector<Entry> order;
    std::unordered_map<AspectId, std::size_t> index;
  };
  struct RefEvent {
    std::vector<RefAlternative> alternatives;
    BitSet affected;
  };
  struct RefAspect {
    std::vector<EventId> changed_by;
    std::unordered_set<EventId> changed_by_index;
    BitSet mentioned_by;
  };

  static bool shares_an_aspect(const std::vector<std::pair<AspectId, ValueId>>& missing,
                               const PairSet& left) {
    for (const auto& pair : missing) {
      for (const auto& other : left) {
        if (other.first == pair.first) {
          return true;
        }
      }
    }
    return false;
  }

  std::vector<RefEvent> events_;
  std::vector<RefAspect> aspects_;
};

// Reports whether the model shows exactly what the reference holds,
// membership queries included.
void expect_same(const StoryModel& model, const ReferenceModel& reference) {
  const testing_support::Snapshot expected = reference.snapshot();
  ASSERT_EQ(testing_support::snapshot(model), expected);
  for (EventId id = 0; id < model.event_count(); ++id) {
    const auto& members = expected.affected[id];
    for (EventId other = 0; other <= model.event_count(); ++other) {
      const bool member = std::find(members.begin(), members.end(), other) != members.end();
      ASSERT_EQ(model.event(id).affects(other), member) << "event " << id << ", other " << other;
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
  StoryModel model;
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
      std::vector<Change> changes(below(10) == 0 ? 0 : 1 + below(4));
      for (Change& change : changes) {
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
    expect_same(model, reference);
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
