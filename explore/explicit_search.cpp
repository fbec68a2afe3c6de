// The explicit search: breadth first over packed states, then what follows
// from it (verdicts, stuck states, soft locks and points of no return).
//
// The search expands a layer of states in batches. The first half of a batch,
// finding the alternatives that apply in each state, reads only the stored
// states and could run on many threads; the second half, storing the new
// states, runs in the fixed order of states and alternatives, so that the
// numbering of states, and with it every path, is the same however the first
// half is spread.
#include "explore/explicit_search.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <numeric>
#include <type_traits>

#include "explore/state_set.h"

namespace plotweave::explore {
namespace {

constexpr std::size_t kWordBits = 64;
// Alternatives found applicable before a batch's states are stored.
constexpr std::size_t kBatchTransitions = std::size_t{1} << 15;
// How far ahead the storing half computes successors and prefetches their slots.
// Two stages: the slot is fetched kLookahead items ahead, the state its first
// probe compares with kLookahead / 2 items ahead.
constexpr std::size_t kLookahead = 16;

// Where each aspect's value sits in a packed state: fields never straddle
// words; an aspect of one value takes no bits.
struct Layout {
  struct Field {
    std::uint32_t word = 0;
    std::uint32_t shift = 0;
    std::uint64_t mask = 0;  // of the value, before shifting
  };
  std::vector<Field> fields;  // by aspect
  std::size_t words = 0;
  // Per word and bit, the aspect whose field holds the bit.
  std::vector<std::uint32_t> owners;

  explicit Layout(const CompactStory& story) {
    fields.resize(story.aspect_count());
    std::size_t used = kWordBits;  // bits used in the current word; none open yet
    for (std::size_t a = 0; a < story.aspect_count(); ++a) {
      const std::uint32_t count = story.value_counts[a];
      const auto width = static_cast<std::size_t>(count <= 1 ? 0 : std::bit_width(count - 1U));
      if (width == 0) continue;
      if (used + width > kWordBits) {
        ++words;
        used = 0;
        owners.resize(words * kWordBits, 0xFFFFFFFFU);
      }
      Field& field = fields[a];
      field.word = static_cast<std::uint32_t>(words - 1);
      field.shift = static_cast<std::uint32_t>(used);
      field.mask = width == kWordBits ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
      for (std::size_t b = 0; b < width; ++b) {
        owners[(words - 1) * kWordBits + used + b] = static_cast<std::uint32_t>(a);
      }
      used += width;
    }
    // A story whose aspects all have one value still has a (constant) state.
    if (words == 0) {
      words = 1;
      owners.resize(kWordBits, 0xFFFFFFFFU);
      used = 0;
    }
    top_bit_free = words == 1 && used < kWordBits;
    narrow_bits = words == 1 ? used : kWordBits;
  }
  bool top_bit_free = false;
  std::size_t narrow_bits = 0;  // the bits a one-word state uses
  [[nodiscard]] std::uint64_t value(const std::uint64_t* state, std::size_t aspect) const {
    const Field& field = fields[aspect];
    if (field.mask == 0) return 0;
    return (state[field.word] >> field.shift) & field.mask;
  }
};

// The alternatives in the form the search tests and applies them: per word
// touched, a mask and the bits required, and a mask and the bits set.
struct WordTest {
  std::uint32_t word;
  std::uint64_t mask;
  std::uint64_t bits;
};

struct Compiled {
  std::vector<std::uint32_t> test_starts;  // by alternative, + 1
  std::vector<WordTest> tests;
  std::vector<std::uint32_t> set_starts;
  std::vector<WordTest> sets;  // mask: the bits cleared; bits: the bits set
  std::vector<bool> changes;   // some entry's to differs from its from

  Compiled() = default;  // for the fixpoint alone, which tests nothing
  Compiled(const CompactStory& story, const Layout& layout) {
    const std::size_t count = story.alternative_count();
    test_starts.reserve(count + 1);
    set_starts.reserve(count + 1);
    changes.resize(count);
    test_starts.push_back(0);
    set_starts.push_back(0);
    for (std::size_t alt = 0; alt < count; ++alt) {
      const std::size_t test_begin = tests.size();
      const std::size_t set_begin = sets.size();
      for (const CompactEntry& entry : story.entries_of(alt)) {
        const Layout::Field& field = layout.fields[entry.aspect];
        if (entry.from != entry.to) changes[alt] = true;
        if (field.mask == 0) continue;
        add(tests, test_begin, field.word, field.mask << field.shift,
            std::uint64_t{entry.from} << field.shift);
        if (entry.from != entry.to) {
          add(sets, set_begin, field.word, field.mask << field.shift,
              std::uint64_t{entry.to} << field.shift);
        }
      }
      test_starts.push_back(static_cast<std::uint32_t>(tests.size()));
      set_starts.push_back(static_cast<std::uint32_t>(sets.size()));
    }
  }

  [[nodiscard]] bool applies(std::size_t alt, const std::uint64_t* state) const {
    for (std::uint32_t t = test_starts[alt]; t < test_starts[alt + 1]; ++t) {
      if ((state[tests[t].word] & tests[t].mask) != tests[t].bits) return false;
    }
    return true;
  }
  // Writes the successor into `out` (a copy of `state`) and returns its hash,
  // updated from `hash`, the hash of `state`.
  template <bool kHashed>
  std::uint64_t apply(std::size_t alt, const std::uint64_t* state, std::size_t words,
                      std::uint64_t hash, std::uint64_t* out) const {
    for (std::size_t w = 0; w < words; ++w) out[w] = state[w];
    for (std::uint32_t s = set_starts[alt]; s < set_starts[alt + 1]; ++s) {
      const WordTest& set = sets[s];
      const std::uint64_t old = out[set.word];
      const std::uint64_t now = (old & ~set.mask) | set.bits;
      out[set.word] = now;
      if constexpr (kHashed) hash ^= word_hash(set.word, old) ^ word_hash(set.word, now);
    }
    return hash;
  }

 private:
  // Merges the entry into the record of its word, if the alternative has one.
  static void add(std::vector<WordTest>& list, std::size_t begin, std::uint32_t word,
                  std::uint64_t mask, std::uint64_t bits) {
    for (std::size_t i = begin; i < list.size(); ++i) {
      if (list[i].word == word) {
        list[i].mask |= mask;
        list[i].bits |= bits;
        return;
      }
    }
    list.push_back({word, mask, bits});
  }
};

// The alternatives that can apply in a state, found without testing every
// alternative of the story: each alternative is filed under one condition it
// requires and looked at only in states where that condition holds. An
// alternative that requires some value other than a default is filed under
// the one of those that the fewest alternatives require; one that requires
// defaults only, under the default of its aspect that most alternatives
// change away from its default (the one least likely to still hold it).
struct CandidateIndex {
  std::vector<std::uint64_t> condition_starts;
  // A filed alternative with the test of one word it needs, kept inline so
  // that most candidates are turned down without looking up the alternative.
  struct Candidate {
    std::uint32_t alternative;
    std::uint32_t word;
    std::uint64_t mask;
    std::uint64_t bits;
  };
  std::vector<std::uint32_t> bucket_starts;  // by condition, + 1
  std::vector<Candidate> buckets;
  std::vector<std::uint32_t> default_keys;     // aspects whose default files some alternative
  mutable std::vector<std::uint32_t> merged_;  // scratch for applicable()

  CandidateIndex() = default;  // for the fixpoint alone, which finds nothing
  CandidateIndex(const CompactStory& story, const Fixpoint& fixpoint, const Compiled& compiled)
      : condition_starts(fixpoint.condition_starts) {
    const std::uint64_t conditions = condition_starts.back();
    std::vector<std::uint32_t> leaving(story.aspect_count(), 0);
    std::vector<std::uint32_t> requirers(conditions, 0);
    for (const CompactEntry& entry : story.entries) {
      if (entry.from == 0 && entry.to != 0) ++leaving[entry.aspect];
      ++requirers[condition_starts[entry.aspect] + entry.from];
    }
    const auto key = [&](std::size_t alt) -> std::uint64_t {
      const CompactEntry* best = nullptr;    // the default least likely to hold
      const CompactEntry* rarest = nullptr;  // the other value fewest alternatives require
      for (const CompactEntry& entry : story.entries_of(alt)) {
        const std::uint64_t c = condition_starts[entry.aspect] + entry.from;
        if (entry.from != 0) {
          if (rarest == nullptr ||
              requirers[c] < requirers[condition_starts[rarest->aspect] + rarest->from]) {
            rarest = &entry;
          }
        } else if (best == nullptr || leaving[entry.aspect] > leaving[best->aspect]) {
          best = &entry;
        }
      }
      if (rarest != nullptr) return condition_starts[rarest->aspect] + rarest->from;
      return best == nullptr ? conditions : condition_starts[best->aspect];
    };
    bucket_starts.assign(conditions + 2, 0);  // the last: alternatives without entries
    std::vector<std::uint64_t> keys(story.alternative_count(), conditions);
    std::vector<bool> default_key(story.aspect_count(), false);
    for (std::size_t alt = 0; alt < story.alternative_count(); ++alt) {
      if (!fixpoint.alive[alt]) continue;  // proved never to apply
      keys[alt] = key(alt);
      ++bucket_starts[keys[alt] + 1];
    }
    for (std::uint64_t c = 0; c <= conditions; ++c) bucket_starts[c + 1] += bucket_starts[c];
    buckets.resize(bucket_starts.back());
    std::vector<std::uint32_t> fill(bucket_starts.begin(), bucket_starts.end() - 1);
    for (std::size_t alt = 0; alt < story.alternative_count(); ++alt) {
      if (!fixpoint.alive[alt]) continue;
      // The inline test: the word of the alternative whose test is not that
      // of the key alone (its last), or any, or none.
      Candidate candidate{static_cast<std::uint32_t>(alt), 0, 0, 0};
      if (compiled.test_starts[alt + 1] > compiled.test_starts[alt]) {
        const WordTest& test = compiled.tests[compiled.test_starts[alt + 1] - 1];
        candidate.word = test.word;
        candidate.mask = test.mask;
        candidate.bits = test.bits;
      }
      buckets[fill[keys[alt]]++] = candidate;
    }
    for (std::size_t a = 0; a < story.aspect_count(); ++a) {
      const std::uint64_t c = condition_starts[a];
      if (story.value_counts[a] > 0 && bucket_starts[c + 1] > bucket_starts[c]) {
        default_keys.push_back(static_cast<std::uint32_t>(a));
      }
    }
  }

  // Appends the alternatives that apply in `state`, ascending.
  void applicable(const std::uint64_t* state, const Layout& layout, const Compiled& compiled,
                  std::vector<std::uint32_t>& out) const {
    const std::size_t begin = out.size();
    const auto take = [&](std::uint64_t condition) {
      for (std::uint32_t b = bucket_starts[condition]; b < bucket_starts[condition + 1]; ++b) {
        const Candidate& candidate = buckets[b];
        if ((state[candidate.word] & candidate.mask) != candidate.bits) continue;
        if (compiled.applies(candidate.alternative, state)) out.push_back(candidate.alternative);
      }
    };
    take(condition_starts.back());  // alternatives without entries apply everywhere
    for (const std::uint32_t aspect : default_keys) {
      if (layout.value(state, aspect) == 0) take(condition_starts[aspect]);
    }
    for (std::size_t w = 0; w < layout.words; ++w) {
      std::uint64_t rest = state[w];
      while (rest != 0) {
        const auto bit = static_cast<std::size_t>(std::countr_zero(rest));
        const std::uint32_t aspect = layout.owners[w * kWordBits + bit];
        const Layout::Field& field = layout.fields[aspect];
        const std::uint64_t value = (state[w] >> field.shift) & field.mask;
        rest &= ~(field.mask << field.shift);
        take(condition_starts[aspect] + value);
      }
    }
    // Back into the order of events and alternatives.
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(begin), out.end());
  }
};

// A value that is not known yet, for "the first state where ...".
constexpr PathNode kNone = kNoNode;

// How many states the search can store at most: the limit, or fewer when the
// story's aspects allow fewer assignments of values.
std::uint64_t state_bound(const CompactStory& story, std::uint64_t max_states) {
  std::uint64_t bound = 1;
  for (const std::uint32_t count : story.value_counts) {
    if (count > 1) bound = bound > max_states / count ? max_states : bound * count;
  }
  return std::min(bound, max_states);
}

template <class StateSet>
StateSet make_set(const Layout& layout, std::uint64_t bound, bool numbers_found) {
  if constexpr (std::is_same_v<StateSet, DirectStateSet>) {
    return DirectStateSet(layout.narrow_bits, bound, numbers_found);
  } else {
    return StateSet(layout.words, bound, numbers_found);
  }
}

template <class StateSet>
class Search {
  static constexpr bool kHashed = !std::is_same_v<StateSet, DirectStateSet>;

 public:
  Search(const CompactStory& story, const Fixpoint& fixpoint, const ExploreOptions& options,
         const Layout& layout)
      : story_(story),
        fixpoint_(fixpoint),
        options_(options),
        layout_(layout),
        // The fixpoint alone stores no state and tests no alternative.
        compiled_(options.max_states == 0 ? Compiled() : Compiled(story, layout_)),
        index_(options.max_states == 0 ? CandidateIndex()
                                       : CandidateIndex(story, fixpoint, compiled_)),
        set_(make_set<StateSet>(layout, state_bound(story, options.max_states),
                                !options.goals.empty())),
        alt_first_(story.alternative_count(), kNone),
        alt_states_(story.alternative_count(), 0),
        condition_first_(fixpoint.condition_starts.back(), kNone),
        goal_first_(options.goals.size(), kNone) {
    with_goals_ = !options.goals.empty();
    for (const GoalTarget& goal : options.goals) {
      std::vector<PartCheck>& checks = goal_checks_.emplace_back();
      for (const GoalPart& part : goal.parts) {
        PartCheck& check = checks.emplace_back();
        check.condition = part.condition;
        if (part.events.empty()) continue;
        check.alternatives.assign(story.alternative_count(), false);
        for (const std::uint64_t event : part.events) {
          for (std::uint32_t alt = story.event_starts[event]; alt < story.event_starts[event + 1];
               ++alt) {
            check.alternatives[alt] = true;
          }
        }
      }
    }
  }

  void run(Exploration& result) {
    SearchStats& stats = result.search;
    stats.max_states = options_.max_states;
    PathTree& tree = result.paths;
    if (options_.max_states == 0) return;

    const std::size_t words = layout_.words;
    // Room for every state the limit and the story allow, reserved but not
    // touched, so that growing never copies the tree.
    tree.reserve(state_bound(story_, options_.max_states));
    std::vector<std::uint64_t> start(words, 0);
    set_.insert(start.data(), state_hash(start.data(), words));
    tree.add_start();
    for (std::size_t a = 0; a < story_.aspect_count(); ++a) {
      if (story_.value_counts[a] > 0) condition_first_[fixpoint_.condition_starts[a]] = 0;
    }

    std::size_t layer_end = 1;
    std::size_t next = 0;  // the next state to expand
    bool stopped = false;
    std::vector<std::uint32_t> applicable;
    std::vector<std::uint32_t> state_ends;    // per state of the batch, its end in `applicable`
    std::vector<std::uint64_t> batch_hashes;  // per state of the batch
    std::vector<std::uint32_t> item_state;    // per applicable alternative, its state
    std::vector<std::uint64_t> ring(kLookahead * std::max<std::size_t>(words, 1));
    std::vector<std::uint64_t> ring_hash(kLookahead);
    if (with_goals_) edge_starts_.push_back(0);

    while (next < set_.size() && !stopped) {
      // First half: the alternatives that apply in each state of the batch.
      applicable.clear();
      state_ends.clear();
      batch_hashes.clear();
      const std::size_t batch_begin = next;
      while (next < layer_end && applicable.size() < kBatchTransitions) {
        const std::uint64_t* state = set_.state(static_cast<std::uint32_t>(next));
        index_.applicable(state, layout_, compiled_, applicable);
        state_ends.push_back(static_cast<std::uint32_t>(applicable.size()));
        batch_hashes.push_back(kHashed ? state_hash(state, words) : 0);
        ++next;
      }
      // Second half, in order: record, then store the successors. The
      // successor of item k is computed kLookahead items ahead of its use.
      const std::size_t items = applicable.size();
      item_state.resize(items);
      {
        std::size_t item = 0;
        for (std::size_t s = 0; s < state_ends.size(); ++s) {
          for (; item < state_ends[s]; ++item) {
            item_state[item] = static_cast<std::uint32_t>(batch_begin + s);
          }
        }
      }
      const auto prepare = [&](std::size_t item) {
        const std::uint32_t alt = applicable[item];
        if (!compiled_.changes[alt]) return;
        const std::uint32_t from = item_state[item];
        std::uint64_t* out = ring.data() + (item % kLookahead) * words;
        ring_hash[item % kLookahead] = compiled_.apply<kHashed>(
            alt, set_.state(from), words, batch_hashes[from - batch_begin], out);
        set_.prefetch(ring_hash[item % kLookahead]);
        set_.prefetch_slot(*out);
      };
      for (std::size_t k = 0; k < std::min(items, kLookahead); ++k) prepare(k);
      std::size_t item = 0;
      for (std::size_t s = 0; s < state_ends.size() && !stopped; ++s) {
        const auto state = static_cast<std::uint32_t>(batch_begin + s);
        begin_state(state, applicable, item, state_ends[s]);
        for (; item < state_ends[s]; ++item) {
          const std::uint32_t alt = applicable[item];
          ++stats.transitions;
          if (compiled_.changes[alt]) {
            const std::uint64_t* successor = ring.data() + (item % kLookahead) * words;
            const std::uint64_t hash = ring_hash[item % kLookahead];
            std::uint32_t found = set_.find(successor, hash);
            if (found == kAbsent) {
              if (set_.size() >= options_.max_states) {
                stopped = true;
                stopped_in_ = state;
                break;
              }
              found = set_.insert(successor, hash);
              tree.add(state, alt);
              for (const CompactEntry& entry : story_.entries_of(alt)) {
                PathNode& first =
                    condition_first_[fixpoint_.condition_starts[entry.aspect] + entry.to];
                if (first == kNone) first = found;
              }
            }
            if (with_goals_) edges_.push_back({found, alt});
          }
          if (item + kLookahead < items) prepare(item + kLookahead);
          if (item + kLookahead / 2 < items &&
              compiled_.changes[applicable[item + kLookahead / 2]]) {
            set_.prefetch_state(ring_hash[(item + kLookahead / 2) % kLookahead]);
          }
        }
        if (with_goals_ && !stopped) edge_starts_.push_back(edges_.size());
      }
      if (!stopped && next == layer_end) {
        if (set_.size() > layer_end) tree.end_layer();
        layer_end = set_.size();
      }
      if (options_.progress) {
        options_.progress({Engine::Explicit, set_.size(),
                           tree.distance(static_cast<PathNode>(set_.size() - 1)),
                           options_.max_states});
      }
    }
    if (stopped) {
      // The states stored but not expanded: where alternatives apply in
      // them, they are reachable all the same.
      if (set_.size() > layer_end) tree.end_layer();
      for (std::size_t s = stopped_in_ + 1; s < set_.size(); ++s) {
        applicable.clear();
        const std::uint64_t* state = set_.state(static_cast<std::uint32_t>(s));
        index_.applicable(state, layout_, compiled_, applicable);
        for (const std::uint32_t alt : applicable) {
          if (alt_first_[alt] == kNone) alt_first_[alt] = static_cast<PathNode>(s);
        }
        static_cast<void>(
            reaches_goals(static_cast<PathNode>(s), applicable, 0, applicable.size()));
      }
    }
    stats.complete = !stopped;
    stats.stored = set_.size();
    stats.states = set_.size();
    stats.depth = tree.distance(static_cast<PathNode>(set_.size() - 1));
  }

  void finish(Exploration& result) {
    const bool complete = result.search.complete;
    const std::size_t examples = options_.examples;
    result.stuck.count = stuck_.size();
    for (std::size_t i = 0; i < stuck_.size() && i < examples; ++i) {
      result.stuck.examples.push_back(example(stuck_[i]));
    }
    fill_verdicts(result);
    if (with_goals_ && complete) soft_locks(result);
  }

 private:
  struct Edge {
    std::uint32_t target;
    std::uint32_t alternative;
  };

  // Before a state's successors are stored: what applies there, whether it
  // is stuck, whether it reaches a goal.
  void begin_state(std::uint32_t state, const std::vector<std::uint32_t>& applicable,
                   std::size_t begin, std::size_t end) {
    bool moves = false;
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint32_t alt = applicable[i];
      if (alt_first_[alt] == kNone) alt_first_[alt] = state;
      ++alt_states_[alt];
      moves = moves || compiled_.changes[alt];
    }
    if (!moves) stuck_.push_back(state);
    if (with_goals_) reaches_goal_.push_back(reaches_goals(state, applicable, begin, end));
  }

  // Whether some goal holds in `state`, where the alternatives applicable[begin, end)
  // apply; records the first state of each goal that holds.
  bool reaches_goals(PathNode state, const std::vector<std::uint32_t>& applicable,
                     std::size_t begin, std::size_t end) {
    const std::uint64_t* packed = set_.state(state);
    bool any = false;
    for (std::size_t g = 0; g < goal_checks_.size(); ++g) {
      bool holds = true;
      for (const PartCheck& check : goal_checks_[g]) {
        if (check.condition) {
          holds = layout_.value(packed, check.condition->aspect) == check.condition->value;
        } else {
          holds = false;
          for (std::size_t i = begin; i < end && !holds; ++i) {
            holds = check.alternatives[applicable[i]];
          }
        }
        if (!holds) break;
      }
      if (holds && goal_first_[g] == kNone) goal_first_[g] = state;
      any = any || holds;
    }
    return any;
  }

  StateExample example(PathNode state) const {
    StateExample out;
    out.node = state;
    const std::uint64_t* packed = set_.state(state);
    for (std::size_t a = 0; a < story_.aspect_count(); ++a) {
      const std::uint64_t value = layout_.value(packed, a);
      if (value != 0) out.values.push_back({a, value});
    }
    return out;
  }

  void fill_verdicts(Exploration& result) const {
    const bool complete = result.search.complete;
    const PathTree& tree = result.paths;
    result.events.resize(story_.event_count());
    for (std::size_t e = 0; e < story_.event_count(); ++e) {
      EventResult& event = result.events[e];
      bool all_fixpoint = true;
      bool all_never = true;
      const bool keep = options_.alternative_results;
      if (keep) event.alternatives.reserve(story_.event_starts[e + 1] - story_.event_starts[e]);
      AlternativeResult scratch;
      for (std::uint32_t alt = story_.event_starts[e]; alt < story_.event_starts[e + 1]; ++alt) {
        if (!keep) scratch = AlternativeResult{};
        AlternativeResult& out = keep ? event.alternatives.emplace_back() : scratch;
        if (complete) out.states = alt_states_[alt];
        if (!fixpoint_.alive[alt]) {
          out.verdict = Verdict::Never;
          out.proof = Proof::Fixpoint;
          for (const CompactEntry& entry : story_.entries_of(alt)) {
            if (keep && !fixpoint_.holds_possibly(entry.aspect, entry.from)) {
              out.blocked_by.push_back({entry.aspect, entry.from});
            }
          }
          continue;
        }
        all_fixpoint = false;
        if (alt_first_[alt] != kNone) {
          out.verdict = Verdict::Reachable;
          out.at.node = alt_first_[alt];
          all_never = false;
          if (event.at.node == kNone || tree.distance(out.at.node) < tree.distance(event.at.node)) {
            event.at.node = out.at.node;
          }
        } else if (complete) {
          out.verdict = Verdict::Never;
          out.proof = Proof::Search;
        } else {
          all_never = false;
        }
      }
      if (event.at.node != kNone) {
        event.verdict = Verdict::Reachable;
      } else if (all_never) {
        event.verdict = Verdict::Never;
        event.proof = all_fixpoint ? Proof::Fixpoint : Proof::Search;
      }
    }

    result.conditions.reserve(condition_first_.size());
    for (std::size_t a = 0; a < story_.aspect_count(); ++a) {
      for (std::uint64_t v = 0; v < story_.value_counts[a]; ++v) {
        const std::uint64_t c = fixpoint_.condition_starts[a] + v;
        ConditionResult& out = result.conditions.emplace_back();
        out.condition = {a, v};
        if (!fixpoint_.possible[c]) {
          out.verdict = Verdict::Never;
          out.proof = Proof::Fixpoint;
        } else if (condition_first_[c] != kNone) {
          out.verdict = Verdict::Reachable;
          out.at.node = condition_first_[c];
        } else if (complete) {
          out.verdict = Verdict::Never;
          out.proof = Proof::Search;
        }
      }
    }

    for (std::size_t g = 0; g < options_.goals.size(); ++g) {
      const GoalTarget& goal = options_.goals[g];
      GoalResult& out = result.goals.emplace_back();
      out.text = goal.text;
      // Never by the fixpoint when one part can never hold: a condition
      // outside it, or events none of whose alternatives is alive.
      bool fixpoint_never = false;
      for (const GoalPart& part : goal.parts) {
        if (part.condition) {
          const Condition& c = *part.condition;
          if (!fixpoint_.possible[fixpoint_.condition_starts[c.aspect] + c.value]) {
            fixpoint_never = true;
            out.blocked_by.push_back(c);
          }
          continue;
        }
        bool alive = false;
        for (const std::uint64_t event : part.events) {
          for (std::uint32_t alt = story_.event_starts[event]; alt < story_.event_starts[event + 1];
               ++alt) {
            alive = alive || fixpoint_.alive[alt];
          }
        }
        fixpoint_never = fixpoint_never || !alive;
      }
      if (fixpoint_never) {
        out.verdict = Verdict::Never;
        out.proof = Proof::Fixpoint;
      } else if (goal_first_[g] != kNone) {
        out.verdict = Verdict::Reachable;
        out.at.node = goal_first_[g];
      } else if (complete) {
        out.verdict = Verdict::Never;
        out.proof = Proof::Search;
      }
    }
  }

  // Soft locks and points of no return, from the search's edges read backwards.
  void soft_locks(Exploration& result) const {
    const std::size_t states = set_.size();
    std::vector<std::uint64_t> in_starts(states + 1, 0);
    for (const Edge& edge : edges_) ++in_starts[edge.target + 1];
    for (std::size_t s = 0; s < states; ++s) in_starts[s + 1] += in_starts[s];
    std::vector<std::uint32_t> sources(edges_.size());
    {
      std::vector<std::uint64_t> fill(in_starts.begin(), in_starts.end() - 1);
      for (std::size_t s = 0; s < states; ++s) {
        for (std::uint64_t e = edge_starts_[s]; e < edge_starts_[s + 1]; ++e) {
          sources[fill[edges_[e].target]++] = static_cast<std::uint32_t>(s);
        }
      }
    }
    std::vector<bool> can_reach(states, false);
    std::vector<std::uint32_t> work;
    for (std::size_t s = 0; s < states; ++s) {
      if (reaches_goal_[s]) {
        can_reach[s] = true;
        work.push_back(static_cast<std::uint32_t>(s));
      }
    }
    while (!work.empty()) {
      const std::uint32_t s = work.back();
      work.pop_back();
      for (std::uint64_t i = in_starts[s]; i < in_starts[s + 1]; ++i) {
        if (!can_reach[sources[i]]) {
          can_reach[sources[i]] = true;
          work.push_back(sources[i]);
        }
      }
    }
    StateSummary& locks = result.soft_locks.emplace();
    std::vector<bool> seen(story_.alternative_count(), false);
    for (std::size_t s = 0; s < states; ++s) {
      if (!can_reach[s]) {
        if (locks.examples.size() < options_.examples) {
          locks.examples.push_back(example(static_cast<PathNode>(s)));
        }
        locks.count += 1;
        continue;
      }
      for (std::uint64_t e = edge_starts_[s]; e < edge_starts_[s + 1]; ++e) {
        const Edge& edge = edges_[e];
        if (!can_reach[edge.target] && !seen[edge.alternative]) {
          seen[edge.alternative] = true;
          result.no_return.push_back(
              {result.paths.step(edge.alternative), static_cast<PathNode>(s), {}});
        }
      }
    }
    const PathTree& tree = result.paths;
    std::stable_sort(result.no_return.begin(), result.no_return.end(),
                     [&](const NoReturn& a, const NoReturn& b) {
                       const std::uint64_t da = tree.distance(a.node);
                       const std::uint64_t db = tree.distance(b.node);
                       if (da != db) return da < db;
                       if (a.step.event != b.step.event) return a.step.event < b.step.event;
                       return a.step.alternative < b.step.alternative;
                     });
  }

  const CompactStory& story_;
  const Fixpoint& fixpoint_;
  const ExploreOptions& options_;
  const Layout& layout_;
  Compiled compiled_;
  CandidateIndex index_;
  StateSet set_;
  std::vector<PathNode> alt_first_;
  std::vector<std::uint64_t> alt_states_;
  std::vector<PathNode> condition_first_;
  // Per goal, per part: the condition, or the alternatives that take its events.
  struct PartCheck {
    std::optional<Condition> condition;
    std::vector<bool> alternatives;
  };
  std::vector<std::vector<PartCheck>> goal_checks_;
  std::vector<PathNode> goal_first_;
  std::vector<PathNode> stuck_;
  std::size_t stopped_in_ = 0;
  bool with_goals_ = false;
  std::vector<bool> reaches_goal_;
  std::vector<std::uint64_t> edge_starts_;
  std::vector<Edge> edges_;
};

}  // namespace

MemoryCost memory_cost(const CompactStory& story) {
  const Layout layout(story);
  MemoryCost cost;
  cost.packed_bytes = layout.words * sizeof(std::uint64_t);
  // The path tree (parent and step) and the table at its emptiest, just
  // after growing by half (half full): narrow states sit in the table (16
  // bytes a state, 4 more for the order), wide ones beside it (8 bytes).
  cost.per_state = layout.top_bit_free ? 8 + 16 + 4 : cost.packed_bytes + 8 + 8;
  cost.per_edge = 8 + 4;  // forward (target, alternative), backward source
  cost.per_goal_state = 8 + 8 + 1;
  return cost;
}

void explicit_search(const CompactStory& story, const Fixpoint& fixpoint,
                     const ExploreOptions& options, Exploration& result) {
  const Layout layout(story);
  // Narrow states live in the table itself; its slots are numbered in 32 bits.
  // Every value of a narrow state its own bit, when there are not more than
  // 64 times as many as states that may be stored (or 2^20); with goals,
  // which need the numbers of states found, 2 times.
  const std::uint64_t bound = state_bound(story, options.max_states);
  const bool narrow = layout.top_bit_free && options.max_states <= 3'000'000'000ULL;
  const bool direct =
      layout.top_bit_free && layout.narrow_bits <= 32 &&
      (std::uint64_t{1} << layout.narrow_bits) <=
          std::max<std::uint64_t>((options.goals.empty() ? 64 : 2) * bound, 1U << 20U);
  StateStore store = options.store;
  if ((store == StateStore::Direct && !direct) || (store == StateStore::Narrow && !narrow)) {
    store = StateStore::Automatic;
  }
  if (store == StateStore::Automatic) {
    store = direct ? StateStore::Direct : narrow ? StateStore::Narrow : StateStore::Wide;
  }
  const auto explore_with = [&](auto search) {
    search.run(result);
    search.finish(result);
  };
  switch (store) {
    case StateStore::Direct:
      explore_with(Search<DirectStateSet>(story, fixpoint, options, layout));
      break;
    case StateStore::Narrow:
      explore_with(Search<NarrowStateSet>(story, fixpoint, options, layout));
      break;
    case StateStore::Automatic:
    case StateStore::Wide:
      explore_with(Search<WideStateSet>(story, fixpoint, options, layout));
      break;
  }
  if (options.max_states > 0) result.search.engine = Engine::Explicit;
}

}  // namespace plotweave::explore
