// The directed search: random walks, then a greedy best-first search per
// target left. Both run as tasks of fixed seeds on a few threads; a round's
// results are merged in task order, so that which path settles a target
// depends on the tasks, never on their timing.
#include "explore/directed.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <queue>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "loader/parallel_load.h"
#include "support/threads.h"

namespace plotweave::explore {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kNoneU32 = 0xFFFFFFFFU;
constexpr std::uint32_t kFar = std::numeric_limits<std::uint32_t>::max();

// Walks per round, their length, and the rounds at most. The first rounds'
// walks are short, so that what is near the start gets a short path; each
// second round doubles the length up to the longest, and the walks stop
// once a round of the longest settles nothing.
constexpr std::size_t kWalksPerRound = 32;
constexpr std::size_t kFirstWalkSteps = 16;
constexpr std::size_t kWalkSteps = 2048;
constexpr std::size_t kMaxWalkRounds = 1024;
// The best-first searches: targets per round, and states expanded per target.
constexpr std::size_t kTargetsPerRound = 32;
constexpr std::size_t kMaxExpansions = 20000;
// And at most this much work of the relaxed distances (alternatives looked
// at), so that a search on a large story ends in a bounded time too.
constexpr std::uint64_t kMaxSearchWork = 200'000'000;
// Relaxed costs beyond this count as this, which bounds the queue of buckets.
constexpr std::uint32_t kMaxCost = 4096;

std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27U)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31U);
}

// splitmix64: the same numbers from the same seed everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() { return mix(state_++ * 0x9E3779B97F4A7C15ULL); }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

// What the walks and searches need of the story, built once and then only
// read: which alternatives require each condition, and goals as checks.
struct Moves {
  const CompactStory& story;
  const Fixpoint& fixpoint;
  const std::vector<std::uint64_t>& starts;  // condition starts
  std::vector<std::uint32_t> requirer_starts;
  std::vector<std::uint32_t> requirers;  // by condition: the alive alternatives that require it
  std::vector<std::uint32_t> missing_at_start;  // by alternative: entries the start does not meet
  std::vector<std::uint8_t> changes;            // by alternative: some entry changes a value
  std::vector<std::uint32_t> start_moves;       // alternatives that apply at the start and move
  // Each alternative filed under one condition it requires (the one fewest
  // require), to find those that apply in a state without testing all.
  std::vector<std::uint32_t> bucket_starts;  // by condition, + 1 for those without entries
  std::vector<std::uint32_t> buckets;
  struct PartCheck {
    std::optional<Condition> condition;
    std::vector<std::uint32_t> alternatives;  // alive ones of its events
  };
  std::vector<std::vector<PartCheck>> goals;

  Moves(const CompactStory& compact, const Fixpoint& fix, const ExploreOptions& options)
      : story(compact), fixpoint(fix), starts(fix.condition_starts) {
    const std::uint64_t conditions = starts.back();
    const std::size_t alternatives = story.alternative_count();
    requirer_starts.assign(conditions + 1, 0);
    missing_at_start.assign(alternatives, kNoneU32);
    changes.assign(alternatives, 0);
    for (std::size_t alt = 0; alt < alternatives; ++alt) {
      if (!fixpoint.alive[alt]) continue;
      std::uint32_t missing = 0;
      for (const CompactEntry& e : story.entries_of(alt)) {
        ++requirer_starts[starts[e.aspect] + e.from + 1];
        missing += e.from != 0;
        changes[alt] = changes[alt] != 0 || e.from != e.to;
      }
      missing_at_start[alt] = missing;
      if (missing == 0 && changes[alt] != 0) start_moves.push_back(static_cast<std::uint32_t>(alt));
    }
    for (std::uint64_t c = 0; c < conditions; ++c) requirer_starts[c + 1] += requirer_starts[c];
    requirers.resize(requirer_starts.back());
    std::vector<std::uint32_t> fill(requirer_starts.begin(), requirer_starts.end() - 1);
    for (std::size_t alt = 0; alt < alternatives; ++alt) {
      if (!fixpoint.alive[alt]) continue;
      for (const CompactEntry& e : story.entries_of(alt)) {
        requirers[fill[starts[e.aspect] + e.from]++] = static_cast<std::uint32_t>(alt);
      }
    }
    // The buckets.
    std::vector<std::uint64_t> key(alternatives, conditions);
    bucket_starts.assign(conditions + 2, 0);
    for (std::size_t alt = 0; alt < alternatives; ++alt) {
      if (!fixpoint.alive[alt]) continue;
      std::uint64_t best = conditions;
      for (const CompactEntry& e : story.entries_of(alt)) {
        const std::uint64_t c = starts[e.aspect] + e.from;
        if (best == conditions || requirer_count(c) < requirer_count(best)) best = c;
      }
      key[alt] = best;
      ++bucket_starts[best + 1];
    }
    for (std::uint64_t c = 0; c <= conditions; ++c) bucket_starts[c + 1] += bucket_starts[c];
    buckets.resize(bucket_starts.back());
    std::vector<std::uint32_t> place(bucket_starts.begin(), bucket_starts.end() - 1);
    for (std::size_t alt = 0; alt < alternatives; ++alt) {
      if (fixpoint.alive[alt]) buckets[place[key[alt]]++] = static_cast<std::uint32_t>(alt);
    }
    for (const GoalTarget& goal : options.goals) {
      std::vector<PartCheck>& checks = goals.emplace_back();
      for (const GoalPart& part : goal.parts) {
        PartCheck& check = checks.emplace_back();
        check.condition = part.condition;
        for (const std::uint64_t event : part.events) {
          for (std::uint32_t alt = story.event_starts[event]; alt < story.event_starts[event + 1];
               ++alt) {
            if (fixpoint.alive[alt]) check.alternatives.push_back(alt);
          }
        }
      }
    }
  }

  [[nodiscard]] std::uint32_t requirer_count(std::uint64_t c) const {
    return requirer_starts[c + 1] - requirer_starts[c];
  }
  [[nodiscard]] std::uint64_t condition(std::uint32_t aspect, std::uint32_t value) const {
    return starts[aspect] + value;
  }
  // The hash of a state is the exclusive or of its values' keys; defaults
  // have none, so the start hashes to 0.
  [[nodiscard]] static std::uint64_t key(std::uint64_t condition, std::uint32_t value) {
    return value == 0 ? 0 : mix(condition);
  }
  [[nodiscard]] bool applies(std::size_t alt, const std::vector<std::uint32_t>& values) const {
    for (const CompactEntry& e : story.entries_of(alt)) {
      if (values[e.aspect] != e.from) return false;
    }
    return true;
  }
  // Appends the alternatives that apply in `values`, ascending.
  void applicable(const std::vector<std::uint32_t>& values, std::vector<std::uint32_t>& out) const {
    out.clear();
    const std::uint64_t conditions = starts.back();
    const auto take = [&](std::uint64_t c) {
      for (std::uint32_t b = bucket_starts[c]; b < bucket_starts[c + 1]; ++b) {
        if (applies(buckets[b], values)) out.push_back(buckets[b]);
      }
    };
    take(conditions);
    for (std::size_t a = 0; a < values.size(); ++a) {
      if (story.value_counts[a] > 0) take(starts[a] + values[a]);
    }
    std::sort(out.begin(), out.end());
  }
  // Whether goal `g` holds in `values`, where `applies_now` tells which
  // alternatives apply.
  template <class AppliesNow>
  [[nodiscard]] bool goal_holds(std::size_t g, const std::vector<std::uint32_t>& values,
                                AppliesNow applies_now) const {
    for (const PartCheck& part : goals[g]) {
      if (part.condition) {
        if (values[part.condition->aspect] != part.condition->value) return false;
        continue;
      }
      if (std::none_of(part.alternatives.begin(), part.alternatives.end(), applies_now)) {
        return false;
      }
    }
    return true;
  }
};

// Targets: alternatives [0, A), then conditions [A, A + C), then goals.
struct Targets {
  std::size_t alternatives = 0;
  std::size_t conditions = 0;
  std::vector<std::uint8_t> open;  // by target: still to settle
  std::size_t remaining = 0;
};

// A tree of steps a task took, and the targets it met at its nodes.
struct Hit {
  std::uint32_t target;
  std::uint32_t node;
};
struct Trail {
  std::vector<std::uint32_t> parents{kNoneU32};  // node 0 is the start
  std::vector<std::uint32_t> steps{0};           // the alternative into each node
  std::vector<Hit> hits;
  std::uint64_t states = 0;
  std::uint32_t add(std::uint32_t parent, std::uint32_t alt) {
    parents.push_back(parent);
    steps.push_back(alt);
    return static_cast<std::uint32_t>(parents.size() - 1);
  }
  // Drops the nodes on no hit's path, so that a round's trails wait for
  // their merge in little memory. Parents come before their children.
  void keep_paths_to_hits() {
    std::vector<std::uint32_t> renumbered(parents.size(), kNoneU32);
    renumbered[0] = 0;
    for (const Hit& hit : hits) {
      for (std::uint32_t n = hit.node; renumbered[n] == kNoneU32; n = parents[n]) renumbered[n] = 1;
    }
    std::uint32_t kept = 0;
    for (std::size_t n = 0; n < parents.size(); ++n) {
      if (renumbered[n] == kNoneU32) continue;
      renumbered[n] = kept;
      parents[kept] = n == 0 ? kNoneU32 : renumbered[parents[n]];
      steps[kept] = steps[n];
      ++kept;
    }
    parents.resize(kept);
    steps.resize(kept);
    parents.shrink_to_fit();
    steps.shrink_to_fit();
    for (Hit& hit : hits) hit.node = renumbered[hit.node];
  }
};

// Marks of the targets a task has met, cleared by a new epoch.
class Marks {
 public:
  explicit Marks(std::size_t size) : epochs_(size, 0) {}
  void next() { ++epoch_; }
  bool mark(std::size_t i) {
    if (epochs_[i] == epoch_) return false;
    epochs_[i] = epoch_;
    return true;
  }

 private:
  std::vector<std::uint32_t> epochs_;
  std::uint32_t epoch_ = 0;
};

// One random walk from the start: each step an alternative that applies and
// changes something, chosen uniformly. What applies is kept by counting, per
// alternative, the required values the state does not have. A state met
// again sends the walk back to the node where it was first met, so that
// every path in the trail is free of loops.
class Walker {
 public:
  Walker(const Moves& moves, const Targets& targets)
      : moves_(moves),
        targets_(targets),
        values_(moves.story.aspect_count(), 0),
        position_(moves.story.alternative_count(), 0),
        marks_(targets.open.size()) {}

  void walk(std::uint64_t seed, std::size_t steps, const std::atomic<bool>& stop, Trail& trail) {
    Random random(seed);
    std::fill(values_.begin(), values_.end(), 0);
    missing_ = moves_.missing_at_start;
    current_moves_ = moves_.start_moves;
    for (std::size_t i = 0; i < current_moves_.size(); ++i) {
      position_[current_moves_[i]] = static_cast<std::uint32_t>(i);
    }
    marks_.next();
    seen_.clear();
    seen_.emplace(0, 0);
    std::uint64_t hash = 0;
    std::uint32_t current = 0;
    for (std::size_t step = 0; step < steps; ++step) {
      if (step % 64 == 0 && stop.load(std::memory_order_relaxed)) break;
      if (current_moves_.empty()) break;
      const std::uint32_t alt = current_moves_[random.below(current_moves_.size())];
      hash = apply(alt, hash);
      ++trail.states;
      const std::uint32_t node = trail.add(current, alt);
      const auto [it, added] = seen_.try_emplace(hash, node);
      if (!added) {
        current = it->second;
        continue;
      }
      current = node;
      record(alt, node, trail);
    }
  }

 private:
  std::uint64_t apply(std::uint32_t alt, std::uint64_t hash) {
    fresh_.clear();
    const auto entries = moves_.story.entries_of(alt);
    for (const CompactEntry& e : entries) {
      if (e.from == e.to) continue;
      const std::uint64_t c = moves_.condition(e.aspect, e.from);
      for (std::uint32_t r = moves_.requirer_starts[c]; r < moves_.requirer_starts[c + 1]; ++r) {
        const std::uint32_t other = moves_.requirers[r];
        if (missing_[other]++ == 0 && moves_.changes[other] != 0) remove(other);
      }
    }
    for (const CompactEntry& e : entries) {
      if (e.from == e.to) continue;
      values_[e.aspect] = e.to;
      hash ^= Moves::key(moves_.condition(e.aspect, e.from), e.from) ^
              Moves::key(moves_.condition(e.aspect, e.to), e.to);
    }
    for (const CompactEntry& e : entries) {
      if (e.from == e.to) continue;
      const std::uint64_t c = moves_.condition(e.aspect, e.to);
      for (std::uint32_t r = moves_.requirer_starts[c]; r < moves_.requirer_starts[c + 1]; ++r) {
        const std::uint32_t other = moves_.requirers[r];
        if (--missing_[other] == 0) {
          if (moves_.changes[other] != 0) add(other);
          fresh_.push_back(other);
        }
      }
    }
    return hash;
  }

  // The targets first met in the state at `node`, entered by `alt`.
  void record(std::uint32_t alt, std::uint32_t node, Trail& trail) {
    for (const std::uint32_t other : fresh_) {
      if (targets_.open[other] != 0 && marks_.mark(other)) trail.hits.push_back({other, node});
    }
    for (const CompactEntry& e : moves_.story.entries_of(alt)) {
      const std::size_t t = targets_.alternatives + moves_.condition(e.aspect, e.to);
      if (targets_.open[t] != 0 && marks_.mark(t))
        trail.hits.push_back({static_cast<std::uint32_t>(t), node});
    }
    for (std::size_t g = 0; g < moves_.goals.size(); ++g) {
      const std::size_t t = targets_.alternatives + targets_.conditions + g;
      if (targets_.open[t] == 0) continue;
      const bool holds =
          moves_.goal_holds(g, values_, [&](std::uint32_t a) { return missing_[a] == 0; });
      if (holds && marks_.mark(t)) trail.hits.push_back({static_cast<std::uint32_t>(t), node});
    }
  }

  void add(std::uint32_t alt) {
    position_[alt] = static_cast<std::uint32_t>(current_moves_.size());
    current_moves_.push_back(alt);
  }
  void remove(std::uint32_t alt) {
    const std::uint32_t at = position_[alt];
    const std::uint32_t last = current_moves_.back();
    current_moves_[at] = last;
    position_[last] = at;
    current_moves_.pop_back();
  }

  const Moves& moves_;
  const Targets& targets_;
  std::vector<std::uint32_t> values_;
  std::vector<std::uint32_t> missing_;
  std::vector<std::uint32_t> current_moves_;
  std::vector<std::uint32_t> position_;
  std::vector<std::uint32_t> fresh_;
  std::unordered_map<std::uint64_t, std::uint32_t> seen_;
  Marks marks_;
};

// A greedy best-first search toward one target: the state of least
// additive relaxed distance to the conditions the target needs comes
// first (the earlier on a tie); a state from which the relaxation reaches
// them not at all is dropped, since no play from it can.
class BestFirst {
 public:
  BestFirst(const Moves& moves, const Targets& targets)
      : moves_(moves),
        targets_(targets),
        values_(moves.story.aspect_count(), 0),
        cost_(moves.starts.back(), kFar),
        cost_epoch_(moves.starts.back(), 0),
        need_epoch_(moves.starts.back(), 0),
        missing_(moves.story.alternative_count(), 0),
        sum_(moves.story.alternative_count(), 0),
        alt_epoch_(moves.story.alternative_count(), 0),
        marks_(targets.open.size()) {}

  void search(std::size_t target, const std::atomic<bool>& stop, Trail& trail) {
    needed_ = needs(target);
    marks_.next();
    // A state is known by its hash alone (a search that mistakes one state
    // for another only misses a path; every path is replayed before it
    // counts), and found again by replaying its steps from the start.
    std::unordered_set<std::uint64_t> seen{0};
    std::vector<std::uint64_t> hash_of{0};  // by trail node
    // Deferred evaluation: a state waits with its parent's distance, and
    // a step that brings a needed condition about goes first among its
    // siblings; its own distance is worked out when it is taken out.
    struct Waiting {
      std::uint64_t h;
      std::uint32_t unhelpful;
      std::uint32_t sequence;
      std::uint32_t state;
      bool operator>(const Waiting& o) const {
        return std::tie(h, unhelpful, sequence) > std::tie(o.h, o.unhelpful, o.sequence);
      }
    };
    std::priority_queue<Waiting, std::vector<Waiting>, std::greater<>> open;
    std::uint32_t sequence = 0;
    open.push({0, 0, sequence++, 0});
    work_ = 0;
    std::vector<std::uint32_t> applicable;
    for (std::size_t expanded = 0;
         expanded < kMaxExpansions && work_ < kMaxSearchWork && !open.empty(); ++expanded) {
      if (stop.load(std::memory_order_relaxed)) return;
      const std::uint32_t node = open.top().state;
      open.pop();
      ++trail.states;
      values_of(trail, node);
      moves_.applicable(values_, applicable);
      if (record(node, applicable, trail, target)) return;
      const std::uint64_t h = distance(values_);
      if (h == kFar) continue;  // no play from here reaches the target
      for (const std::uint32_t alt : applicable) {
        if (moves_.changes[alt] == 0) continue;
        std::uint64_t hash = hash_of[node];
        for (const CompactEntry& e : moves_.story.entries_of(alt)) {
          hash ^= Moves::key(moves_.condition(e.aspect, values_[e.aspect]), values_[e.aspect]) ^
                  Moves::key(moves_.condition(e.aspect, e.to), e.to);
        }
        if (!seen.insert(hash).second) continue;
        const std::uint32_t child = trail.add(node, alt);
        hash_of.push_back(hash);
        std::uint32_t unhelpful = 1;
        for (const CompactEntry& e : moves_.story.entries_of(alt)) {
          const std::uint64_t c = moves_.condition(e.aspect, e.to);
          if (e.from != e.to && std::find(needed_.begin(), needed_.end(), c) != needed_.end()) {
            unhelpful = 0;
          }
          const std::size_t t = targets_.alternatives + c;
          if (targets_.open[t] != 0 && marks_.mark(t)) {
            trail.hits.push_back({static_cast<std::uint32_t>(t), child});
            if (t == target) return;
          }
        }
        open.push({h, unhelpful, sequence++, child});
      }
    }
  }

 private:
  // The values at `node` of the trail: its steps replayed from the start.
  void values_of(const Trail& trail, std::uint32_t node) {
    chain_.clear();
    for (std::uint32_t n = node; n != 0; n = trail.parents[n]) chain_.push_back(trail.steps[n]);
    std::fill(values_.begin(), values_.end(), 0);
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
      for (const CompactEntry& e : moves_.story.entries_of(*it)) values_[e.aspect] = e.to;
    }
  }

  // The conditions the target needs: an alternative's required values, a
  // condition, or a goal's conditions and, for each of its events, the
  // values of its first way that may apply.
  [[nodiscard]] std::vector<std::uint64_t> needs(std::size_t target) const {
    std::vector<std::uint64_t> out;
    const auto of_alternative = [&](std::size_t alt) {
      for (const CompactEntry& e : moves_.story.entries_of(alt)) {
        out.push_back(moves_.condition(e.aspect, e.from));
      }
    };
    if (target < targets_.alternatives) {
      of_alternative(target);
    } else if (target < targets_.alternatives + targets_.conditions) {
      out.push_back(target - targets_.alternatives);
    } else {
      for (const Moves::PartCheck& part :
           moves_.goals[target - targets_.alternatives - targets_.conditions]) {
        if (part.condition) {
          out.push_back(moves_.condition(static_cast<std::uint32_t>(part.condition->aspect),
                                         static_cast<std::uint32_t>(part.condition->value)));
        } else if (!part.alternatives.empty()) {
          of_alternative(part.alternatives.front());
        }
      }
    }
    return out;
  }

  // Records the targets met in an expanded state; true when it is this
  // search's own.
  bool record(std::uint32_t node, const std::vector<std::uint32_t>& applicable, Trail& trail,
              std::size_t target) {
    bool found = false;
    for (const std::uint32_t alt : applicable) {
      if (targets_.open[alt] != 0 && marks_.mark(alt)) {
        trail.hits.push_back({alt, node});
        found = found || alt == target;
      }
    }
    for (std::size_t g = 0; g < moves_.goals.size(); ++g) {
      const std::size_t t = targets_.alternatives + targets_.conditions + g;
      if (targets_.open[t] == 0) continue;
      const bool holds = moves_.goal_holds(g, values_, [&](std::uint32_t a) {
        return std::binary_search(applicable.begin(), applicable.end(), a);
      });
      if (holds && marks_.mark(t)) {
        trail.hits.push_back({static_cast<std::uint32_t>(t), node});
        found = found || t == target;
      }
    }
    return found;
  }

  // The additive relaxed distance from `values` to every needed condition:
  // conditions settle in order of cost (a queue of buckets by cost), an
  // alternative costs one more than the sum of what it requires; kFar when
  // some needed one is never reached.
  std::uint64_t distance(const std::vector<std::uint32_t>& values) {
    ++epoch_;
    std::size_t unsettled = 0;
    for (const std::uint64_t c : needed_) {
      if (need_epoch_[c] != epoch_) {
        need_epoch_[c] = epoch_;
        ++unsettled;
      }
    }
    for (std::vector<std::uint64_t>& bucket : buckets_) bucket.clear();
    const auto settle = [&](std::uint64_t c, std::uint32_t cost) {
      if (cost_epoch_[c] == epoch_ && cost_[c] <= cost) return;
      cost_epoch_[c] = epoch_;
      cost_[c] = cost;
      if (buckets_.size() <= cost) buckets_.resize(std::size_t{cost} + 1);
      buckets_[cost].push_back(c);
    };
    for (std::size_t a = 0; a < values.size(); ++a) {
      if (moves_.story.value_counts[a] > 0) {
        settle(moves_.condition(static_cast<std::uint32_t>(a), values[a]), 0);
      }
    }
    std::uint64_t total = 0;
    for (std::uint32_t cost = 0; cost < buckets_.size() && unsettled > 0; ++cost) {
      // The bucket may grow while it is read (an alternative of cost 0 is
      // not possible, so only later buckets do), hence the index.
      for (std::size_t i = 0; i < buckets_[cost].size() && unsettled > 0; ++i) {
        const std::uint64_t c = buckets_[cost][i];
        if (cost_[c] != cost) continue;
        if (need_epoch_[c] == epoch_) {
          need_epoch_[c] = epoch_ - 1;  // counted once
          total += cost;
          --unsettled;
        }
        work_ += moves_.requirer_starts[c + 1] - moves_.requirer_starts[c] + 1;
        for (std::uint32_t r = moves_.requirer_starts[c]; r < moves_.requirer_starts[c + 1]; ++r) {
          const std::uint32_t alt = moves_.requirers[r];
          if (alt_epoch_[alt] != epoch_) {
            alt_epoch_[alt] = epoch_;
            missing_[alt] = static_cast<std::uint32_t>(moves_.story.entries_of(alt).size());
            sum_[alt] = 0;
          }
          sum_[alt] += cost;
          if (--missing_[alt] != 0) continue;
          const auto reach =
              static_cast<std::uint32_t>(std::min<std::uint64_t>(sum_[alt] + 1, kMaxCost));
          for (const CompactEntry& e : moves_.story.entries_of(alt)) {
            if (e.to != e.from) settle(moves_.condition(e.aspect, e.to), reach);
          }
        }
      }
    }
    return unsettled > 0 ? kFar : total;
  }

  const Moves& moves_;
  const Targets& targets_;
  std::vector<std::uint32_t> values_;
  std::vector<std::uint32_t> chain_;
  std::vector<std::uint64_t> needed_;
  std::vector<std::uint32_t> cost_;
  std::vector<std::uint32_t> cost_epoch_;
  std::vector<std::uint32_t> need_epoch_;
  std::vector<std::uint32_t> missing_;
  std::vector<std::uint64_t> sum_;
  std::vector<std::uint32_t> alt_epoch_;
  std::vector<std::vector<std::uint64_t>> buckets_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> changed_;  // aspect, value before
  std::uint32_t epoch_ = 1;
  std::uint64_t work_ = 0;  // alternatives looked at by the distances of this search
  Marks marks_;
};

// Runs `tasks` tasks on up to `threads` threads, each thread with its own
// worker made by `make`; the calling thread watches the deadline and the
// caller's cancellation, and sets `stop` when either comes.
template <class Make, class Run>
bool run_tasks(std::size_t tasks, std::size_t threads, Make make, Run run,
               const std::optional<Clock::time_point>& deadline,
               const std::function<bool()>& cancelled, std::atomic<bool>& stop) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};
  std::mutex mutex;
  std::condition_variable all_done;
  const std::size_t count = std::max<std::size_t>(1, std::min(threads, tasks));
  {
    std::vector<std::jthread> pool;
    pool.reserve(count);
    for (std::size_t t = 0; t < count; ++t) {
      pool.emplace_back([&] {
        auto worker = make();
        for (std::size_t task = next++; task < tasks; task = next++) run(*worker, task);
        if (++finished == count) {
          const std::lock_guard lock(mutex);
          all_done.notify_all();
        }
      });
    }
    std::unique_lock lock(mutex);
    while (finished.load() < count) {
      all_done.wait_for(lock, std::chrono::milliseconds(20));
      if ((deadline && Clock::now() >= *deadline) || (cancelled && cancelled())) stop = true;
    }
  }
  return !stop.load();
}

class Directed {
 public:
  Directed(const CompactStory& story, const Fixpoint& fixpoint, const ExploreOptions& options,
           std::optional<Clock::time_point> deadline, Exploration& result)
      : story_(story),
        options_(options),
        deadline_(deadline),
        result_(result),
        moves_(story, fixpoint, options) {
    targets_.alternatives = story.alternative_count();
    targets_.conditions = fixpoint.condition_starts.back();
    targets_.open.assign(targets_.alternatives + targets_.conditions + options.goals.size(), 0);
    event_of_.resize(story.alternative_count());
    for (std::size_t e = 0; e < story.event_count(); ++e) {
      for (std::uint32_t alt = story.event_starts[e]; alt < story.event_starts[e + 1]; ++alt) {
        event_of_[alt] = static_cast<std::uint32_t>(e);
        const AlternativeResult& r = alternative(alt);
        if (r.verdict == Verdict::Unknown && fixpoint.alive[alt]) open(alt);
      }
    }
    for (std::size_t c = 0; c < targets_.conditions; ++c) {
      if (result.conditions[c].verdict == Verdict::Unknown) open(targets_.alternatives + c);
    }
    for (std::size_t g = 0; g < options.goals.size(); ++g) {
      if (result.goals[g].verdict == Verdict::Unknown) {
        open(targets_.alternatives + targets_.conditions + g);
      }
    }
    threads_ = options.jobs != 0 ? support::thread_count(options.jobs) : loader::load_jobs();
  }

  DirectedStats run() {
    walks();
    if (!stop_ && targets_.remaining > 0) searches();
    stats_.stopped = stop_.load();
    return stats_;
  }

 private:
  AlternativeResult& alternative(std::size_t alt) {
    const std::uint32_t e = event_of_[alt];
    return result_.events[e].alternatives[alt - story_.event_starts[e]];
  }
  void open(std::size_t target) {
    targets_.open[target] = 1;
    ++targets_.remaining;
  }

  void walks() {
    for (std::size_t round = 0; round < kMaxWalkRounds && targets_.remaining > 0 && !stop_;
         ++round) {
      const std::size_t steps = std::min(kWalkSteps, kFirstWalkSteps << (round / 2));
      std::vector<Trail> trails(kWalksPerRound);
      run_tasks(
          kWalksPerRound, threads_, [&] { return std::make_unique<Walker>(moves_, targets_); },
          [&](Walker& walker, std::size_t task) {
            walker.walk(mix(round * kWalksPerRound + task + 1), steps, stop_, trails[task]);
          },
          deadline_, options_.cancelled, stop_);
      if (merge(trails) == 0 && steps == kWalkSteps) break;
    }
  }

  void searches() {
    std::vector<std::uint32_t> order;
    // Goals first, then alternatives, then conditions.
    for (std::size_t t = targets_.alternatives + targets_.conditions; t < targets_.open.size();
         ++t) {
      if (targets_.open[t] != 0) order.push_back(static_cast<std::uint32_t>(t));
    }
    for (std::size_t t = 0; t < targets_.alternatives + targets_.conditions; ++t) {
      if (targets_.open[t] != 0) order.push_back(static_cast<std::uint32_t>(t));
    }
    std::size_t at = 0;
    while (at < order.size() && !stop_) {
      std::vector<std::uint32_t> batch;
      for (; at < order.size() && batch.size() < kTargetsPerRound; ++at) {
        if (targets_.open[order[at]] != 0) batch.push_back(order[at]);
      }
      std::vector<Trail> trails(batch.size());
      run_tasks(
          batch.size(), threads_, [&] { return std::make_unique<BestFirst>(moves_, targets_); },
          [&](BestFirst& search, std::size_t task) {
            search.search(batch[task], stop_, trails[task]);
            trails[task].keep_paths_to_hits();
          },
          deadline_, options_.cancelled, stop_);
      merge(trails);
    }
  }

  // Settles, in task order, every open target the trails met; returns how many.
  std::size_t merge(std::vector<Trail>& trails) {
    std::size_t settled = 0;
    std::vector<std::uint32_t> path;
    for (Trail& trail : trails) {
      stats_.states += trail.states;
      for (const Hit& hit : trail.hits) {
        if (targets_.open[hit.target] == 0) continue;
        path.clear();
        for (std::uint32_t n = hit.node; n != 0; n = trail.parents[n])
          path.push_back(trail.steps[n]);
        std::reverse(path.begin(), path.end());
        if (!replays_to(path, hit.target)) continue;
        settle(hit.target, result_.paths.add_path(path));
        ++settled;
      }
    }
    return settled;
  }

  // Whether the path applies step by step from the start and ends where the
  // target holds: a check against a hash that met another state.
  bool replays_to(const std::vector<std::uint32_t>& path, std::size_t target) {
    values_.assign(story_.aspect_count(), 0);
    for (const std::uint32_t alt : path) {
      if (!moves_.applies(alt, values_)) return false;
      for (const CompactEntry& e : story_.entries_of(alt)) values_[e.aspect] = e.to;
    }
    if (target < targets_.alternatives) return moves_.applies(target, values_);
    if (target < targets_.alternatives + targets_.conditions) {
      const std::uint64_t c = target - targets_.alternatives;
      const auto after = std::upper_bound(moves_.starts.begin(), moves_.starts.end(), c);
      const auto aspect = static_cast<std::size_t>(after - moves_.starts.begin() - 1);
      return values_[aspect] == c - moves_.starts[aspect];
    }
    return moves_.goal_holds(target - targets_.alternatives - targets_.conditions, values_,
                             [&](std::uint32_t a) { return moves_.applies(a, values_); });
  }

  void settle(std::size_t target, PathNode node) {
    targets_.open[target] = 0;
    --targets_.remaining;
    Witness* at = nullptr;
    Verdict* verdict = nullptr;
    if (target < targets_.alternatives) {
      AlternativeResult& r = alternative(target);
      at = &r.at;
      verdict = &r.verdict;
    } else if (target < targets_.alternatives + targets_.conditions) {
      ConditionResult& r = result_.conditions[target - targets_.alternatives];
      at = &r.at;
      verdict = &r.verdict;
    } else {
      GoalResult& r = result_.goals[target - targets_.alternatives - targets_.conditions];
      at = &r.at;
      verdict = &r.verdict;
    }
    *verdict = Verdict::Reachable;
    *at = Witness{node, false};
  }

  const CompactStory& story_;
  const ExploreOptions& options_;
  std::optional<Clock::time_point> deadline_;
  Exploration& result_;
  Moves moves_;
  Targets targets_;
  std::vector<std::uint32_t> event_of_;
  std::vector<std::uint32_t> values_;
  std::size_t threads_ = 1;
  std::atomic<bool> stop_{false};
  DirectedStats stats_;
};

}  // namespace

DirectedStats directed_search(const CompactStory& story, const Fixpoint& fixpoint,
                              const ExploreOptions& options,
                              std::optional<std::chrono::steady_clock::time_point> deadline,
                              Exploration& result) {
  Directed directed(story, fixpoint, options, deadline, result);
  return directed.run();
}

}  // namespace plotweave::explore
