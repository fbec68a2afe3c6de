// The explicit search: breadth first over packed states on every thread,
// then what follows from it (verdicts, stuck states, endings, soft locks and
// points of no return).
//
// A layer is expanded in batches of states, each in three steps that every
// thread takes part in:
// 1. Expanding. The batch is cut into chunks of neighbouring states; a
//    thread takes a chunk at a time and finds, for each of its states, the
//    alternatives that apply, their successors, and whether each successor
//    is stored already (nothing is stored meanwhile). Those not stored are
//    the chunk's candidates, each once, in the order in which the search on
//    one thread meets them: state after state, alternative after
//    alternative.
// 2. Storing. A thread takes a shard of the store at a time and stores the
//    candidates that fall into it, chunk after chunk, each chunk's in its
//    order: the first copy of a state in that order is stored, the others
//    are its copies.
// 3. Numbering. The stored candidates are numbered in that same order (those
//    of the chunks before, then the rank in the chunk); a thread takes a
//    chunk at a time and writes its new states into the path tree and the
//    next layer.
// So the states, their numbers and every path are those of the search on one
// thread, whatever the number of threads, chunks or shards; what the threads
// record besides (the first state where each alternative applies, the
// counts) is a minimum or a sum, the same in any order. On one thread, and
// for a batch too small to share, each successor is stored as it is met,
// which is that order too.
//
// Threads meet only between steps: what one step writes, the next reads.
// Within a step each thread writes its own: its chunk, its shards, its
// counts (on lines of their own), or a minimum that others may race.
#include "explore/explicit_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <type_traits>

#include "explore/state_set.h"
#include "explore/successors.h"
#include "loader/parallel_load.h"
#include "support/pod_vector.h"
#include "support/threads.h"

namespace plotweave::explore {
namespace {

constexpr PathNode kNone = kNoNode;
// Stores are cut into at least this many shards, on one thread too: a shard
// grows on its own, so growing copies a small table that stays in cache,
// and the memory of the old table beside the new is a shard's, not the
// store's.
constexpr std::size_t kMinShards = 64;
// A batch of this many applicable alternatives is shared by the threads
// however few its states.
constexpr std::size_t kParallelItems = std::size_t{1} << 14U;
// States of more words than this are kept in their short form (SparseStore):
// its bit set of the words that are not zero costs a word in 64, and a
// state near the start has few.
constexpr std::size_t kSparseWords = 8;
// In an edge of a chunk: the target is a candidate of the chunk, not a number.
constexpr std::uint64_t kCandidateTarget = std::uint64_t{1} << 63U;

// Threads that run one task at a time, each with its number, the calling
// thread as number 0.
class Workers {
 public:
  explicit Workers(unsigned count) {
    threads_.reserve(count - 1);
    for (unsigned id = 1; id < count; ++id) threads_.emplace_back([this, id] { loop(id); });
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() {
    stop_.store(true, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
  }

  // Runs `task(thread)` on every thread and returns when all are done.
  void run(const std::function<void(unsigned)>& task) {
    task_ = &task;
    running_.store(static_cast<unsigned>(threads_.size()), std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    task(0);
    for (unsigned left = running_.load(std::memory_order_acquire); left != 0;
         left = running_.load(std::memory_order_acquire)) {
      running_.wait(left, std::memory_order_acquire);
    }
  }

 private:
  void loop(unsigned id) {
    std::uint64_t seen = 0;
    while (true) {
      generation_.wait(seen, std::memory_order_acquire);
      seen = generation_.load(std::memory_order_acquire);
      if (stop_.load(std::memory_order_relaxed)) return;
      (*task_)(id);
      if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) running_.notify_one();
    }
  }

  const std::function<void(unsigned)>* task_ = nullptr;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<unsigned> running_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::jthread> threads_;  // last, so that they stop before the rest goes
};

// Lowers `slot` to `value` if that is less, and says whether it held
// kNone; with `shared`, as an atomic minimum that other threads may race.
inline bool lower(PathNode& slot, PathNode value, bool shared) {
  if (!shared) {
    const bool none = slot == kNone;
    slot = std::min(slot, value);
    return none;
  }
  std::atomic_ref<PathNode> ref(slot);
  PathNode now = ref.load(std::memory_order_relaxed);
  while (value < now) {
    if (ref.compare_exchange_weak(now, value, std::memory_order_relaxed)) return now == kNone;
  }
  return false;
}

inline PathNode read(const PathNode& slot, bool shared) {
  if (!shared) return slot;
  return std::atomic_ref<const PathNode>(slot).load(std::memory_order_relaxed);
}

// A goal or an ending as the search checks it: each part a condition (by its
// code) or the live alternatives of its events.
class TargetCheck {
 public:
  TargetCheck(const GoalTarget& target, const CompactStory& story, const StateLayout& layout,
              const CompiledAlternatives& compiled)
      : layout_(layout), compiled_(compiled) {
    for (const GoalPart& part : target.parts) {
      Part& out = parts_.emplace_back();
      if (part.condition) {
        out.condition = true;
        out.aspect = part.condition->aspect;
        out.code = layout.code(part.condition->aspect, part.condition->value);
        continue;
      }
      for (const std::uint64_t event : part.events) {
        for (std::uint32_t alt = story.event_starts[event]; alt < story.event_starts[event + 1];
             ++alt) {
          if (compiled.live(alt)) out.alternatives.push_back(alt);
        }
      }
      std::sort(out.alternatives.begin(), out.alternatives.end());
    }
  }

  // Whether every part holds in `state`, where `applicable` (ascending)
  // apply; with `applicable` null, by testing the events' alternatives.
  [[nodiscard]] bool holds(const std::uint64_t* state,
                           const std::vector<std::uint32_t>* applicable) const {
    for (const Part& part : parts_) {
      bool holds = false;
      if (part.condition) {
        holds = part.code != kNoCode && layout_.code_in(state, part.aspect) == part.code;
      } else {
        for (const std::uint32_t alt : part.alternatives) {
          holds = applicable != nullptr
                      ? std::binary_search(applicable->begin(), applicable->end(), alt)
                      : compiled_.applies(alt, state);
          if (holds) break;
        }
      }
      if (!holds) return false;
    }
    return true;
  }

 private:
  struct Part {
    bool condition = false;
    std::uint64_t aspect = 0;
    std::uint32_t code = kNoCode;
    std::vector<std::uint32_t> alternatives;
  };
  const StateLayout& layout_;
  const CompiledAlternatives& compiled_;
  std::vector<Part> parts_;
};

// What the search found, as the verdicts read it.
struct Found {
  bool complete = false;
  const std::vector<PathNode>* alternatives = nullptr;  // the first state where each applies
  const std::vector<std::uint64_t>* alternative_states = nullptr;  // when complete
  const std::vector<PathNode>* conditions = nullptr;  // the first state where each holds
  const std::vector<PathNode>* goals = nullptr;       // the first state where each is reached
};

// Every event's, alternative's, condition's and goal's verdict from the
// fixpoint and what the search found.
void fill_verdicts(const CompactStory& story, const Fixpoint& fixpoint,
                   const ExploreOptions& options, const Found& found, Exploration& result) {
  const bool complete = found.complete;
  const PathTree& tree = result.paths;
  const auto first_alternative = [&](std::size_t alt) {
    return found.alternatives == nullptr ? kNone : (*found.alternatives)[alt];
  };
  result.events.resize(story.event_count());
  for (std::size_t e = 0; e < story.event_count(); ++e) {
    EventResult& event = result.events[e];
    bool all_fixpoint = true;
    bool all_never = true;
    const bool keep = options.alternative_results;
    if (keep) event.alternatives.reserve(story.event_starts[e + 1] - story.event_starts[e]);
    AlternativeResult scratch;
    for (std::uint32_t alt = story.event_starts[e]; alt < story.event_starts[e + 1]; ++alt) {
      if (!keep) scratch = AlternativeResult{};
      AlternativeResult& out = keep ? event.alternatives.emplace_back() : scratch;
      if (complete && !found.alternative_states->empty()) {
        out.states = (*found.alternative_states)[alt];
      }
      if (!fixpoint.alive[alt]) {
        out.verdict = Verdict::Never;
        out.proof = Proof::Fixpoint;
        for (const CompactEntry& entry : story.entries_of(alt)) {
          if (keep && !fixpoint.holds_possibly(entry.aspect, entry.from)) {
            out.blocked_by.push_back({entry.aspect, entry.from});
          }
        }
        continue;
      }
      all_fixpoint = false;
      if (first_alternative(alt) != kNone) {
        out.verdict = Verdict::Reachable;
        out.at.node = first_alternative(alt);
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

  result.conditions.reserve(fixpoint.condition_starts.back());
  for (std::size_t a = 0; a < story.aspect_count(); ++a) {
    for (std::uint64_t v = 0; v < story.value_counts[a]; ++v) {
      const std::uint64_t c = fixpoint.condition_starts[a] + v;
      ConditionResult& out = result.conditions.emplace_back();
      out.condition = {a, v};
      const PathNode first = found.conditions == nullptr ? kNone : (*found.conditions)[c];
      if (!fixpoint.possible[c]) {
        out.verdict = Verdict::Never;
        out.proof = Proof::Fixpoint;
      } else if (first != kNone) {
        out.verdict = Verdict::Reachable;
        out.at.node = first;
      } else if (complete) {
        out.verdict = Verdict::Never;
        out.proof = Proof::Search;
      }
    }
  }

  for (std::size_t g = 0; g < options.goals.size(); ++g) {
    const GoalTarget& goal = options.goals[g];
    GoalResult& out = result.goals.emplace_back();
    out.text = goal.text;
    const bool fixpoint_never = goal_never_by_fixpoint(story, fixpoint, goal, &out.blocked_by);
    const PathNode first = found.goals == nullptr ? kNone : (*found.goals)[g];
    if (fixpoint_never) {
      out.verdict = Verdict::Never;
      out.proof = Proof::Fixpoint;
    } else if (first != kNone) {
      out.verdict = Verdict::Reachable;
      out.at.node = first;
    } else if (complete) {
      out.verdict = Verdict::Never;
      out.proof = Proof::Search;
    }
  }
}

// How many states the search can store at most: the limit, or fewer when the
// layout's codes allow fewer assignments.
std::uint64_t state_bound(const StateLayout& layout, std::uint64_t max_states) {
  std::uint64_t bound = 1;
  for (std::size_t a = 0; a < layout.aspect_count(); ++a) {
    const std::uint32_t count = layout.codes(a);
    if (count > 1) bound = bound > max_states / count ? max_states : bound * count;
  }
  return std::min(bound, max_states);
}

template <class Set>
class Search {
  static constexpr bool kOneWord = Set::kOneWord;

 public:
  Search(const CompactStory& story, const Fixpoint& fixpoint, const ExploreOptions& options,
         const StateLayout& layout, const CompiledAlternatives& compiled,
         const SuccessorIndex& index, unsigned threads, const SearchTuning& tuning)
      : story_(story),
        fixpoint_(fixpoint),
        options_(options),
        tuning_(tuning),
        layout_(layout),
        compiled_(compiled),
        index_(index),
        threads_(threads),
        shared_(threads > 1),
        words_(layout.words()),
        set_(layout.words(), layout.narrow_bits(), !options.goals.empty(),
             std::max<std::size_t>(kMinShards, std::bit_ceil(std::size_t{threads} * 4))),
        alt_first_(story.alternative_count(), kNone),
        condition_first_(fixpoint.condition_starts.back(), kNone),
        goal_first_(options.goals.size(), kNone),
        scratch_(threads),
        start_(std::chrono::steady_clock::now()) {
    with_goals_ = !options.goals.empty();
    std::size_t live = 0;
    for (std::size_t alt = 0; alt < story.alternative_count(); ++alt) live += compiled.live(alt);
    unfound_.store(live, std::memory_order_relaxed);
    for (const GoalTarget& goal : options.goals) goals_.emplace_back(goal, story, layout, compiled);
    for (const GoalTarget& ending : options.endings) {
      endings_.emplace_back(ending, story, layout, compiled);
    }
    goal_holds_.resize(options.goals.size());
    if (options.alternative_results) {
      // Each thread's counts on lines of their own.
      counts_stride_ = (story.alternative_count() + 15) / 16 * 16 + 16;
      counts_ = ZeroArray<std::uint32_t>(counts_stride_ * threads, threads > 1);
    }
    // The conditions each alternative's changes bring about.
    changed_starts_.reserve(story.alternative_count() + 1);
    changed_starts_.push_back(0);
    for (std::size_t alt = 0; alt < story.alternative_count(); ++alt) {
      for (const CompactEntry& entry : story.entries_of(alt)) {
        if (entry.from != entry.to) {
          changed_.push_back(fixpoint.condition_starts[entry.aspect] + entry.to);
        }
      }
      changed_starts_.push_back(static_cast<std::uint32_t>(changed_.size()));
    }
    for (unsigned t = 0; t < threads; ++t) {
      scratch_[t].thread = t;
      scratch_[t].wide.resize(words_);
      scratch_[t].other.resize(words_);
    }
  }

  void run(Exploration& result) {
    SearchStats& stats = result.search;
    stats.max_states = options_.max_states;

    std::vector<std::uint64_t> start(words_, 0);
    std::vector<std::uint64_t> form;
    StateRef ref = 0;
    const std::uint64_t hash = set_.hash(start.data());
    static_cast<void>(set_.insert(set_.shard(hash), set_.prepare(start.data(), form), hash, ref));
    set_.set_number(ref, 0);
    parents_.push_back(kNoNode);
    steps_.push_back(0);
    layer_ends_.push_back(1);
    frontier_.push_back(set_.entry(ref));
    numbered_ = 1;
    for (std::size_t a = 0; a < story_.aspect_count(); ++a) {
      if (story_.value_counts[a] > 0) condition_first_[fixpoint_.condition_starts[a]] = 0;
    }
    if (with_goals_) edge_starts_.push_back(0);

    layer_first_ = 0;
    while (!frontier_.empty() && stop_ == Stop::None) {
      next_.clear();
      next_first_ = numbered_;
      std::size_t position = 0;
      while (position < frontier_.size() && stop_ == Stop::None) {
        const std::size_t states = batch_states(frontier_.size() - position);
        expand_batch(position, position + states);
        position += states;
        if (stop_ == Stop::None) check_budget(stats);
        if (options_.progress) {
          options_.progress({Engine::Explicit, numbered_,
                             layer_ends_.size() - 1 + (numbered_ > next_first_),
                             options_.max_states});
        }
      }
      if (numbered_ > layer_ends_.back()) layer_ends_.push_back(static_cast<PathNode>(numbered_));
      if (stop_ != Stop::None) break;
      layer_first_ = next_first_;
      std::swap(frontier_, next_);
    }
    if (stop_ == Stop::Limit) examine_unexpanded(stats);

    stats.complete = stop_ == Stop::None;
    stats.stored = numbered_;
    stats.states = numbered_;
    stats.transitions = transitions_;
    stats.depth = layer_ends_.size() - 1;
    result.paths.set_parents(std::vector<PathNode>(parents_.begin(), parents_.end()));
    parents_ = {};
    result.paths.set_steps(std::vector<std::uint32_t>(steps_.begin(), steps_.end()));
    steps_ = {};
    result.paths.set_layer_ends(layer_ends_);
  }

  void finish(Exploration& result) {
    const bool complete = result.search.complete;
    result.stuck.count = stuck_count_;
    result.stuck.examples = std::move(stuck_examples_);
    if (!options_.endings.empty()) {
      result.endings.emplace();
      result.endings->count = ending_count_;
      result.endings->examples = std::move(ending_examples_);
    }
    std::vector<std::uint64_t> alternative_states;
    if (complete && !counts_.empty()) {
      alternative_states.assign(story_.alternative_count(), 0);
      for (unsigned t = 0; t < threads_; ++t) {
        const std::uint32_t* counts = counts_.data() + t * counts_stride_;
        for (std::size_t alt = 0; alt < alternative_states.size(); ++alt) {
          alternative_states[alt] += counts[alt];
        }
      }
    }
    Found found;
    found.complete = complete;
    found.alternatives = &alt_first_;
    found.alternative_states = &alternative_states;
    found.conditions = &condition_first_;
    found.goals = &goal_first_;
    fill_verdicts(story_, fixpoint_, options_, found, result);
    if (with_goals_ && complete) soft_locks(result);
  }

 private:
  enum class Stop : std::uint8_t { None, Limit, Time, Cancelled };

  // A successor not known to be stored, in 16 bytes: the threads write and
  // read many.
  struct Candidate {
    // Before storing: for a state of one word, the successor itself; for a
    // wider one, its hash. After: where the store keeps its state.
    std::uint64_t key;
    std::uint32_t parent;  // the frontier position of the state it is a successor of
    std::uint32_t alternative;
  };
  struct ChunkEdge {
    std::uint64_t target;  // a state's number, or kCandidateTarget | a candidate
    std::uint32_t alternative;
  };
  struct alignas(64) Chunk {
    std::size_t begin = 0;  // frontier positions
    std::size_t end = 0;
    std::vector<Candidate> candidates;
    std::vector<std::uint8_t> stored;  // by candidate: the first copy of its state
    // What storing found, in the order of `order`, so that each thread
    // writes a run of its own: whether stored, and where.
    std::vector<std::uint8_t> stored_in_order;
    std::vector<StateRef> refs_in_order;
    bool scattered = false;                   // whether they were put back by candidate
    std::vector<std::uint16_t> shards;        // by candidate, its shard
    std::vector<std::uint32_t> order;         // the candidates by shard
    std::vector<std::uint32_t> shard_starts;  // by shard, + 1
    std::vector<std::uint32_t> shard_stored;  // by shard
    std::uint64_t items = 0;                  // applicable alternatives of its expanded states
    std::uint64_t stored_count = 0;
    std::uint64_t first_number = 0;  // of its first stored candidate
    std::vector<PathNode> stuck;
    std::vector<PathNode> endings;
    // The first of each, as examples, while the search has too few.
    std::vector<StateExample> stuck_examples;
    std::vector<StateExample> ending_examples;
    std::vector<ChunkEdge> edges;
    std::vector<std::uint32_t> edge_counts;  // by state
    std::uint64_t edge_offset = 0;
  };
  // A few neighbouring states of a chunk on their way: what applies in each
  // (one list, each state's part ending at `ends`), for one-word states the
  // successors with their hashes, and whether each is expanded.
  static constexpr std::size_t kGroup = 2;
  // Groups begun and not yet finished, at most.
  static constexpr std::size_t kInFlight = 3;
  struct Group {
    std::size_t first = 0;
    std::size_t last = 0;
    std::vector<std::uint32_t> applicable;
    std::vector<std::uint64_t> successors;  // each and its hash, by applicable alternative
    std::array<std::uint32_t, kGroup + 1> ends{};
    std::array<bool, kGroup> expanded{};
  };

  // The candidates of the chunk being expanded, by their hash: a successor
  // met twice in a chunk is one candidate.
  class ChunkSeen {
   public:
    void reset(std::size_t expected) {
      const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(64, expected * 2));
      hashes_.assign(capacity, 0);
      indexes_.resize(capacity);
      size_ = 0;
    }
    // The candidate of `state`, or `next` (then added) when there is none;
    // `same(k)` says whether candidate k is `state`.
    template <class Same>
    std::uint32_t find_or_add(const std::uint64_t* state, std::uint64_t hash, std::uint32_t next,
                              const Same& same) {
      if ((size_ + 1) * 4 > hashes_.size() * 3) grow();
      const std::uint64_t key = kOneWord ? *state | kTop : hash | 1U;
      std::size_t at = spread(key) & (hashes_.size() - 1);
      while (hashes_[at] != 0) {
        // One word: the key is the state itself.
        if (hashes_[at] == key && (kOneWord || same(indexes_[at]))) return indexes_[at];
        at = (at + 1) & (hashes_.size() - 1);
      }
      hashes_[at] = key;
      indexes_[at] = next;
      ++size_;
      return next;
    }

   private:
    static constexpr std::uint64_t kTop = std::uint64_t{1} << 63U;
    static std::uint64_t spread(std::uint64_t key) { return (key * 0x9E3779B97F4A7C15ULL) >> 20U; }
    void grow() {
      std::vector<std::uint64_t> hashes(hashes_.size() * 2, 0);
      std::vector<std::uint32_t> indexes(hashes.size());
      for (std::size_t i = 0; i < hashes_.size(); ++i) {
        if (hashes_[i] == 0) continue;
        std::size_t at = spread(hashes_[i]) & (hashes.size() - 1);
        while (hashes[at] != 0) at = (at + 1) & (hashes.size() - 1);
        hashes[at] = hashes_[i];
        indexes[at] = indexes_[i];
      }
      hashes_.swap(hashes);
      indexes_.swap(indexes);
    }
    std::vector<std::uint64_t> hashes_;  // the state itself for one word; 0: empty
    std::vector<std::uint32_t> indexes_;
    std::size_t size_ = 0;
  };

  struct alignas(64) Scratch {
    unsigned thread = 0;
    SuccessorIndex::Scratch index;
    std::vector<std::uint32_t> applicable;  // of a group of states
    std::vector<std::uint32_t> own;         // of one state
    std::array<Group, kInFlight> groups;
    std::vector<std::uint64_t> wide;     // one wide state
    std::vector<std::uint64_t> parent;   // the wide state being expanded
    std::vector<std::uint64_t> other;    // a wide candidate, made again
    std::vector<std::uint64_t> dense;    // a state read back from the store
    std::vector<std::uint64_t> decoded;  // another
    ChunkSeen seen;
  };
  struct Edge {
    std::uint32_t target;
    std::uint32_t alternative;
  };

  [[nodiscard]] std::size_t batch_states(std::size_t left) const {
    const std::size_t items = std::max<std::size_t>(1, tuning_.batch_items_per_thread) * threads_;
    const std::size_t per_state = std::max<std::size_t>(1, items_per_state_);
    std::size_t states = items / per_state;
    // Near the limit, no more states than the new ones the limit leaves
    // room for would take (at the rate of the batch before, and a few
    // more): the rest would be expanded for nothing.
    if (new_per_state_ > 0) {
      const std::uint64_t room = options_.max_states - numbered_;
      states = std::min<std::uint64_t>(states, room / new_per_state_ + 16);
    }
    return std::clamp<std::size_t>(states, 1, left);
  }

  // Runs `task(index, thread)` for every index below `count`, on every
  // thread when `parallel`: each thread takes the next index left, or with
  // `fixed`, thread t the indexes t, t + threads, ... (so that a shard's
  // memory stays in the cache of the thread that writes it).
  template <class Task>
  void for_each(std::size_t count, bool parallel, const Task& task, bool fixed = false) {
    if (!parallel) {
      for (std::size_t i = 0; i < count; ++i) task(i, 0U);
      return;
    }
    if (!workers_) workers_.emplace(threads_);
    if (fixed) {
      workers_->run([&](unsigned thread) {
        for (std::size_t i = thread; i < count; i += threads_) task(i, thread);
      });
      return;
    }
    std::atomic<std::size_t> next{0};
    workers_->run([&](unsigned thread) {
      for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
           i = next.fetch_add(1, std::memory_order_relaxed)) {
        task(i, thread);
      }
    });
  }

  // Expands the frontier's states [begin, end).
  void expand_batch(std::size_t begin, std::size_t end) {
    const std::size_t states = end - begin;
    // Shared when there are states enough, or few with many successors each.
    const bool parallel =
        threads_ > 1 && (states >= tuning_.parallel_states ||
                         (states > 1 && states * items_per_state_ >= kParallelItems));
    const std::size_t chunk_count =
        parallel
            ? std::clamp<std::size_t>(std::size_t{threads_} * tuning_.chunks_per_thread, 1, states)
            : 1;
    if (chunks_.size() < chunk_count) chunks_.resize(chunk_count);
    const std::size_t per_chunk = (states + chunk_count - 1) / chunk_count;
    for (std::size_t c = 0; c < chunk_count; ++c) {
      chunks_[c].begin = std::min(end, begin + c * per_chunk);
      chunks_[c].end = std::min(end, chunks_[c].begin + per_chunk);
    }
    for (PodVectorBytes& holds : goal_holds_) holds.resize(numbered_);
    // On one thread, successors are stored while expanding; on several,
    // while storing, by the thread that keeps their shard.
    inline_ = !parallel;
    all_found_ = unfound_.load(std::memory_order_relaxed) == 0;

    // 1. Expanding.
    for_each(chunk_count, parallel,
             [&](std::size_t c, unsigned thread) { expand_chunk(chunks_[c], thread); });

    // 2. Storing, unless done while expanding.
    const std::size_t shards = set_.shards();
    if (!inline_) store_batch(chunk_count, parallel);

    // Numbers, and where the limit stops the search.
    std::uint64_t number = numbered_;
    std::uint64_t items = 0;
    std::optional<std::size_t> stop_chunk;
    std::size_t stop_candidate = 0;
    for (std::size_t c = 0; c < chunk_count; ++c) {
      Chunk& chunk = chunks_[c];
      if (!inline_) {
        chunk.stored_count = 0;
        for (std::size_t s = 0; s < shards; ++s) chunk.stored_count += chunk.shard_stored[s];
      }
      chunk.first_number = number;
      if (!stop_chunk && number + chunk.stored_count > options_.max_states) {
        stop_chunk = c;
        scatter(chunk);
        // The candidate that would be stored beyond the limit.
        std::uint64_t left = options_.max_states - number;
        for (std::size_t k = 0; k < chunk.candidates.size(); ++k) {
          if (chunk.stored[k] == 0) continue;
          if (left == 0) {
            stop_candidate = k;
            break;
          }
          --left;
        }
      }
      number += chunk.stored_count;
      if (!stop_chunk) items += chunk.items;
    }
    const std::uint64_t limit = std::min<std::uint64_t>(number, options_.max_states);
    const std::uint64_t added = limit - numbered_;
    reserve(parents_, limit);
    reserve(steps_, limit);
    reserve(next_, next_.size() + added);

    // 3. Numbering.
    for_each(chunk_count, parallel, [&](std::size_t c, unsigned /*thread*/) {
      Chunk& chunk = chunks_[c];
      scatter(chunk);
      std::uint64_t n = chunk.first_number;
      for (std::size_t k = 0; k < chunk.candidates.size() && n < limit; ++k) {
        if (chunk.stored[k] == 0) continue;
        const Candidate& candidate = chunk.candidates[k];
        parents_.data()[n] = static_cast<PathNode>(layer_first_ + candidate.parent);
        steps_.data()[n] = candidate.alternative;
        next_.data()[n - next_first_] = set_.entry(candidate.key);
        for (std::uint32_t i = changed_starts_[candidate.alternative];
             i < changed_starts_[candidate.alternative + 1]; ++i) {
          lower(condition_first_[changed_[i]], static_cast<PathNode>(n), shared_);
        }
        if (!inline_) set_.set_number(candidate.key, static_cast<std::uint32_t>(n));
        ++n;
      }
    });
    parents_.adopt_room(limit);
    steps_.adopt_room(limit);
    next_.adopt_room(next_.size() + added);
    numbered_ = limit;

    // What the expanded states were: up to the one whose successor met the
    // limit, if one did.
    PathNode last_expanded = static_cast<PathNode>(layer_first_ + end - 1);
    if (stop_chunk) {
      const Chunk& chunk = chunks_[*stop_chunk];
      const Candidate& candidate = chunk.candidates[stop_candidate];
      last_expanded = static_cast<PathNode>(layer_first_ + candidate.parent);
      items += items_up_to(chunk.begin, candidate.parent, candidate.alternative);
      stop_ = Stop::Limit;
      stopped_in_ = last_expanded;
    }
    transitions_ += items;
    std::uint64_t expanded_items = 0;
    for (std::size_t c = 0; c < chunk_count; ++c) {
      const Chunk& chunk = chunks_[c];
      expanded_items += chunk.items;
      merge(chunk.stuck, chunk.stuck_examples, last_expanded, stuck_count_, stuck_examples_);
      merge(chunk.endings, chunk.ending_examples, last_expanded, ending_count_, ending_examples_);
    }
    items_per_state_ = (expanded_items + states - 1) / states;
    std::size_t candidates = 0;
    for (std::size_t c = 0; c < chunk_count; ++c) candidates += chunks_[c].candidates.size();
    candidates_per_state_ = (candidates + states - 1) / states;
    new_per_state_ = added / states;
    if (with_goals_ && !stop_chunk) store_edges(chunk_count, parallel, begin, end);
  }

  // Stores the candidates of the batch's chunks, shard by shard, each
  // shard's in the order of the chunks and of their candidates.
  void store_batch(std::size_t chunk_count, bool parallel) {
    const std::size_t shards = set_.shards();
    if constexpr (!kOneWord) {
      // Successors are made again from their parents, which the store holds.
      for (std::size_t shard = 0; shard < shards; ++shard) {
        std::size_t more = 0;
        for (std::size_t c = 0; c < chunk_count; ++c) {
          more += chunks_[c].shard_starts[shard + 1] - chunks_[c].shard_starts[shard];
        }
        set_.reserve(shard, more);
      }
    }
    for_each(
        shards, parallel,
        [&](std::size_t shard, unsigned thread) {
          std::vector<std::uint64_t>& successor = scratch_[thread].wide;
          for (std::size_t c = 0; c < chunk_count; ++c) {
            Chunk& chunk = chunks_[c];
            std::uint32_t stored = 0;
            const std::uint32_t first = chunk.shard_starts[shard];
            const std::uint32_t end = chunk.shard_starts[shard + 1];
            // The places of the candidates a few ahead fetched.
            constexpr std::uint32_t kAhead = 8;
            const auto fetch = [&](std::uint32_t k) {
              const Candidate& ahead = chunk.candidates[chunk.order[k]];
              set_.prefetch(&ahead.key, kOneWord ? set_.hash(&ahead.key) : ahead.key);
            };
            for (std::uint32_t k = first; k < std::min(end, first + kAhead); ++k) fetch(k);
            for (std::uint32_t k = first; k < end; ++k) {
              if (k + kAhead < end) fetch(k + kAhead);
              const Candidate& candidate = chunk.candidates[chunk.order[k]];
              std::uint64_t hash = candidate.key;
              if constexpr (kOneWord) {
                successor[0] = candidate.key;
                hash = set_.hash(successor.data());
              } else if constexpr (Set::kShort) {
                static_cast<void>(set_.successor(set_.form(frontier_[candidate.parent]), 0,
                                                 compiled_.sets_begin(candidate.alternative),
                                                 compiled_.sets_end(candidate.alternative),
                                                 successor));
              } else {
                static_cast<void>(compiled_.template apply<false>(
                    candidate.alternative,
                    set_.state(frontier_[candidate.parent], scratch_[thread].decoded), words_, 0,
                    successor.data()));
              }
              const bool added = set_.insert(shard, successor.data(), hash, chunk.refs_in_order[k]);
              chunk.stored_in_order[k] = added ? 1 : 0;
              stored += added ? 1 : 0;
            }
            chunk.shard_stored[shard] = stored;
          }
        },
        true);
  }

  // What storing found, put back by candidate: whether each was stored, and
  // in its key where its state is.
  void scatter(Chunk& chunk) {
    if (inline_ || chunk.scattered) return;
    chunk.scattered = true;
    for (std::size_t k = 0; k < chunk.order.size(); ++k) {
      const std::uint32_t index = chunk.order[k];
      chunk.stored[index] = chunk.stored_in_order[k];
      chunk.candidates[index].key = chunk.refs_in_order[k];
    }
  }

  // The edges of the batch, their targets numbered, after those before.
  void store_edges(std::size_t chunk_count, bool parallel, std::size_t begin, std::size_t end) {
    std::uint64_t offset = edges_.size();
    for (std::size_t c = 0; c < chunk_count; ++c) {
      chunks_[c].edge_offset = offset;
      offset += chunks_[c].edges.size();
    }
    reserve(edges_, offset);
    const std::size_t first_state = layer_first_ + begin;
    reserve(edge_starts_, layer_first_ + end + 1);
    for_each(chunk_count, parallel, [&](std::size_t c, unsigned /*thread*/) {
      const Chunk& chunk = chunks_[c];
      std::uint64_t at = chunk.edge_offset;
      for (const ChunkEdge& edge : chunk.edges) {
        std::uint64_t target = edge.target;
        if ((target & kCandidateTarget) != 0) {
          target = set_.number(chunk.candidates[target & ~kCandidateTarget].key);
        }
        edges_.data()[at++] = {static_cast<std::uint32_t>(target), edge.alternative};
      }
      std::uint64_t start = chunk.edge_offset;
      for (std::size_t i = 0; i < chunk.edge_counts.size(); ++i) {
        start += chunk.edge_counts[i];
        edge_starts_.data()[first_state + (chunk.begin - begin) + i + 1] = start;
      }
    });
    edges_.adopt_room(offset);
    edge_starts_.adopt_room(layer_first_ + end + 1);
  }

  // The first half of a group's expansion: what applies in each of its
  // states, what holds there, and for one-word states the successors,
  // their places in the store fetched while the group before is finished.
  void begin_group(Chunk& chunk, Scratch& scratch, Group& group, std::size_t first,
                   std::size_t last) {
    group.first = first;
    group.last = last;
    group.applicable.clear();
    group.ends[0] = 0;
    for (std::size_t position = first; position < last; ++position) {
      const std::size_t g = position - first;
      group.expanded[g] = begin_state(chunk, scratch, group.applicable, position);
      group.ends[g + 1] = static_cast<std::uint32_t>(group.applicable.size());
    }
    if constexpr (kOneWord) {
      group.successors.resize(2 * group.applicable.size());
      for (std::size_t g = 0; g < last - first; ++g) {
        const std::uint64_t state = *set_.state(frontier_[first + g]);
        for (std::uint32_t i = group.ends[g]; i < group.ends[g + 1]; ++i) {
          const std::uint32_t alt = group.applicable[i];
          const std::uint64_t successor = compiled_.apply_narrow(alt, state);
          const std::uint64_t hash = set_.hash(&successor);
          group.successors[2 * i] = successor;
          group.successors[2 * i + 1] = hash;
          if (compiled_.changes(alt)) set_.prefetch(&group.successors[2 * i], hash);
        }
      }
    }
  }

  // What applies in the frontier's state at `position` (appended to
  // `applicable`) and what holds there. Whether it is expanded: not where an
  // ending holds, and then nothing is appended.
  bool begin_state(Chunk& chunk, Scratch& scratch, std::vector<std::uint32_t>& applicable,
                   std::size_t position) {
    const auto n = static_cast<PathNode>(layer_first_ + position);
    const std::uint64_t* state = set_.state(frontier_[position], scratch.dense);
    const std::size_t begin = applicable.size();
    index_.applicable(state, scratch.index, applicable);
    if (!goals_.empty() || !endings_.empty()) {
      // The checks read the state's list alone.
      scratch.own.assign(applicable.begin() + static_cast<std::ptrdiff_t>(begin), applicable.end());
      if (ending(state, scratch.own)) {
        // Play ends here: nothing is taken, so no event can be.
        applicable.resize(begin);
        scratch.own.clear();
        note_goals(state, n, scratch.own);
        chunk.endings.push_back(n);
        if (ending_examples_.size() < options_.examples &&
            chunk.ending_examples.size() < options_.examples) {
          chunk.ending_examples.push_back(example(state, n));
        }
        return false;
      }
      note_goals(state, n, scratch.own);
    }
    std::uint32_t* counts =
        counts_.empty() ? nullptr : counts_.data() + scratch.thread * counts_stride_;
    for (std::size_t i = begin; i < applicable.size(); ++i) {
      const std::uint32_t alt = applicable[i];
      if (!all_found_ && n < read(alt_first_[alt], shared_) && lower(alt_first_[alt], n, shared_)) {
        unfound_.fetch_sub(1, std::memory_order_relaxed);
      }
      if (counts != nullptr) ++counts[alt];
    }
    return true;
  }

  // The second half: each state's successors looked up or stored, the
  // stuck states, the edges.
  void finish_group(Chunk& chunk, Scratch& scratch, const Group& group) {
    for (std::size_t position = group.first; position < group.last; ++position) {
      const std::size_t g = position - group.first;
      if (!group.expanded[g]) {
        if (with_goals_) chunk.edge_counts.push_back(0);
        continue;
      }
      const std::size_t edges_before = chunk.edges.size();
      bool moves = false;
      // On one thread, each successor is stored as it comes, in the order
      // of numbering, so its number is known at once.
      const auto store = [&](std::uint32_t alt, const std::uint64_t* successor,
                             std::uint64_t hash) {
        StateRef ref = 0;
        if (set_.insert(set_.shard(hash), successor, hash, ref)) {
          const std::uint64_t number = numbered_ + chunk.candidates.size();
          set_.set_number(ref, static_cast<std::uint32_t>(number));
          if (with_goals_) chunk.edges.push_back({number, alt});
          chunk.candidates.push_back({ref, static_cast<std::uint32_t>(position), alt});
        } else if (with_goals_) {
          chunk.edges.push_back({set_.number(ref), alt});
        }
      };
      // On several, each successor is looked up among the states stored
      // before the batch (which nothing changes meanwhile); those not found
      // are candidates, stored after.
      const auto note = [&](std::uint32_t alt, const std::uint64_t* successor, std::uint64_t hash,
                            std::uint64_t key) {
        const std::uint32_t found = set_.find(successor, hash);
        if (found != kAbsent) {
          if (with_goals_) chunk.edges.push_back({found, alt});
          return;
        }
        const std::uint32_t first = scratch.seen.find_or_add(
            successor, hash, static_cast<std::uint32_t>(chunk.candidates.size()),
            [&](std::uint32_t k) { return same(chunk.candidates[k], successor, scratch); });
        if (with_goals_) chunk.edges.push_back({kCandidateTarget | first, alt});
        if (first == chunk.candidates.size()) {
          chunk.candidates.push_back({key, static_cast<std::uint32_t>(position), alt});
          chunk.shards.push_back(static_cast<std::uint16_t>(set_.shard(hash)));
        }
      };
      if constexpr (kOneWord) {
        for (std::uint32_t i = group.ends[g]; i < group.ends[g + 1]; ++i) {
          const std::uint32_t alt = group.applicable[i];
          if (!compiled_.changes(alt)) continue;
          moves = true;
          const std::uint64_t* successor = &group.successors[2 * i];
          if (inline_) {
            store(alt, successor, group.successors[2 * i + 1]);
          } else {
            note(alt, successor, group.successors[2 * i + 1], *successor);
          }
        }
      } else if constexpr (Set::kShort) {
        // From the short form, which never moves, to the successors' short
        // forms: the work follows the words a state holds.
        const std::uint64_t* parent = set_.form(frontier_[position]);
        const std::uint64_t hash = set_.form_hash(parent);
        std::vector<std::uint64_t>& successor = scratch.wide;
        for (std::uint32_t i = group.ends[g]; i < group.ends[g + 1]; ++i) {
          const std::uint32_t alt = group.applicable[i];
          if (!compiled_.changes(alt)) continue;
          moves = true;
          const std::uint64_t h = set_.successor(parent, hash, compiled_.sets_begin(alt),
                                                 compiled_.sets_end(alt), successor);
          if (inline_) {
            store(alt, successor.data(), h);
          } else {
            note(alt, successor.data(), h, h);
          }
        }
      } else {
        // The state itself, since storing may move the store's states.
        std::vector<std::uint64_t>& parent = scratch.parent;
        const std::uint64_t* held = set_.state(frontier_[position], parent);
        if (held != parent.data()) parent.assign(held, held + words_);
        std::vector<std::uint64_t>& successor = scratch.wide;
        const std::uint64_t hash = state_hash(parent.data(), words_);
        for (std::uint32_t i = group.ends[g]; i < group.ends[g + 1]; ++i) {
          const std::uint32_t alt = group.applicable[i];
          if (!compiled_.changes(alt)) continue;
          moves = true;
          const std::uint64_t h =
              compiled_.template apply<true>(alt, parent.data(), words_, hash, successor.data());
          if (inline_) {
            store(alt, successor.data(), h);
          } else {
            note(alt, successor.data(), h, h);
          }
        }
      }
      const auto n = static_cast<PathNode>(layer_first_ + position);
      if (!moves) {
        chunk.stuck.push_back(n);
        if (stuck_examples_.size() < options_.examples &&
            chunk.stuck_examples.size() < options_.examples) {
          chunk.stuck_examples.push_back(
              example(set_.state(frontier_[position], scratch.dense), n));
        }
      }
      if (with_goals_) {
        chunk.edge_counts.push_back(static_cast<std::uint32_t>(chunk.edges.size() - edges_before));
      }
    }
  }

  // Whether candidate `c` is the successor `state`.
  bool same(const Candidate& c, const std::uint64_t* state, Scratch& scratch) const {
    if constexpr (kOneWord) {
      return c.key == *state;
    } else if constexpr (Set::kShort) {
      std::vector<std::uint64_t>& other = scratch.other;
      static_cast<void>(set_.successor(set_.form(frontier_[c.parent]), 0,
                                       compiled_.sets_begin(c.alternative),
                                       compiled_.sets_end(c.alternative), other));
      return other.size() == set_.length(state) && std::equal(other.begin(), other.end(), state);
    } else {
      std::vector<std::uint64_t>& other = scratch.other;
      static_cast<void>(compiled_.template apply<false>(
          c.alternative, set_.state(frontier_[c.parent], scratch.decoded), words_, 0,
          other.data()));
      return std::equal(other.begin(), other.end(), state);
    }
  }

  void expand_chunk(Chunk& chunk, unsigned thread) {
    Scratch& scratch = scratch_[thread];
    if (!inline_) {
      // Room for about as many candidates as states; more grows it.
      scratch.seen.reset((chunk.end - chunk.begin) * candidates_per_state_ + 16);
    }
    chunk.candidates.clear();
    chunk.shards.clear();
    chunk.stuck.clear();
    chunk.endings.clear();
    chunk.stuck_examples.clear();
    chunk.ending_examples.clear();
    chunk.edges.clear();
    chunk.edge_counts.clear();
    std::uint64_t items = 0;
    // Groups in turn: each begun a few groups before it is finished.
    std::array<Group, kInFlight>& groups = scratch.groups;
    std::size_t begun = 0;
    std::size_t finished = 0;
    for (std::size_t first = chunk.begin; first < chunk.end || finished < begun; first += kGroup) {
      if (first < chunk.end) {
        Group& next = groups[begun++ % kInFlight];
        begin_group(chunk, scratch, next, first, std::min(chunk.end, first + kGroup));
        items += next.applicable.size();
      }
      if (begun - finished == kInFlight || (first + kGroup >= chunk.end && finished < begun)) {
        finish_group(chunk, scratch, groups[finished++ % kInFlight]);
      }
    }
    chunk.items = items;
    if (inline_) {
      chunk.stored.assign(chunk.candidates.size(), 1);
      chunk.stored_count = chunk.candidates.size();
      return;
    }
    // The candidates by shard, each shard's in their order.
    const std::size_t shards = set_.shards();
    chunk.shard_starts.assign(shards + 1, 0);
    chunk.shard_stored.assign(shards, 0);
    for (const std::uint16_t shard : chunk.shards) ++chunk.shard_starts[shard + 1];
    for (std::size_t s = 0; s < shards; ++s) chunk.shard_starts[s + 1] += chunk.shard_starts[s];
    chunk.order.resize(chunk.candidates.size());
    chunk.stored.resize(chunk.candidates.size());
    chunk.stored_in_order.resize(chunk.candidates.size());
    chunk.refs_in_order.resize(chunk.candidates.size());
    chunk.scattered = false;
    {
      std::vector<std::uint32_t>& fill = scratch.applicable;
      fill.assign(chunk.shard_starts.begin(), chunk.shard_starts.end() - 1);
      for (std::size_t k = 0; k < chunk.candidates.size(); ++k) {
        chunk.order[fill[chunk.shards[k]]++] = static_cast<std::uint32_t>(k);
      }
    }
  }

  // After the limit: the states stored but not expanded. Where alternatives
  // apply in them, or goals hold, those are reachable all the same.
  void examine_unexpanded(SearchStats& stats) {
    std::vector<std::uint8_t> open(story_.alternative_count(), 0);
    bool any = false;
    for (std::size_t alt = 0; alt < open.size(); ++alt) {
      if (compiled_.live(alt) && alt_first_[alt] == kNone) open[alt] = 1;
      any = any || open[alt] != 0;
    }
    bool goals_open = false;
    for (const PathNode first : goal_first_) goals_open = goals_open || first == kNone;
    if (!any && !goals_open) return;
    // Only the alternatives not found yet.
    std::optional<SuccessorIndex> index;
    if (any) index.emplace(story_, layout_, compiled_, open);
    // The states: the rest of the layer, then the next one so far.
    const std::size_t in_layer = stopped_in_ + 1 - layer_first_;
    const std::size_t count = (frontier_.size() - in_layer) + next_.size();
    const auto entry =
        [&](std::size_t i,
            std::vector<std::uint64_t>& buffer) -> std::pair<PathNode, const std::uint64_t*> {
      if (i < frontier_.size() - in_layer) {
        return {static_cast<PathNode>(stopped_in_ + 1 + i),
                set_.state(frontier_[in_layer + i], buffer)};
      }
      const std::size_t j = i - (frontier_.size() - in_layer);
      return {static_cast<PathNode>(next_first_ + j), set_.state(next_[j], buffer)};
    };
    const std::size_t per_chunk = 4096;
    const std::size_t chunk_count = (count + per_chunk - 1) / per_chunk;
    std::atomic<bool> late{false};
    for_each(chunk_count, threads_ > 1 && chunk_count > 1, [&](std::size_t c, unsigned thread) {
      if (late.load(std::memory_order_relaxed)) return;
      if (out_of_time()) {
        late.store(true, std::memory_order_relaxed);
        return;
      }
      Scratch& scratch = scratch_[thread];
      for (std::size_t i = c * per_chunk; i < std::min(count, (c + 1) * per_chunk); ++i) {
        const auto [n, state] = entry(i, scratch.dense);
        bool ends = false;
        for (const TargetCheck& check : endings_) ends = ends || check.holds(state, nullptr);
        if (any && !ends) {
          scratch.applicable.clear();
          index->applicable(state, scratch.index, scratch.applicable);
          for (const std::uint32_t alt : scratch.applicable) lower(alt_first_[alt], n, shared_);
        }
        for (std::size_t g = 0; g < goals_.size(); ++g) {
          if (n >= read(goal_first_[g], shared_)) continue;
          // Where play ends no event can be taken.
          scratch.own.clear();
          if (goals_[g].holds(state, ends ? &scratch.own : nullptr)) {
            lower(goal_first_[g], n, shared_);
          }
        }
      }
    });
    if (late.load()) stats.timed_out = true;
  }

  [[nodiscard]] bool out_of_time() const {
    return options_.time_limit.count() > 0 &&
           std::chrono::steady_clock::now() - start_ >= options_.time_limit;
  }

  // Between batches: the time limit and the caller's wish to stop.
  void check_budget(SearchStats& stats) {
    if (options_.cancelled && options_.cancelled()) {
      stop_ = Stop::Cancelled;
      stats.cancelled = true;
    } else if (out_of_time()) {
      stop_ = Stop::Time;
      stats.timed_out = true;
    }
  }

  template <class T>
  static void reserve(support::PodVector<T>& list, std::size_t count) {
    if (count > list.capacity()) list.reserve(std::max(count, list.capacity() * 2));
  }

  // The goals that hold in state `n`, where `applicable` (ascending) can be
  // taken.
  void note_goals(const std::uint64_t* state, PathNode n,
                  const std::vector<std::uint32_t>& applicable) {
    for (std::size_t g = 0; g < goals_.size(); ++g) {
      if (goals_[g].holds(state, &applicable)) {
        goal_holds_[g][n] = 1;
        lower(goal_first_[g], n, shared_);
      }
    }
  }

  [[nodiscard]] bool ending(const std::uint64_t* state,
                            const std::vector<std::uint32_t>& applicable) const {
    for (const TargetCheck& check : endings_) {
      if (check.holds(state, &applicable)) return true;
    }
    return false;
  }

  // The applicable alternatives of the frontier's states from `begin` up to
  // `position`, in that state up to and with `alternative`: what the search
  // on one thread expands before the limit stops it.
  [[nodiscard]] std::uint64_t items_up_to(std::size_t begin, std::size_t position,
                                          std::uint32_t alternative) {
    Scratch& scratch = scratch_[0];
    std::uint64_t items = 0;
    for (std::size_t p = begin; p <= position; ++p) {
      const std::uint64_t* state = set_.state(frontier_[p], scratch.dense);
      scratch.applicable.clear();
      index_.applicable(state, scratch.index, scratch.applicable);
      if (ending(state, scratch.applicable)) continue;
      if (p < position) {
        items += scratch.applicable.size();
        continue;
      }
      const auto at =
          std::lower_bound(scratch.applicable.begin(), scratch.applicable.end(), alternative);
      items += static_cast<std::uint64_t>(at - scratch.applicable.begin()) + 1;
    }
    return items;
  }

  // Counts the chunk's states up to `last` and takes its examples while
  // there are too few.
  void merge(const std::vector<PathNode>& states, const std::vector<StateExample>& examples,
             PathNode last, std::uint64_t& count, std::vector<StateExample>& out) const {
    std::size_t i = 0;
    for (; i < states.size() && states[i] <= last; ++i) {
      if (out.size() < options_.examples && i < examples.size()) out.push_back(examples[i]);
    }
    count += i;
  }

  // A state's non-default values.
  [[nodiscard]] StateExample example(const std::uint64_t* state, PathNode node) const {
    StateExample out;
    out.node = node;
    for (std::size_t a = 0; a < layout_.aspect_count(); ++a) {
      const std::uint32_t value = layout_.value(state, a);
      if (value != 0) out.values.push_back({a, value});
    }
    return out;
  }

  // A state's non-default values, from the path that leads there.
  [[nodiscard]] StateExample example(const PathTree& tree, PathNode node) const {
    std::vector<std::uint32_t> values(story_.aspect_count(), 0);
    for (const Step& step : tree.path_to(node)) {
      for (const CompactEntry& entry :
           story_.entries_of(story_.event_starts[step.event] + step.alternative)) {
        values[entry.aspect] = entry.to;
      }
    }
    StateExample out;
    out.node = node;
    for (std::size_t a = 0; a < values.size(); ++a) {
      if (values[a] != 0) out.values.push_back({a, values[a]});
    }
    return out;
  }

  // Soft locks and points of no return, for any goal and for each, from the
  // search's edges read backwards.
  void soft_locks(Exploration& result) const {
    const std::size_t states = numbered_;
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
    // Per goal, the states from which it can be reached.
    std::vector<std::vector<bool>> can(goals_.size(), std::vector<bool>(states, false));
    std::vector<std::uint32_t> work;
    for (std::size_t g = 0; g < goals_.size(); ++g) {
      std::vector<bool>& reach = can[g];
      for (std::size_t s = 0; s < states; ++s) {
        if (goal_holds_[g][s] != 0) {
          reach[s] = true;
          work.push_back(static_cast<std::uint32_t>(s));
        }
      }
      while (!work.empty()) {
        const std::uint32_t s = work.back();
        work.pop_back();
        for (std::uint64_t i = in_starts[s]; i < in_starts[s + 1]; ++i) {
          if (!reach[sources[i]]) {
            reach[sources[i]] = true;
            work.push_back(sources[i]);
          }
        }
      }
    }
    // Per goal, the states from which it can be reached and where it does
    // not hold yet: only a step taken in one of them can lose it. For any
    // goal, the states where none holds and some can be reached.
    std::vector<std::vector<bool>> open(goals_.size(), std::vector<bool>(states, false));
    std::vector<bool> any(states, false);
    std::vector<bool> any_open(states, false);
    for (std::size_t s = 0; s < states; ++s) {
      bool none_holds = true;
      for (std::size_t g = 0; g < goals_.size(); ++g) {
        const bool holds = goal_holds_[g][s] != 0;
        open[g][s] = can[g][s] && !holds;
        any[s] = any[s] || can[g][s];
        none_holds = none_holds && !holds;
      }
      any_open[s] = any[s] && none_holds;
    }
    result.soft_locks = locked(result.paths, any);
    result.no_return = points_of_no_return(result.paths, any_open, any, open, can);
    for (std::size_t g = 0; g < goals_.size(); ++g) {
      result.goals[g].soft_locks = locked(result.paths, can[g]);
      result.goals[g].no_return = points_of_no_return(result.paths, open[g], can[g], open, can);
    }
  }

  [[nodiscard]] StateSummary locked(const PathTree& tree, const std::vector<bool>& can) const {
    StateSummary out;
    std::uint64_t count = 0;
    for (std::size_t s = 0; s < can.size(); ++s) {
      if (can[s]) continue;
      if (out.examples.size() < options_.examples) {
        out.examples.push_back(example(tree, static_cast<PathNode>(s)));
      }
      ++count;
    }
    out.count = count;
    return out;
  }

  // The steps from a state that `open` holds of into one that `can` does
  // not, each once, at its shallowest, in order of distance, event and
  // alternative; each with the goals it loses there (open before it for
  // that goal, out of its reach after).
  [[nodiscard]] std::vector<NoReturn> points_of_no_return(
      const PathTree& tree, const std::vector<bool>& open, const std::vector<bool>& can,
      const std::vector<std::vector<bool>>& open_per_goal,
      const std::vector<std::vector<bool>>& can_per_goal) const {
    std::vector<NoReturn> out;
    std::vector<bool> seen(story_.alternative_count(), false);
    for (std::size_t s = 0; s < open.size(); ++s) {
      if (!open[s]) continue;
      for (std::uint64_t e = edge_starts_[s]; e < edge_starts_[s + 1]; ++e) {
        const Edge& edge = edges_[e];
        if (can[edge.target] || seen[edge.alternative]) continue;
        seen[edge.alternative] = true;
        NoReturn& point = out.emplace_back();
        point.step = tree.step(edge.alternative);
        point.node = static_cast<PathNode>(s);
        for (std::size_t g = 0; g < can_per_goal.size(); ++g) {
          if (open_per_goal[g][s] && !can_per_goal[g][edge.target]) {
            point.loses.push_back(static_cast<std::uint32_t>(g));
          }
        }
      }
    }
    std::stable_sort(out.begin(), out.end(), [&](const NoReturn& a, const NoReturn& b) {
      const std::uint64_t da = tree.distance(a.node);
      const std::uint64_t db = tree.distance(b.node);
      if (da != db) return da < db;
      if (a.step.event != b.step.event) return a.step.event < b.step.event;
      return a.step.alternative < b.step.alternative;
    });
    return out;
  }

  using PodVectorBytes = support::PodVector<std::uint8_t>;

  const CompactStory& story_;
  const Fixpoint& fixpoint_;
  const ExploreOptions& options_;
  const SearchTuning& tuning_;
  const StateLayout& layout_;
  const CompiledAlternatives& compiled_;
  const SuccessorIndex& index_;
  unsigned threads_;
  bool shared_;
  std::size_t words_;
  Set set_;
  std::optional<Workers> workers_;

  // The path tree as it grows, and the layers' ends.
  support::PodVector<PathNode> parents_;
  support::PodVector<std::uint32_t> steps_;
  std::vector<PathNode> layer_ends_;
  // The layer being expanded and the next, as the store's entries.
  support::PodVector<std::uint64_t> frontier_;
  support::PodVector<std::uint64_t> next_;
  std::size_t layer_first_ = 0;  // the number of the frontier's first state
  std::size_t next_first_ = 0;
  std::size_t numbered_ = 0;
  std::size_t items_per_state_ = 1;
  std::size_t candidates_per_state_ = 1;  // in the batch before, for the room of the next
  std::uint64_t new_per_state_ = 0;       // states stored a state expanded, in the batch before
  bool inline_ = true;
  // Whether every live alternative has a first state: then none is looked for.
  bool all_found_ = false;
  std::atomic<std::size_t> unfound_{0};
  std::vector<Chunk> chunks_;

  std::vector<PathNode> alt_first_;
  std::vector<PathNode> condition_first_;
  std::vector<PathNode> goal_first_;
  ZeroArray<std::uint32_t> counts_;  // by thread, by alternative
  std::size_t counts_stride_ = 0;
  std::vector<std::uint32_t> changed_starts_;  // by alternative, + 1
  std::vector<std::uint64_t> changed_;         // the conditions its changes bring about
  std::vector<TargetCheck> goals_;
  std::vector<TargetCheck> endings_;
  std::vector<PodVectorBytes> goal_holds_;  // by goal, by state
  bool with_goals_ = false;
  support::PodVector<std::uint64_t> edge_starts_;  // by state, + 1
  support::PodVector<Edge> edges_;
  std::uint64_t transitions_ = 0;
  std::uint64_t stuck_count_ = 0;
  std::vector<StateExample> stuck_examples_;
  std::uint64_t ending_count_ = 0;
  std::vector<StateExample> ending_examples_;
  Stop stop_ = Stop::None;
  PathNode stopped_in_ = 0;
  std::vector<Scratch> scratch_;
  std::chrono::steady_clock::time_point start_;
};

unsigned thread_count(unsigned jobs) {
  // Never more than the processors (support/threads.h).
  const std::size_t count = jobs != 0 ? support::thread_count(jobs) : loader::load_jobs();
  return static_cast<unsigned>(count);
}

}  // namespace

MemoryCost memory_cost(const CompactStory& story) {
  // Every value possible: the widest the states can be.
  const StateLayout layout(story, nullptr);
  MemoryCost cost;
  cost.packed_bytes = layout.words() * sizeof(std::uint64_t);
  // The path tree (parent and step) and the layers' lists of states (at
  // most one entry of 8 bytes per state), and the store: narrow states sit
  // in its table at its emptiest, just after growing by half (half full),
  // wide ones beside a table of 8-byte slots.
  cost.per_state = 8 + 8 + (layout.top_bit_free() ? 16 : cost.packed_bytes + 16);
  cost.per_edge = 8 + 4;  // forward (target, alternative), backward source
  cost.per_goal_state = 8 + 8 + 1;
  return cost;
}

void explicit_search(const CompactStory& story, const Fixpoint& fixpoint,
                     const ExploreOptions& options, Exploration& result,
                     const SearchTuning& tuning) {
  if (options.max_states == 0) {
    result.search.max_states = 0;
    // No state is visited: none is stuck, none an ending.
    if (!options.endings.empty()) result.endings.emplace();
    fill_verdicts(story, fixpoint, options, Found{}, result);
    return;
  }
  const StateLayout layout(story, &fixpoint);
  const CompiledAlternatives compiled(story, layout, fixpoint);
  const SuccessorIndex index(story, layout, compiled, {});
  const unsigned threads = thread_count(options.jobs);
  // Every value of a narrow state its own bit, when there are not more than
  // 64 times as many as states that may be stored (or 2^20); with goals,
  // which need the numbers of states found (4 bytes each), 2 times.
  const std::uint64_t bound = state_bound(layout, options.max_states);
  const bool with_goals = !options.goals.empty();
  const bool direct = layout.top_bit_free() && layout.narrow_bits() <= (with_goals ? 28 : 32) &&
                      (std::uint64_t{1} << layout.narrow_bits()) <=
                          std::max<std::uint64_t>((with_goals ? 2 : 64) * bound, 1U << 20U);
  const bool narrow = layout.top_bit_free();
  StateStore store = options.store;
  if ((store == StateStore::Direct && !direct) || (store == StateStore::Narrow && !narrow)) {
    store = StateStore::Automatic;
  }
  if (store == StateStore::Automatic) {
    store = direct                          ? StateStore::Direct
            : narrow                        ? StateStore::Narrow
            : layout.words() > kSparseWords ? StateStore::Sparse
                                            : StateStore::Wide;
  }
  const auto explore_with = [&](auto& search) {
    search.run(result);
    search.finish(result);
  };
  switch (store) {
    case StateStore::Direct: {
      Search<DirectStore> search(story, fixpoint, options, layout, compiled, index, threads,
                                 tuning);
      explore_with(search);
      break;
    }
    case StateStore::Narrow: {
      Search<NarrowStore> search(story, fixpoint, options, layout, compiled, index, threads,
                                 tuning);
      explore_with(search);
      break;
    }
    case StateStore::Sparse: {
      Search<SparseStore> search(story, fixpoint, options, layout, compiled, index, threads,
                                 tuning);
      explore_with(search);
      break;
    }
    case StateStore::Automatic:
    case StateStore::Wide: {
      Search<WideStore> search(story, fixpoint, options, layout, compiled, index, threads, tuning);
      explore_with(search);
      break;
    }
  }
  result.search.engine = Engine::Explicit;
}

}  // namespace plotweave::explore
