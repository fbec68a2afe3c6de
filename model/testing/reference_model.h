// The model as its rules read, without any of its shortcuts: the
// compatibility rule as a comparison of hash sets of (aspect, value) pairs, and
// the relations as bit sets filled by the literal two-pass update. Tests and
// benchmarks hold the builder and the finished model to it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/story_model.h"
#include "model/testing/snapshot.h"

namespace plotweave::model::testing_support {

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

  // The candidate is compared with every earlier alternative of event d by
  // copies of its sets, and the relations are updated in their two passes.
  std::optional<ChangeError> add_alternative(EventId d, std::span<const Entry> changes) {
    // Steps 1 and 2: the candidate as an insertion-ordered map, F and T.
    RefAlternative candidate;
    PairSet from_pairs;
    PairSet to_pairs;
    for (const Entry& change : changes) {
      if (!candidate.index.emplace(change.aspect, candidate.order.size()).second) {
        return ChangeError::MultipleChangesForAspect;
      }
      candidate.order.push_back(change);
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

  [[nodiscard]] Snapshot snapshot() const {
    Snapshot result;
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

}  // namespace plotweave::model::testing_support
