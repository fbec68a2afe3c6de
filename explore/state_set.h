// The states the explicit search has stored, found by their content. Each
// store is cut into shards by the state's hash, so that the threads of a
// search store the new states of a batch at once, each thread the states of
// the shards it took (every copy of one state falls into one shard), while
// any thread may look states up between those times. Stores grow as states
// come; nothing is reserved for the search's limit.
//
// Three forms, by the width of a packed state:
// - Direct: a state of one word whose bits are few enough that every value
//   has a bit of its own, so that whether it is stored is one bit at the
//   state's value, in a table of an eighth of a byte per possible state
//   that stays in cache where a hash table would not (and whose untouched
//   pages cost nothing).
// - Narrow: a state of one word with its top bit free sits in the hash
//   table itself (open addressing, linear probing, at most three quarters
//   full), 8 bytes a slot.
// - Wide: the states of a shard in one list, and a hash table of their
//   positions in it with 32 bits of their hash beside (bits that neither the
//   shard nor the home slot is taken from), so that a probe compares whole
//   states only when those bits agree.
//
// Each can also give the number a state was given (with goals, whose
// backward search needs the edges between numbered states): numbers are
// given after the states of a batch are stored, in the order of discovery,
// by set_number().
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "explore/successors.h"
#include "support/out_of_memory.h"
#include "support/pod_vector.h"

namespace plotweave::explore {

inline constexpr std::uint32_t kAbsent = 0xFFFFFFFFU;

// Where a state was stored, in the store's own terms.
using StateRef = std::uint64_t;

// An array of zero bytes beginning on a 64-byte line. Unless `written`, it
// costs no memory until written: calloc leaves a large block's fresh pages
// untouched. Those pages read as one shared page of zeros, and the first
// write to each then remaps it, which on several threads stops them all to
// flush their address caches: an array that is read before it is written,
// on several threads, is written whole at once instead.
template <typename T>
class ZeroArray {
 public:
  ZeroArray() = default;
  explicit ZeroArray(std::size_t count, bool written = false) : count_(count) {
    if (count == 0) return;
    block_ = std::calloc(count * sizeof(T) + kLine, 1);
    if (block_ == nullptr) support::allocation_failed();
    const auto at = reinterpret_cast<std::uintptr_t>(block_);
    data_ = reinterpret_cast<T*>((at + kLine - 1) / kLine * kLine);
    if (written) std::memset(static_cast<void*>(data_), 0, count * sizeof(T));
  }
  ZeroArray(const ZeroArray&) = delete;
  ZeroArray& operator=(const ZeroArray&) = delete;
  ZeroArray(ZeroArray&& other) noexcept
      : block_(std::exchange(other.block_, nullptr)),
        data_(std::exchange(other.data_, nullptr)),
        count_(std::exchange(other.count_, 0)) {}
  ZeroArray& operator=(ZeroArray&& other) noexcept {
    std::swap(block_, other.block_);
    std::swap(data_, other.data_);
    std::swap(count_, other.count_);
    return *this;
  }
  ~ZeroArray() { std::free(block_); }

  [[nodiscard]] std::size_t size() const { return count_; }
  [[nodiscard]] bool empty() const { return count_ == 0; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* data() { return data_; }
  const T* data() const { return data_; }

 private:
  static constexpr std::size_t kLine = 64;
  void* block_ = nullptr;
  T* data_ = nullptr;
  std::size_t count_ = 0;
};

// The bits set in a word, in a few operations inline: without the
// instruction for it (not in the baseline the build targets) std::popcount
// is a call.
inline int count_bits(std::uint64_t x) {
  x -= (x >> 1U) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2U) & 0x3333333333333333ULL);
  x = (x + (x >> 4U)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56U);
}

// The slot a hash starts probing at, among `capacity`: the high half of the
// 128-bit product (a GCC and Clang extension). Shards take the hash's low
// bits, so the two never correlate.
__extension__ using Wide128 = unsigned __int128;
inline std::size_t home_slot(std::uint64_t hash, std::size_t capacity) {
  return static_cast<std::size_t>((static_cast<Wide128>(hash) * capacity) >> 64U);
}

// A hash for a one-word state that only picks its shard.
inline std::uint64_t shard_hash(std::uint64_t state) {
  state ^= state >> 31U;
  state *= 0x9E3779B97F4A7C15ULL;
  return state ^ (state >> 29U);
}

class DirectStore {
 public:
  static constexpr bool kOneWord = true;
  static constexpr bool kShort = false;

  // `bits`: the bits of the packed state; `shards`: a power of two.
  DirectStore(std::size_t /*words*/, std::size_t bits, bool numbers_found, std::size_t shards)
      : seen_(((std::size_t{1} << bits) + 63) / 64), shard_mask_(shards - 1) {
    if (numbers_found) numbers_ = ZeroArray<std::uint32_t>(std::size_t{1} << bits);
  }

  [[nodiscard]] std::size_t shards() const { return shard_mask_ + 1; }
  // The shard is that of the state's cache line of the table, so that no
  // two shards write one line.
  [[nodiscard]] std::uint64_t hash(const std::uint64_t* state) const {
    return shard_hash(*state >> kLineBits);
  }
  [[nodiscard]] std::size_t shard(std::uint64_t hash) const { return hash & shard_mask_; }
  void prefetch(const std::uint64_t* state, std::uint64_t /*hash*/) const {
    __builtin_prefetch(&seen_[*state / 64]);
  }

  // While no thread stores: the number of the stored state equal to
  // `state` (0 for any when numbers are not kept), or kAbsent.
  [[nodiscard]] std::uint32_t find(const std::uint64_t* state, std::uint64_t /*hash*/) const {
    if ((seen_[*state / 64] >> (*state % 64) & 1U) == 0) return kAbsent;
    return numbers_.empty() ? 0 : numbers_[*state] - 1;
  }
  // By the one thread that stores shard `shard`: stores `state` unless it is
  // stored, and says whether it was new; `ref` then names it.
  bool insert(std::size_t /*shard*/, const std::uint64_t* state, std::uint64_t /*hash*/,
              StateRef& ref) {
    const std::uint64_t bit = std::uint64_t{1} << (*state % 64);
    std::uint64_t& word = seen_[*state / 64];
    ref = *state;
    const bool added = (word & bit) == 0;
    word |= bit;
    return added;
  }
  void set_number(StateRef ref, std::uint32_t number) {
    if (!numbers_.empty()) numbers_[ref] = number + 1;
  }
  [[nodiscard]] std::uint32_t number(StateRef ref) const { return numbers_[ref] - 1; }
  // What a list of states in discovery order keeps of it, and the packed
  // state that stands for.
  [[nodiscard]] std::uint64_t entry(StateRef ref) const { return ref; }
  [[nodiscard]] const std::uint64_t* state(const std::uint64_t& entry) const { return &entry; }
  const std::uint64_t* state(const std::uint64_t& entry,
                             std::vector<std::uint64_t>& /*buffer*/) const {
    return &entry;
  }
  // The form that find() and insert() take: the state itself.
  const std::uint64_t* prepare(const std::uint64_t* state,
                               std::vector<std::uint64_t>& /*out*/) const {
    return state;
  }

 private:
  // The states of one 64-byte line of the table: 512 (their numbers take
  // 2 KiB, whole lines too).
  static constexpr unsigned kLineBits = 9;
  ZeroArray<std::uint64_t> seen_;
  ZeroArray<std::uint32_t> numbers_;  // by state, its number + 1
  std::size_t shard_mask_;
};

class NarrowStore {
 public:
  static constexpr bool kOneWord = true;
  static constexpr bool kShort = false;

  NarrowStore(std::size_t /*words*/, std::size_t /*bits*/, bool numbers_found, std::size_t shards)
      : numbers_found_(numbers_found), shards_(shards), shard_mask_(shards - 1) {
    for (Shard& shard : shards_) make_room(shard, kFirstBuckets);
  }

  [[nodiscard]] std::size_t shards() const { return shards_.size(); }
  [[nodiscard]] std::uint64_t hash(const std::uint64_t* state) const {
    return word_hash(0, *state);
  }
  [[nodiscard]] std::size_t shard(std::uint64_t hash) const { return hash & shard_mask_; }
  void prefetch(const std::uint64_t* /*state*/, std::uint64_t hash) const {
    const Shard& s = shards_[shard(hash)];
    __builtin_prefetch(&s.table[home_slot(hash, s.buckets) * kBucket]);
  }

  [[nodiscard]] std::uint32_t find(const std::uint64_t* state, std::uint64_t hash) const {
    const Shard& s = shards_[shard(hash)];
    const std::size_t at = slot(s, *state | kTop, hash);
    if (s.table[at] == 0) return kAbsent;
    return numbers_found_ ? s.numbers[at] - 1 : 0;
  }
  bool insert(std::size_t shard, const std::uint64_t* state, std::uint64_t hash, StateRef& ref) {
    Shard& s = shards_[shard];
    if ((s.size + 1) * 5 > s.buckets * kBucket * 4) grow(s);
    const std::size_t at = slot(s, *state | kTop, hash);
    // Slots move as the table grows: the state itself names it.
    ref = *state;
    if (s.table[at] != 0) return false;
    s.table[at] = *state | kTop;
    ++s.size;
    return true;
  }
  void set_number(StateRef ref, std::uint32_t number) {
    if (!numbers_found_) return;
    const std::uint64_t hash = word_hash(0, ref);
    Shard& s = shards_[shard(hash)];
    s.numbers[slot(s, ref | kTop, hash)] = number + 1;
  }
  [[nodiscard]] std::uint32_t number(StateRef ref) const { return find(&ref, word_hash(0, ref)); }
  [[nodiscard]] std::uint64_t entry(StateRef ref) const { return ref; }
  [[nodiscard]] const std::uint64_t* state(const std::uint64_t& entry) const { return &entry; }
  const std::uint64_t* state(const std::uint64_t& entry,
                             std::vector<std::uint64_t>& /*buffer*/) const {
    return &entry;
  }
  // The form that find() and insert() take: the state itself.
  const std::uint64_t* prepare(const std::uint64_t* state,
                               std::vector<std::uint64_t>& /*out*/) const {
    return state;
  }

 private:
  // States are kept with their free top bit set, so that an empty slot is
  // zero and a table of fresh zero pages is empty as it comes.
  static constexpr std::uint64_t kTop = std::uint64_t{1} << 63U;
  // A bucket is one 64-byte line of 8 slots: a probe reads a line, not a slot.
  static constexpr std::size_t kBucket = 8;
  static constexpr std::size_t kFirstBuckets = 2;
  struct Shard {
    ZeroArray<std::uint64_t> table;
    ZeroArray<std::uint32_t> numbers;  // by slot, the number + 1 (numbers_found_ only)
    std::size_t buckets = 0;
    std::size_t size = 0;
  };

  // The slot that holds `key`, or the empty one where it would go.
  static std::size_t slot(const Shard& s, std::uint64_t key, std::uint64_t hash) {
    std::size_t bucket = home_slot(hash, s.buckets);
    while (true) {
      const std::uint64_t* line = &s.table[bucket * kBucket];
      for (std::size_t i = 0; i < kBucket; ++i) {
        if (line[i] == key || line[i] == 0) return bucket * kBucket + i;
      }
      if (++bucket == s.buckets) bucket = 0;
    }
  }
  void make_room(Shard& s, std::size_t buckets) const {
    s.buckets = buckets;
    // Every page of a hash table is soon written: written now.
    s.table = ZeroArray<std::uint64_t>(buckets * kBucket, true);
    if (numbers_found_) s.numbers = ZeroArray<std::uint32_t>(buckets * kBucket, true);
  }
  // By half again: the old slots are read in order, and since the home
  // bucket grows with the hash, the new ones are written nearly in order.
  void grow(Shard& s) const {
    ZeroArray<std::uint64_t> old = std::move(s.table);
    ZeroArray<std::uint32_t> old_numbers = std::move(s.numbers);
    make_room(s, s.buckets + (s.buckets + 1) / 2);
    for (std::size_t i = 0; i < old.size(); ++i) {
      if (old[i] == 0) continue;
      const std::size_t at = slot(s, old[i], word_hash(0, old[i] & ~kTop));
      s.table[at] = old[i];
      if (numbers_found_) s.numbers[at] = old_numbers[i];
    }
  }

  bool numbers_found_;
  std::vector<Shard> shards_;
  std::size_t shard_mask_;
};

class WideStore {
 public:
  static constexpr bool kOneWord = false;
  static constexpr bool kShort = false;

  WideStore(std::size_t words, std::size_t /*bits*/, bool numbers_found, std::size_t shards)
      : words_(words), numbers_found_(numbers_found), shards_(shards), shard_mask_(shards - 1) {
    for (Shard& shard : shards_) shard.table.assign(kFirstCapacity, Slot{kAbsent, 0});
  }

  [[nodiscard]] std::size_t shards() const { return shards_.size(); }
  [[nodiscard]] std::uint64_t hash(const std::uint64_t* state) const {
    return state_hash(state, words_);
  }
  [[nodiscard]] std::size_t shard(std::uint64_t hash) const { return hash & shard_mask_; }
  void prefetch(const std::uint64_t* /*state*/, std::uint64_t hash) const {
    const Shard& s = shards_[shard(hash)];
    __builtin_prefetch(&s.table[home(tag_of(hash), s.table.size())]);
  }

  [[nodiscard]] std::uint32_t find(const std::uint64_t* state, std::uint64_t hash) const {
    const Shard& s = shards_[shard(hash)];
    const std::uint32_t local = position(s, state, hash);
    if (local == kAbsent) return kAbsent;
    return numbers_found_ ? s.numbers[local] : 0;
  }
  // The state's position in its shard, or kAbsent.
  [[nodiscard]] std::uint32_t position(const std::uint64_t* state, std::uint64_t hash) const {
    return position(shards_[shard(hash)], state, hash);
  }
  bool insert(std::size_t shard, const std::uint64_t* state, std::uint64_t hash, StateRef& ref) {
    Shard& s = shards_[shard];
    if ((s.size + 1) * 4 > s.table.size() * 3) grow(s);
    Slot& at = s.table[slot(s, state, hash)];
    if (at.local != kAbsent) {
      ref = (StateRef{shard} << 32U) | at.local;
      return false;
    }
    at = Slot{static_cast<std::uint32_t>(s.size), tag_of(hash)};
    ref = (StateRef{shard} << 32U) | s.size;
    s.states.append(state, words_);
    if (numbers_found_) s.numbers.push_back(kAbsent);
    ++s.size;
    return true;
  }
  void set_number(StateRef ref, std::uint32_t number) {
    if (numbers_found_) shards_[ref >> 32U].numbers[ref & 0xFFFFFFFFU] = number;
  }
  [[nodiscard]] std::uint32_t number(StateRef ref) const {
    return shards_[ref >> 32U].numbers[ref & 0xFFFFFFFFU];
  }
  [[nodiscard]] std::uint64_t entry(StateRef ref) const { return ref; }
  [[nodiscard]] const std::uint64_t* state(const std::uint64_t& entry) const {
    return shards_[entry >> 32U].states.data() + (entry & 0xFFFFFFFFU) * words_;
  }
  const std::uint64_t* state(const std::uint64_t& entry,
                             std::vector<std::uint64_t>& /*buffer*/) const {
    return state(entry);
  }
  // The form that find() and insert() take: the state itself.
  const std::uint64_t* prepare(const std::uint64_t* state,
                               std::vector<std::uint64_t>& /*out*/) const {
    return state;
  }
  // Room for `more` states in shard `shard`, made while no thread stores,
  // so that storing never moves the states that other threads read.
  void reserve(std::size_t shard, std::size_t more) {
    support::PodVector<std::uint64_t>& states = shards_[shard].states;
    const std::size_t needed = states.size() + more * words_;
    if (needed > states.capacity()) states.reserve(std::max(needed, states.capacity() * 2));
  }

 private:
  static constexpr std::size_t kFirstCapacity = 16;
  struct Slot {
    std::uint32_t local;  // the state's position in its shard, or kAbsent
    std::uint32_t tag;    // the high half of its hash, which places it
  };
  static std::uint32_t tag_of(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> 32U);
  }
  // The slot a tag starts probing at: so the table grows without hashing
  // the states again.
  static std::size_t home(std::uint32_t tag, std::size_t capacity) {
    return static_cast<std::size_t>((std::uint64_t{tag} * capacity) >> 32U);
  }
  struct Shard {
    support::PodVector<std::uint64_t> states;
    std::vector<Slot> table;
    std::vector<std::uint32_t> numbers;  // by position (numbers_found_ only)
    std::size_t size = 0;
  };

  [[nodiscard]] std::uint32_t position(const Shard& s, const std::uint64_t* state,
                                       std::uint64_t hash) const {
    return s.table[slot(s, state, hash)].local;
  }
  [[nodiscard]] std::size_t slot(const Shard& s, const std::uint64_t* state,
                                 std::uint64_t hash) const {
    const std::uint32_t tag = tag_of(hash);
    std::size_t at = home(tag, s.table.size());
    while (true) {
      const Slot& slot = s.table[at];
      if (slot.local == kAbsent) return at;
      if (slot.tag == tag && equal(state, s.states.data() + std::size_t{slot.local} * words_)) {
        return at;
      }
      if (++at == s.table.size()) at = 0;
    }
  }
  [[nodiscard]] bool equal(const std::uint64_t* a, const std::uint64_t* b) const {
    for (std::size_t w = 0; w < words_; ++w) {
      if (a[w] != b[w]) return false;
    }
    return true;
  }
  void grow(Shard& s) const {
    std::vector<Slot> old;
    old.swap(s.table);
    s.table.assign(old.size() / 2 * 3, Slot{kAbsent, 0});
    for (const Slot& slot : old) {
      if (slot.local == kAbsent) continue;
      std::size_t at = home(slot.tag, s.table.size());
      while (s.table[at].local != kAbsent) {
        if (++at == s.table.size()) at = 0;
      }
      s.table[at] = slot;
    }
  }

  std::size_t words_;
  bool numbers_found_;
  std::vector<Shard> shards_;
  std::size_t shard_mask_;
};

// Wide states most of whose words are zero, as the states of a story of
// thousands of aspects near its start are: each kept as a bit set of its
// words that are not zero, then those words, in its shard's list, with the
// same table of positions and hash halves as the wide store. A state is
// looked up in its full form and stored in the short one, and read back
// into a buffer.
class SparseStore {
 public:
  static constexpr bool kOneWord = false;
  // Successors are made, looked up and stored in the short form.
  static constexpr bool kShort = true;

  SparseStore(std::size_t words, std::size_t /*bits*/, bool numbers_found, std::size_t shards)
      : words_(words),
        mask_words_((words + 63) / 64),
        numbers_found_(numbers_found),
        shards_(shards),
        shard_mask_(shards - 1),
        zero_hashes_(words) {
    for (Shard& shard : shards_) shard.table.assign(kFirstCapacity, Slot{kAbsent, 0, 0});
    for (std::size_t w = 0; w < words; ++w) {
      zero_hashes_[w] = word_hash(w, 0);
      zero_hash_ ^= zero_hashes_[w];
    }
  }

  [[nodiscard]] std::size_t shards() const { return shards_.size(); }
  // The hash of a state in full, as of its short form.
  [[nodiscard]] std::uint64_t hash(const std::uint64_t* state) const {
    return state_hash(state, words_);
  }
  [[nodiscard]] std::size_t shard(std::uint64_t hash) const { return hash & shard_mask_; }
  void prefetch(const std::uint64_t* /*state*/, std::uint64_t hash) const {
    const Shard& s = shards_[shard(hash)];
    __builtin_prefetch(&s.table[home(tag_of(hash), s.table.size())]);
  }

  // The short form of a state: the bit set of its words that are not zero,
  // then those words.
  const std::uint64_t* prepare(const std::uint64_t* state, std::vector<std::uint64_t>& out) const {
    out.assign(mask_words_, 0);
    for (std::size_t w = 0; w < words_; ++w) {
      if (state[w] == 0) continue;
      out[w / 64] |= std::uint64_t{1} << (w % 64);
      out.push_back(state[w]);
    }
    return out.data();
  }
  [[nodiscard]] std::size_t length(const std::uint64_t* form) const {
    std::size_t length = mask_words_;
    for (std::size_t m = 0; m < mask_words_; ++m) {
      length += static_cast<std::size_t>(count_bits(form[m]));
    }
    return length;
  }
  // The hash of a state from its short form.
  [[nodiscard]] std::uint64_t form_hash(const std::uint64_t* form) const {
    std::uint64_t hash = zero_hash_;
    const std::uint64_t* value = form + mask_words_;
    for (std::size_t m = 0; m < mask_words_; ++m) {
      for (std::uint64_t bits = form[m]; bits != 0; bits &= bits - 1) {
        const std::size_t w = m * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        hash ^= zero_hashes_[w] ^ word_hash(w, *value++);
      }
    }
    return hash;
  }
  // The short form of the successor of `parent` (a short form, whose hash
  // is `hash`) by the updates [begin, end), written into `out`; its hash.
  // The work follows the words the state holds, not its width.
  std::uint64_t successor(const std::uint64_t* parent, std::uint64_t hash, const WordTest* begin,
                          const WordTest* end, std::vector<std::uint64_t>& out) const {
    out.assign(parent, parent + length(parent));
    for (const WordTest* set = begin; set != end; ++set) {
      const std::size_t w = set->word;
      const std::uint64_t bit = std::uint64_t{1} << (w % 64);
      // The place of word w among the values: the bits set before it.
      std::size_t rank = mask_words_;
      for (std::size_t m = 0; m < w / 64; ++m) {
        rank += static_cast<std::size_t>(count_bits(out[m]));
      }
      rank += static_cast<std::size_t>(count_bits(out[w / 64] & (bit - 1)));
      const bool held = (out[w / 64] & bit) != 0;
      const std::uint64_t old = held ? out[rank] : 0;
      const std::uint64_t now = (old & ~set->mask) | set->bits;
      hash ^= word_hash(w, old) ^ word_hash(w, now);
      const auto at = out.begin() + static_cast<std::ptrdiff_t>(rank);
      if (held && now != 0) {
        out[rank] = now;
      } else if (held) {
        out[w / 64] &= ~bit;
        out.erase(at);
      } else if (now != 0) {
        out[w / 64] |= bit;
        out.insert(at, now);
      }
    }
    return hash;
  }

  [[nodiscard]] std::uint32_t find(const std::uint64_t* form, std::uint64_t hash) const {
    const Shard& s = shards_[shard(hash)];
    const std::uint32_t local = s.table[slot(s, form, length(form), hash)].local;
    if (local == kAbsent) return kAbsent;
    return numbers_found_ ? s.numbers[local] : 0;
  }
  // Stores the state of the short form `form` unless it is stored.
  bool insert(std::size_t shard, const std::uint64_t* form, std::uint64_t hash, StateRef& ref) {
    Shard& s = shards_[shard];
    if ((s.size + 1) * 4 > s.table.size() * 3) grow(s);
    const std::size_t length = this->length(form);
    Slot& at = s.table[slot(s, form, length, hash)];
    if (at.local != kAbsent) {
      ref = (StateRef{shard} << 32U) | at.local;
      return false;
    }
    ref = (StateRef{shard} << 32U) | s.size;
    // Into the shard's last block, or a new one when it has no room.
    if (s.blocks.empty() || s.used + length > s.block_words) {
      s.block_words = std::max(length, std::min<std::size_t>(kMaxBlock, 2 * s.block_words));
      s.blocks.emplace_back(new std::uint64_t[s.block_words]);
      s.used = 0;
    }
    std::copy(form, form + length, s.blocks.back().get() + s.used);
    const std::uint64_t start = ((s.blocks.size() - 1) << 32U) | s.used;
    s.used += length;
    s.starts.push_back(start);
    at = Slot{static_cast<std::uint32_t>(s.size), tag_of(hash), start};
    if (numbers_found_) s.numbers.push_back(kAbsent);
    ++s.size;
    return true;
  }
  void set_number(StateRef ref, std::uint32_t number) {
    if (numbers_found_) shards_[ref >> 32U].numbers[ref & 0xFFFFFFFFU] = number;
  }
  [[nodiscard]] std::uint32_t number(StateRef ref) const {
    return shards_[ref >> 32U].numbers[ref & 0xFFFFFFFFU];
  }
  [[nodiscard]] std::uint64_t entry(StateRef ref) const { return ref; }
  // The stored short form of `entry`; it never moves.
  [[nodiscard]] const std::uint64_t* form(const std::uint64_t& entry) const {
    const Shard& s = shards_[entry >> 32U];
    return stored(s, s.starts[entry & 0xFFFFFFFFU]);
  }
  // The state of `entry`, written out into `buffer`.
  const std::uint64_t* state(const std::uint64_t& entry, std::vector<std::uint64_t>& buffer) const {
    buffer.assign(words_, 0);
    const std::uint64_t* at = form(entry);
    const std::uint64_t* value = at + mask_words_;
    for (std::size_t m = 0; m < mask_words_; ++m) {
      for (std::uint64_t bits = at[m]; bits != 0; bits &= bits - 1) {
        buffer[m * 64 + static_cast<std::size_t>(std::countr_zero(bits))] = *value++;
      }
    }
    return buffer.data();
  }
  // Room for `more` states in shard `shard`, made while no thread stores,
  // so that storing never moves what other threads read: the states stay
  // in their blocks, and the lists of blocks and starts have room.
  void reserve(std::size_t shard, std::size_t more) {
    Shard& s = shards_[shard];
    if (s.starts.size() + more > s.starts.capacity()) {
      s.starts.reserve(std::max(s.starts.size() + more, 2 * s.starts.capacity()));
    }
    if (s.blocks.size() + more > s.blocks.capacity()) {
      s.blocks.reserve(std::max(s.blocks.size() + more, 2 * s.blocks.capacity()));
    }
  }

 private:
  static constexpr std::size_t kFirstCapacity = 16;
  // States go into blocks that never move, of up to this many words.
  static constexpr std::size_t kMaxBlock = std::size_t{1} << 16U;
  struct Slot {
    std::uint32_t local;  // the state's position in its shard, or kAbsent
    std::uint32_t tag;    // the high half of its hash, which places it
    std::uint64_t start;  // its block and where in it, so that a probe reads it directly
  };
  static std::uint32_t tag_of(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> 32U);
  }
  static std::size_t home(std::uint32_t tag, std::size_t capacity) {
    return static_cast<std::size_t>((std::uint64_t{tag} * capacity) >> 32U);
  }
  struct Shard {
    std::vector<std::unique_ptr<std::uint64_t[]>> blocks;  // the states, one after the other
    std::size_t block_words = 64;                          // the last block's size
    std::size_t used = 0;                                  // and what it holds
    support::PodVector<std::uint64_t> starts;              // by position: its block and where in it
    std::vector<Slot> table;
    std::vector<std::uint32_t> numbers;  // by position (numbers_found_ only)
    std::size_t size = 0;
  };

  static const std::uint64_t* stored(const Shard& s, std::uint64_t start) {
    return s.blocks[start >> 32U].get() + (start & 0xFFFFFFFFU);
  }
  [[nodiscard]] std::size_t slot(const Shard& s, const std::uint64_t* form, std::size_t length,
                                 std::uint64_t hash) const {
    const std::uint32_t tag = tag_of(hash);
    std::size_t at = home(tag, s.table.size());
    while (true) {
      const Slot& slot = s.table[at];
      if (slot.local == kAbsent) return at;
      if (slot.tag == tag) {
        const std::uint64_t* other = stored(s, slot.start);
        if (std::equal(form, form + length, other) && this->length(other) == length) return at;
      }
      if (++at == s.table.size()) at = 0;
    }
  }
  void grow(Shard& s) const {
    std::vector<Slot> old;
    old.swap(s.table);
    s.table.assign(old.size() / 2 * 3, Slot{kAbsent, 0, 0});
    for (const Slot& slot : old) {
      if (slot.local == kAbsent) continue;
      std::size_t at = home(slot.tag, s.table.size());
      while (s.table[at].local != kAbsent) {
        if (++at == s.table.size()) at = 0;
      }
      s.table[at] = slot;
    }
  }

  std::size_t words_;
  std::size_t mask_words_;
  bool numbers_found_;
  std::vector<Shard> shards_;
  std::size_t shard_mask_;
  std::vector<std::uint64_t> zero_hashes_;  // by word, the hash of a zero there
  std::uint64_t zero_hash_ = 0;             // of the state of zeros
};

// States of any width stored by one thread and numbered in the order stored,
// for searches that number states as they meet them (the directed search):
// one shard of the wide store, whose positions are those numbers.
class WideStateSet {
 public:
  WideStateSet(std::size_t words, std::size_t /*expected*/, bool /*numbers_found*/)
      : store_(words, 0, false, 1) {}

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] const std::uint64_t* state(std::uint32_t number) const {
    const std::uint64_t entry = number;
    return store_.state(entry);
  }
  // The number of the stored state equal to `state`, or kAbsent.
  [[nodiscard]] std::uint32_t find(const std::uint64_t* state, std::uint64_t hash) const {
    return store_.position(state, hash);
  }
  // Stores `state`, not stored yet, and returns its number; the states
  // stored before may move.
  std::uint32_t insert(const std::uint64_t* state, std::uint64_t hash) {
    StateRef ref = 0;
    static_cast<void>(store_.insert(0, state, hash, ref));
    return static_cast<std::uint32_t>(size_++);
  }

 private:
  WideStore store_;
  std::size_t size_ = 0;
};

}  // namespace plotweave::explore
