// The directed search: random walks, then a greedy best-first search per
// target left. Both run as tasks of fixed seeds on a few threads; a round's
// results are merged in task order, so that which path settles a target
// depends on the tasks, never on their timing.
#include "explore/directed.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <queue>
#include <span>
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
// once a round of the longest settles nothing. On a large story what is
// left after the short walks lies deep: a long walk keeps what it built
// up, where a new one starts again from nothing.
constexpr std::size_t kWalksPerRound = 32;
constexpr std::size_t kFirstWalkSteps = 16;
constexpr std::size_t kWalkSteps = std::size_t{1} << 14U;
// The walks add at most this many nodes to the path tree per alternative of
// the story (and at least kMinWalkNodes): deep walks settle more, but each
// of their paths is long, and a story where they settle little would
// otherwise fill memory and the report with paths.
constexpr std::size_t kWalkNodesPerAlternative = 8;
constexpr std::size_t kMinWalkNodes = std::size_t{1} << 20U;
// The aimed walks: steps per target, targets per task, how many levels of
// producers a step looks down, and how many producers of a condition at most.
constexpr std::size_t kAimSteps = 512;
constexpr std::size_t kAimsPerTask = 64;
constexpr std::size_t kAimDepth = 4;
constexpr std::uint32_t kAimWindow = 64;
// A walk remembers at most this many states to go back to; beyond, it
// forgets them all and goes on (a path may then pass a state twice, which
// only makes it longer).
constexpr std::size_t kMaxSeenStates = std::size_t{1} << 20U;
constexpr std::size_t kMaxWalkRounds = 1024;
// The best-first searches: targets per round, and states expanded per target.
constexpr std::size_t kTargetsPerRound = 32;
constexpr std::size_t kMaxExpansions = 20000;
// And at most this much work of the relaxed distances (alternatives looked
// at), so that a search on a large story ends in a bounded time too.
constexpr std::uint64_t kMaxSearchWork = 200'000'000;
// Relaxed costs beyond this count as this, which bounds the queue of buckets.
constexpr std::uint32_t kMaxCost = 4096;
// The most hot aspects a walk keys on (see Moves).
constexpr std::size_t kMaxHot = 6;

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
  // The intended endings, checked as goals are: play takes no step from a
  // state where one holds.
  std::vector<std::vector<PartCheck>> endings;
  bool start_ends = false;

  // For the walks (see Walker). Each condition's aspect and value.
  std::vector<std::uint32_t> condition_aspect;
  std::vector<std::uint32_t> condition_value;
  // The hot aspects: those most alternatives require, up to kMaxHot, each of
  // at most 256 values; a state's values of them are one key, a byte each.
  std::vector<std::uint32_t> hot;
  std::vector<std::int8_t> hot_index;  // by aspect: its byte in the key, or -1
  // By alternative: what it requires of the other (cold) aspects, those that
  // the fewest alternatives bring about first; and of the hot aspects, which
  // (a bit each) and their values (a byte each, as in the key).
  std::vector<std::uint32_t> need_starts;  // by alternative, + 1
  std::vector<std::uint32_t> needs;
  std::vector<std::uint8_t> hot_mask;
  std::vector<std::uint64_t> hot_pattern;
  // Each pair of a hot mask and a pattern some alternative has is a slot:
  // found by (mask, pattern) in an open table; the alternative's own slot.
  std::vector<std::uint8_t> masks;  // the nonzero masks that occur
  std::vector<std::uint64_t> slot_keys;
  std::vector<std::uint32_t> slot_ids;
  std::vector<std::uint32_t> slot_of;  // by alternative, kNoneU32 when it requires no hot value
  std::size_t slots = 0;
  // Where a walk begins: the first alternative that waits on each cold
  // condition and on each slot, and by alternative the next one waiting on
  // the same.
  std::vector<std::uint32_t> start_heads;
  std::vector<std::uint32_t> start_slot_heads;
  std::vector<std::uint32_t> start_next;
  // By condition, the live alternatives that bring it about.
  std::vector<std::uint32_t> producer_starts;
  std::vector<std::uint32_t> producers;

  [[nodiscard]] static std::uint64_t byte_mask(std::uint8_t mask) {
    std::uint64_t bytes = 0;
    for (std::uint32_t h = 0; h < 8; ++h) {
      if ((mask >> h & 1U) != 0) bytes |= std::uint64_t{0xFF} << (8 * h);
    }
    return bytes;
  }
  [[nodiscard]] static std::uint64_t slot_key(std::uint8_t mask, std::uint64_t pattern) {
    return pattern | std::uint64_t{mask} << 56U;
  }
  // The slot of (mask, pattern), or kNoneU32 when no alternative has it.
  [[nodiscard]] std::uint32_t slot(std::uint8_t mask, std::uint64_t pattern) const {
    const std::uint64_t key = slot_key(mask, pattern);
    const std::size_t size_mask = slot_keys.size() - 1;
    for (std::size_t at = mix(key) & size_mask;; at = (at + 1) & size_mask) {
      if (slot_ids[at] == kNoneU32) return kNoneU32;
      if (slot_keys[at] == key) return slot_ids[at];
    }
  }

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
    build_waits(alternatives);
    const auto checks_of = [&](const GoalTarget& goal) {
      std::vector<PartCheck> checks;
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
      return checks;
    };
    for (const GoalTarget& goal : options.goals) goals.push_back(checks_of(goal));
    for (const GoalTarget& ending : options.endings) endings.push_back(checks_of(ending));
    const std::vector<std::uint32_t> defaults(story.aspect_count(), 0);
    start_ends = ends(defaults);
  }

  void build_waits(std::size_t alternatives) {
    const std::uint64_t conditions = starts.back();
    condition_aspect.resize(conditions);
    condition_value.resize(conditions);
    for (std::size_t a = 0; a < story.aspect_count(); ++a) {
      for (std::uint32_t v = 0; v < story.value_counts[a]; ++v) {
        condition_aspect[starts[a] + v] = static_cast<std::uint32_t>(a);
        condition_value[starts[a] + v] = v;
      }
    }
    // How many live alternatives require each aspect, and bring each
    // condition about.
    std::vector<std::uint64_t> mentions(story.aspect_count(), 0);
    std::vector<std::uint32_t> brought(conditions, 0);
    std::size_t live = 0;
    for (std::size_t alt = 0; alt < alternatives; ++alt) {
      if (!fixpoint.alive[alt]) continue;
      ++live;
      for (const CompactEntry& e : story.entries_of(alt)) {
        ++mentions[e.aspect];
        if (e.from != e.to) ++brought[condition(e.aspect, e.to)];
      }
    }
    hot_index.assign(story.aspect_count(), -1);
    {
      std::vector<std::uint32_t> order;
      const std::uint64_t least = std::max<std::uint64_t>(16, live / 64);
      for (std::size_t a = 0; a < story.aspect_count(); ++a) {
        if (mentions[a] >= least && story.value_counts[a] <= 256) {
          order.push_back(static_cast<std::uint32_t>(a));
        }
      }
      std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
        return mentions[x] != mentions[y] ? mentions[x] > mentions[y] : x < y;
      });
      if (order.size() > kMaxHot) order.resize(kMaxHot);
      hot = order;
      for (std::size_t h = 0; h < hot.size(); ++h) hot_index[hot[h]] = static_cast<std::int8_t>(h);
    }
    need_starts.assign(alternatives + 1, 0);
    hot_mask.assign(alternatives, 0);
    hot_pattern.assign(alternatives, 0);
    for (std::size_t alt = 0; alt < alternatives; ++alt) {
      need_starts[alt] = static_cast<std::uint32_t>(needs.size());
      if (!fixpoint.alive[alt]) continue;
      const std::size_t first = needs.size();
      for (const CompactEntry& e : story.entries_of(alt)) {
        const std::int8_t h = hot_index[e.aspect];
        if (h < 0) {
          needs.push_back(static_cast<std::uint32_t>(condition(e.aspect, e.from)));
          continue;
        }
        hot_mask[alt] = static_cast<std::uint8_t>(hot_mask[alt] | 1U << static_cast<unsigned>(h));
        hot_pattern[alt] |= std::uint64_t{e.from} << (8U * static_cast<unsigned>(h));
      }
      std::sort(needs.begin() + static_cast<std::ptrdiff_t>(first), needs.end(),
                [&](std::uint32_t x, std::uint32_t y) {
                  return brought[x] != brought[y] ? brought[x] < brought[y] : x < y;
                });
    }
    need_starts[alternatives] = static_cast<std::uint32_t>(needs.size());
    // The slots.
    slot_of.assign(alternatives, kNoneU32);
    slot_keys.assign(std::bit_ceil(std::max<std::size_t>(16, live * 2)), 0);
    slot_ids.assign(slot_keys.size(), kNoneU32);
    std::vector<std::uint8_t> mask_seen(256, 0);
    for (std::size_t alt = 0; alt < alternatives; ++alt) {
      if (!fixpoint.alive[alt] || hot_mask[alt] == 0) continue;
      const std::uint64_t key = slot_key(hot_mask[alt], hot_pattern[alt]);
      const std::size_t size_mask = slot_keys.size() - 1;
      std::size_t at = mix(key) & size_mask;
      while (slot_ids[at] != kNoneU32 && slot_keys[at] != key) at = (at + 1) & size_mask;
      if (slot_ids[at] == kNoneU32) {
        slot_keys[at] = key;
        slot_ids[at] = static_cast<std::uint32_t>(slots++);
      }
      slot_of[alt] = slot_ids[at];
      if (mask_seen[hot_mask[alt]] == 0) {
        mask_seen[hot_mask[alt]] = 1;
        masks.push_back(hot_mask[alt]);
      }
    }
    std::sort(masks.begin(), masks.end());
    producer_starts.assign(conditions + 1, 0);
    for (std::uint64_t c = 0; c < conditions; ++c)
      producer_starts[c + 1] = producer_starts[c] + brought[c];
    producers.resize(producer_starts.back());
    {
      std::vector<std::uint32_t> fill(producer_starts.begin(), producer_starts.end() - 1);
      for (std::size_t alt = 0; alt < alternatives; ++alt) {
        if (!fixpoint.alive[alt]) continue;
        for (const CompactEntry& e : story.entries_of(alt)) {
          if (e.from != e.to)
            producers[fill[condition(e.aspect, e.to)]++] = static_cast<std::uint32_t>(alt);
        }
      }
    }
    // The start: every aspect holds its default (value 0).
    start_heads.assign(conditions, kNoneU32);
    start_slot_heads.assign(slots, kNoneU32);
    start_next.assign(alternatives, kNoneU32);
    for (std::size_t alt = 0; alt < alternatives; ++alt) {
      if (!fixpoint.alive[alt]) continue;
      std::uint32_t* head = nullptr;
      for (std::uint32_t n = need_starts[alt]; n < need_starts[alt + 1] && head == nullptr; ++n) {
        if (condition_value[needs[n]] != 0) head = &start_heads[needs[n]];
      }
      if (head == nullptr && hot_pattern[alt] != 0) head = &start_slot_heads[slot_of[alt]];
      if (head == nullptr) continue;
      start_next[alt] = *head;
      *head = static_cast<std::uint32_t>(alt);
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
  // Whether every part holds in `values`, where `applies_now` tells which
  // alternatives apply.
  template <class AppliesNow>
  [[nodiscard]] static bool all_hold(const std::vector<PartCheck>& parts,
                                     const std::vector<std::uint32_t>& values,
                                     AppliesNow applies_now) {
    for (const PartCheck& part : parts) {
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
  // Whether goal `g` holds in `values`, where `applies_now` tells which
  // alternatives apply there; in a state where play ends (`ended`) no event
  // applies.
  template <class AppliesNow>
  [[nodiscard]] bool goal_holds(std::size_t g, const std::vector<std::uint32_t>& values,
                                AppliesNow applies_now, bool ended = false) const {
    if (ended) {
      return all_hold(goals[g], values, [](std::uint32_t /*alt*/) { return false; });
    }
    return all_hold(goals[g], values, applies_now);
  }
  // Whether an ending holds in `values`.
  [[nodiscard]] bool ends(const std::vector<std::uint32_t>& values) const {
    return std::any_of(endings.begin(), endings.end(), [&](const std::vector<PartCheck>& parts) {
      return all_hold(parts, values, [&](std::uint32_t a) { return applies(a, values); });
    });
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
  [[nodiscard]] bool marked(std::size_t i) const { return epochs_[i] == epoch_; }

 private:
  std::vector<std::uint32_t> epochs_;
  std::uint32_t epoch_ = 0;
};

// A map from a state's hash to the trail node where a walk first met it:
// open addressing, cleared for each walk.
class SeenStates {
 public:
  void clear(std::size_t expected) {
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(64, expected * 2));
    if (keys_.size() != capacity) {
      keys_.assign(capacity, 0);
      nodes_.assign(capacity, kNoneU32);
    } else {
      std::fill(nodes_.begin(), nodes_.end(), kNoneU32);
    }
    size_ = 0;
  }
  // The node of `hash`, or `node` when it is new (then remembered).
  std::uint32_t find_or_add(std::uint64_t hash, std::uint32_t node) {
    if ((size_ + 1) * 2 > keys_.size()) {
      if (size_ < kMaxSeenStates) {
        grow();
      } else {
        std::fill(nodes_.begin(), nodes_.end(), kNoneU32);
        size_ = 0;
      }
    }
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t slot = mix(hash) & mask;; slot = (slot + 1) & mask) {
      if (nodes_[slot] == kNoneU32) {
        keys_[slot] = hash;
        nodes_[slot] = node;
        ++size_;
        return node;
      }
      if (keys_[slot] == hash) return nodes_[slot];
    }
  }

 private:
  void grow() {
    std::vector<std::uint64_t> keys(keys_.size() * 2, 0);
    std::vector<std::uint32_t> nodes(keys_.size() * 2, kNoneU32);
    const std::size_t mask = keys.size() - 1;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (nodes_[i] == kNoneU32) continue;
      std::size_t slot = mix(keys_[i]) & mask;
      while (nodes[slot] != kNoneU32) slot = (slot + 1) & mask;
      keys[slot] = keys_[i];
      nodes[slot] = nodes_[i];
    }
    keys_ = std::move(keys);
    nodes_ = std::move(nodes);
  }

  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> nodes_;
  std::size_t size_ = 0;
};

// One random walk from the start: each step an alternative that applies and
// changes something, chosen uniformly. What applies is kept as SAT solvers
// keep clauses: every alternative that does not apply waits on one thing the
// state lacks, and is looked at again only when a step brings that about.
// It waits on a required value of a cold aspect (the one the fewest
// alternatives bring about), or, when it lacks none of those, on its slot:
// the values it requires of the hot aspects, which come about when the
// state's hot values match them all (a step that changes hot values looks
// up the slot of each mask, one probe each). Woken, it waits on another, or
// joins the moves. One that stops applying stays among the moves until a
// draw meets it, which drops it and makes it wait again: a draw that meets
// such a one draws again, which keeps the choice uniform among those that
// apply. So a step costs what it changes, not the length of the story's
// lists. A state met again sends the walk back to the node where it was
// first met, so that every path in the trail is free of loops.
class Walker {
 public:
  Walker(const Moves& moves, const Targets& targets)
      : moves_(moves), targets_(targets), marks_(targets.open.size()) {}

  void walk(std::uint64_t seed, std::size_t steps, const std::atomic<bool>& stop, Trail& trail) {
    Random random(seed);
    marks_.next();
    run(random, steps, stop, trail, kNoneU32);
  }

  // Walks toward each of `aims` in turn, each from the start and for at most
  // `steps` steps: a step that brings about what the aim lacks where one
  // applies, or else what the best of its producers lacks, a few levels
  // down; a random step otherwise, and now and then all the same.
  void aim(std::uint64_t seed, std::span<const std::uint32_t> aims, std::size_t steps,
           const std::atomic<bool>& stop, Trail& trail) {
    Random random(seed);
    marks_.next();
    for (const std::uint32_t target : aims) {
      if (stop.load(std::memory_order_relaxed)) break;
      if (marks_.marked(target)) continue;  // met on the way to another
      run(random, steps, stop, trail, target);
    }
  }

 private:
  void run(Random& random, std::size_t steps, const std::atomic<bool>& stop, Trail& trail,
           std::uint32_t target) {
    if (moves_.start_ends) return;  // play ends before it begins
    begin();
    seen_.clear(std::min(steps, kMaxSeenStates));
    seen_.find_or_add(0, 0);
    std::uint64_t hash = 0;
    std::uint32_t current = 0;
    for (std::size_t step = 0; step < steps; ++step) {
      if (step % 64 == 0 && stop.load(std::memory_order_relaxed)) break;
      if (target != kNoneU32 && marks_.marked(target)) break;
      std::uint32_t alt = kNoneU32;
      if (target != kNoneU32 && random.below(4) != 0) alt = toward(target, random);
      if (alt == kNoneU32) alt = draw(random);
      if (alt == kNoneU32) break;
      brought_.clear();
      std::uint32_t hot_changed = 0;
      for (const CompactEntry& e : moves_.story.entries_of(alt)) {
        if (e.from == e.to) continue;
        values_[e.aspect] = e.to;
        hash ^= Moves::key(moves_.condition(e.aspect, e.from), e.from) ^
                Moves::key(moves_.condition(e.aspect, e.to), e.to);
        brought_.push_back(static_cast<std::uint32_t>(moves_.condition(e.aspect, e.to)));
        const std::int8_t h = moves_.hot_index[e.aspect];
        if (h >= 0) {
          const unsigned shift = 8U * static_cast<unsigned>(h);
          hot_key_ = (hot_key_ & ~(std::uint64_t{0xFF} << shift)) | std::uint64_t{e.to} << shift;
          hot_changed |= 1U << static_cast<unsigned>(h);
        }
      }
      ++trail.states;
      const auto next = static_cast<std::uint32_t>(trail.parents.size());
      const std::uint32_t found = seen_.find_or_add(hash, next);
      if (found == next) trail.add(current, alt);
      current = found;
      // Where an ending holds play ends: what holds there is met, but no
      // alternative applies and the walk goes no further.
      const bool ended = !moves_.endings.empty() && moves_.ends(values_);
      for (const std::uint32_t c : brought_) {
        if (!ended && moves_.hot_index[moves_.condition_aspect[c]] < 0) {
          wake(heads_[c], current, trail);
        }
        const std::size_t t = targets_.alternatives + c;
        if (targets_.open[t] != 0 && marks_.mark(t)) {
          trail.hits.push_back({static_cast<std::uint32_t>(t), current});
        }
      }
      if (hot_changed != 0 && !ended) {
        for (const std::uint8_t mask : moves_.masks) {
          if ((mask & hot_changed) == 0) continue;
          const std::uint32_t slot = moves_.slot(mask, hot_key_ & Moves::byte_mask(mask));
          if (slot != kNoneU32) wake(slot_heads_[slot], current, trail);
        }
      }
      record_goals(current, trail, ended);
      if (ended) break;
    }
  }

  // The first of `alt`'s required conditions that the state lacks, cold ones
  // first, or kNoneU32.
  [[nodiscard]] std::uint32_t lacking(std::uint32_t alt) const {
    for (std::uint32_t n = moves_.need_starts[alt]; n < moves_.need_starts[alt + 1]; ++n) {
      if (!met(moves_.needs[n])) return moves_.needs[n];
    }
    for (const CompactEntry& e : moves_.story.entries_of(alt)) {
      if (values_[e.aspect] != e.from)
        return static_cast<std::uint32_t>(moves_.condition(e.aspect, e.from));
    }
    return kNoneU32;
  }
  [[nodiscard]] std::uint32_t lacking_count(std::uint32_t alt) const {
    std::uint32_t count = 0;
    for (const CompactEntry& e : moves_.story.entries_of(alt)) count += values_[e.aspect] != e.from;
    return count;
  }

  // A step toward `target` (an alternative, or a condition), or kNoneU32.
  std::uint32_t toward(std::uint32_t target, Random& random) {
    std::uint32_t want = target < targets_.alternatives ? lacking(target)
                         : target < targets_.alternatives + targets_.conditions
                             ? static_cast<std::uint32_t>(target - targets_.alternatives)
                             : kNoneU32;
    for (std::size_t depth = 0; depth < kAimDepth && want != kNoneU32; ++depth) {
      if (met(want)) return kNoneU32;
      const std::uint32_t begin = moves_.producer_starts[want];
      const std::uint32_t end = moves_.producer_starts[want + 1];
      if (begin == end) return kNoneU32;
      // A window of the producers, from a random one, when there are many.
      const std::uint32_t count = std::min<std::uint32_t>(end - begin, kAimWindow);
      const auto offset = static_cast<std::uint32_t>(random.below(end - begin));
      std::uint32_t best = kNoneU32;
      std::uint32_t best_lack = kNoneU32;
      std::uint32_t ties = 0;
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t p = moves_.producers[begin + (offset + i) % (end - begin)];
        const std::uint32_t lack = lacking_count(p);
        if (lack < best_lack) {
          best = p;
          best_lack = lack;
          ties = 1;
        } else if (lack == best_lack && random.below(++ties) == 0) {
          best = p;
        }
      }
      if (best_lack == 0) return best;
      want = lacking(best);
    }
    return kNoneU32;
  }

  [[nodiscard]] bool met(std::uint32_t c) const {
    return values_[moves_.condition_aspect[c]] == moves_.condition_value[c];
  }
  // Where `alt` is to wait: the list of the first cold condition it lacks,
  // or of its slot when its hot values do not match; nullptr when it applies.
  [[nodiscard]] std::uint32_t* wait_list(std::uint32_t alt) {
    for (std::uint32_t n = moves_.need_starts[alt]; n < moves_.need_starts[alt + 1]; ++n) {
      if (!met(moves_.needs[n])) return &heads_[moves_.needs[n]];
    }
    if ((hot_key_ & Moves::byte_mask(moves_.hot_mask[alt])) != moves_.hot_pattern[alt]) {
      return &slot_heads_[moves_.slot_of[alt]];
    }
    return nullptr;
  }
  void add_move(std::uint32_t alt) {
    in_moves_[alt] = 1;
    moves_now_.push_back(alt);
  }

  void begin() {
    values_.assign(moves_.story.aspect_count(), 0);
    hot_key_ = 0;
    heads_ = moves_.start_heads;
    slot_heads_ = moves_.start_slot_heads;
    next_ = moves_.start_next;
    in_moves_.assign(moves_.story.alternative_count(), 0);
    moves_now_.clear();
    for (const std::uint32_t alt : moves_.start_moves) add_move(alt);
  }

  // A move drawn uniformly among those that apply, or kNoneU32 when none does.
  std::uint32_t draw(Random& random) {
    while (!moves_now_.empty()) {
      const std::size_t i = random.below(moves_now_.size());
      const std::uint32_t alt = moves_now_[i];
      std::uint32_t* list = wait_list(alt);
      if (list == nullptr) return alt;
      moves_now_[i] = moves_now_.back();
      moves_now_.pop_back();
      in_moves_[alt] = 0;
      next_[alt] = *list;
      *list = alt;
    }
    return kNoneU32;
  }

  // Looks again at the alternatives of a list whose condition or slot the
  // state now holds.
  void wake(std::uint32_t& head, std::uint32_t node, Trail& trail) {
    std::uint32_t alt = head;
    head = kNoneU32;
    while (alt != kNoneU32) {
      const std::uint32_t following = next_[alt];
      std::uint32_t* list = wait_list(alt);
      if (list != nullptr) {
        next_[alt] = *list;
        *list = alt;
      } else {
        if (targets_.open[alt] != 0 && marks_.mark(alt)) trail.hits.push_back({alt, node});
        // One that changes nothing is never drawn and need not wait again:
        // a walk records each target once.
        if (moves_.changes[alt] != 0 && in_moves_[alt] == 0) add_move(alt);
      }
      alt = following;
    }
  }

  void record_goals(std::uint32_t node, Trail& trail, bool ended = false) {
    for (std::size_t g = 0; g < moves_.goals.size(); ++g) {
      const std::size_t t = targets_.alternatives + targets_.conditions + g;
      if (targets_.open[t] == 0) continue;
      const bool holds = moves_.goal_holds(
          g, values_, [&](std::uint32_t a) { return moves_.applies(a, values_); }, ended);
      if (holds && marks_.mark(t)) trail.hits.push_back({static_cast<std::uint32_t>(t), node});
    }
  }

  const Moves& moves_;
  const Targets& targets_;
  std::vector<std::uint32_t> values_;
  std::uint64_t hot_key_ = 0;
  std::vector<std::uint32_t> heads_;
  std::vector<std::uint32_t> slot_heads_;
  std::vector<std::uint32_t> next_;
  std::vector<std::uint8_t> in_moves_;
  std::vector<std::uint32_t> moves_now_;
  std::vector<std::uint32_t> brought_;
  SeenStates seen_;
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
      if (!moves_.endings.empty() && moves_.ends(values_)) {
        // Play ends here: no event applies, and nothing follows.
        applicable.clear();
        if (record(node, applicable, trail, target, true)) return;
        continue;
      }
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
              std::size_t target, bool ended = false) {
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
      const bool holds = moves_.goal_holds(
          g, values_,
          [&](std::uint32_t a) {
            return std::binary_search(applicable.begin(), applicable.end(), a);
          },
          ended);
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
    if (!stop_ && targets_.remaining > 0) aims();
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
    const std::size_t most_nodes =
        result_.paths.size() +
        std::max(kMinWalkNodes, kWalkNodesPerAlternative * story_.alternative_count());
    for (std::size_t round = 0; round < kMaxWalkRounds && targets_.remaining > 0 && !stop_ &&
                                result_.paths.size() < most_nodes;
         ++round) {
      const std::size_t steps = std::min(kWalkSteps, kFirstWalkSteps << (round / 2));
      std::vector<Trail> trails(kWalksPerRound);
      run_tasks(
          kWalksPerRound, threads_, [&] { return std::make_unique<Walker>(moves_, targets_); },
          [&](Walker& walker, std::size_t task) {
            walker.walk(mix(round * kWalksPerRound + task + 1), steps, stop_, trails[task]);
            trails[task].keep_paths_to_hits();
          },
          deadline_, options_.cancelled, stop_);
      const std::size_t settled = merge(trails);
      stats_.walked += settled;
      if (settled == 0 && steps == kWalkSteps) break;
    }
  }

  // Walks aimed at each alternative and condition left, a task per batch.
  void aims() {
    std::vector<std::uint32_t> order;
    for (std::size_t t = 0; t < targets_.alternatives + targets_.conditions; ++t) {
      if (targets_.open[t] != 0) order.push_back(static_cast<std::uint32_t>(t));
    }
    const std::size_t tasks = (order.size() + kAimsPerTask - 1) / kAimsPerTask;
    for (std::size_t first = 0; first < tasks && !stop_; first += kWalksPerRound) {
      const std::size_t round = std::min(kWalksPerRound, tasks - first);
      std::vector<Trail> trails(round);
      run_tasks(
          round, threads_, [&] { return std::make_unique<Walker>(moves_, targets_); },
          [&](Walker& walker, std::size_t task) {
            const std::size_t from = (first + task) * kAimsPerTask;
            const std::size_t to = std::min(order.size(), from + kAimsPerTask);
            walker.aim(mix(~(first + task)), std::span(order).subspan(from, to - from), kAimSteps,
                       stop_, trails[task]);
            trails[task].keep_paths_to_hits();
          },
          deadline_, options_.cancelled, stop_);
      merge(trails);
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
    if (result_.paths.size() == 0) result_.paths.add_path({});  // the start
    for (Trail& trail : trails) {
      stats_.states += trail.states;
      const std::vector<std::uint8_t> holds = replay(trail);
      std::vector<PathNode> tree(trail.parents.size(), kNoNode);
      tree[0] = 0;
      for (std::size_t h = 0; h < trail.hits.size(); ++h) {
        const Hit& hit = trail.hits[h];
        if (holds[h] == 0 || targets_.open[hit.target] == 0) continue;
        settle(hit.target, tree_node(trail, hit.node, tree));
        ++settled;
      }
    }
    return settled;
  }

  // Replays the trail from the start, once for all its hits: by hit, whether
  // every step on its path applies where it is taken and the target holds
  // where it ends (a check against a hash that met another state). Depth
  // first, with the values put back on the way up.
  std::vector<std::uint8_t> replay(const Trail& trail) {
    const std::size_t nodes = trail.parents.size();
    std::vector<std::uint8_t> holds(trail.hits.size(), 0);
    // Children and hits by node, in the order of their numbers.
    std::vector<std::uint32_t> child_starts(nodes + 1, 0);
    for (std::size_t n = 1; n < nodes; ++n) ++child_starts[trail.parents[n] + 1];
    for (std::size_t n = 0; n < nodes; ++n) child_starts[n + 1] += child_starts[n];
    std::vector<std::uint32_t> children(nodes > 0 ? nodes - 1 : 0);
    {
      std::vector<std::uint32_t> fill(child_starts.begin(), child_starts.end() - 1);
      for (std::size_t n = 1; n < nodes; ++n) {
        children[fill[trail.parents[n]]++] = static_cast<std::uint32_t>(n);
      }
    }
    std::vector<std::uint32_t> hit_starts(nodes + 1, 0);
    for (const Hit& hit : trail.hits) ++hit_starts[hit.node + 1];
    for (std::size_t n = 0; n < nodes; ++n) hit_starts[n + 1] += hit_starts[n];
    std::vector<std::uint32_t> hits_at(trail.hits.size());
    {
      std::vector<std::uint32_t> fill(hit_starts.begin(), hit_starts.end() - 1);
      for (std::size_t h = 0; h < trail.hits.size(); ++h) {
        hits_at[fill[trail.hits[h].node]++] = static_cast<std::uint32_t>(h);
      }
    }
    values_.assign(story_.aspect_count(), 0);
    // The values a step replaced, to put back; by open node, where its own begin.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> undo;
    struct Open {
      std::uint32_t node;
      std::uint32_t next_child;  // index into children
      std::size_t undo_size;
    };
    std::vector<Open> stack;
    // Whether play ends at the node entered; then no step is taken from it.
    const auto enter = [&](std::uint32_t node) {
      const bool ended = !moves_.endings.empty() && moves_.ends(values_);
      for (std::uint32_t i = hit_starts[node]; i < hit_starts[node + 1]; ++i) {
        holds[hits_at[i]] = target_holds(trail.hits[hits_at[i]].target, ended) ? 1 : 0;
      }
      return ended;
    };
    const auto entered = [&](std::uint32_t node, std::size_t undo_size) {
      const bool ended = enter(node);
      return Open{node, ended ? child_starts[node + 1] : child_starts[node], undo_size};
    };
    stack.push_back(entered(0, 0));
    while (!stack.empty()) {
      Open& top = stack.back();
      if (top.next_child == child_starts[top.node + 1]) {
        for (std::size_t u = undo.size(); u > top.undo_size; --u) {
          values_[undo[u - 1].first] = undo[u - 1].second;
        }
        undo.resize(top.undo_size);
        stack.pop_back();
        continue;
      }
      const std::uint32_t child = children[top.next_child++];
      const std::uint32_t alt = trail.steps[child];
      // A step that does not apply: nothing below it counts.
      if (!fixpoint_alive(alt) || !moves_.applies(alt, values_)) continue;
      const std::size_t mark = undo.size();
      for (const CompactEntry& e : story_.entries_of(alt)) {
        if (e.from == e.to) continue;
        undo.emplace_back(e.aspect, values_[e.aspect]);
        values_[e.aspect] = e.to;
      }
      stack.push_back(entered(child, mark));
    }
    return holds;
  }

  [[nodiscard]] bool fixpoint_alive(std::uint32_t alt) const {
    return alt < story_.alternative_count() && moves_.fixpoint.alive[alt];
  }

  // Whether the target holds in the values at hand; where play has ended
  // (`ended`), no alternative applies.
  [[nodiscard]] bool target_holds(std::size_t target, bool ended) const {
    if (target < targets_.alternatives) return !ended && moves_.applies(target, values_);
    if (target < targets_.alternatives + targets_.conditions) {
      return moves_.condition_value[target - targets_.alternatives] ==
             values_[moves_.condition_aspect[target - targets_.alternatives]];
    }
    return moves_.goal_holds(
        target - targets_.alternatives - targets_.conditions, values_,
        [&](std::uint32_t a) { return moves_.applies(a, values_); }, ended);
  }

  // The node of the result's path tree for a trail node, adding the steps
  // above it that have none yet.
  PathNode tree_node(const Trail& trail, std::uint32_t node, std::vector<PathNode>& tree) {
    chain_.clear();
    std::uint32_t n = node;
    for (; tree[n] == kNoNode; n = trail.parents[n]) chain_.push_back(n);
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
      tree[*it] = result_.paths.add_step(tree[trail.parents[*it]], trail.steps[*it]);
    }
    return tree[node];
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
  std::vector<std::uint32_t> chain_;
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
