// The states the search has stored, in the order they were found, and a hash
// table to find them by content (open addressing, linear probing, at most
// three quarters full; any capacity, the hash mapped onto it by a multiply).
//
// Two forms. A narrow state (one word, its top bit free) sits in the table
// itself, 8 bytes a slot, and the order of discovery is a list of slots: a
// lookup touches one cache line. A wide state sits in a list of packed states
// in the order of discovery, and the table holds its number, 4 bytes a slot.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace plotweave::explore {

// Hash of one word of a packed state at position `word`; a state's hash is
// the exclusive or of its words' hashes, so a step that changes a few words
// updates it in a few operations.
inline std::uint64_t word_hash(std::size_t word, std::uint64_t value) {
  std::uint64_t x = value + 0x9E3779B97F4A7C15ULL * (word + 1);
  x = (x ^ (x >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27U)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31U);
}

inline std::uint64_t state_hash(const std::uint64_t* state, std::size_t words) {
  std::uint64_t h = 0;
  for (std::size_t w = 0; w < words; ++w) h ^= word_hash(w, state[w]);
  return h;
}

// The slot a hash starts probing at, among `capacity`: the high half of the
// 128-bit product (a GCC and Clang extension).
__extension__ using Wide128 = unsigned __int128;
inline std::size_t home_slot(std::uint64_t hash, std::size_t capacity) {
  return static_cast<std::size_t>((static_cast<Wide128>(hash) * capacity) >> 64U);
}

// A capacity at which `count` states fill at most three quarters.
inline std::size_t capacity_for(std::size_t count) {
  return std::max<std::size_t>(16, count / 3 * 4 + 4);
}

inline constexpr std::uint32_t kAbsent = 0xFFFFFFFFU;

class WideStateSet {
 public:
  // `expected`: how many states to make room for at once (more fit later).
  WideStateSet(std::size_t words, std::size_t expected, bool /*numbers_found*/)
      : words_(words), table_(capacity_for(expected), kAbsent) {
    states_.reserve(expected * words);
  }

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] const std::uint64_t* state(std::uint32_t index) const {
    return states_.data() + static_cast<std::size_t>(index) * words_;
  }
  void prefetch(std::uint64_t hash) const {
    __builtin_prefetch(&table_[home_slot(hash, table_.size())]);
  }
  void prefetch_slot(std::uint64_t /*state*/) const {}
  // Once the slot is at hand: fetches the state its first probe compares with.
  void prefetch_state(std::uint64_t hash) const {
    const std::uint32_t index = table_[home_slot(hash, table_.size())];
    if (index != kAbsent) __builtin_prefetch(state(index));
  }
  // The number of the stored state equal to `state`, or kAbsent.
  [[nodiscard]] std::uint32_t find(const std::uint64_t* state, std::uint64_t hash) const {
    return table_[slot(state, hash)];
  }
  // Stores `state`, not stored yet, and returns its number.
  std::uint32_t insert(const std::uint64_t* state, std::uint64_t hash) {
    if ((size_ + 1) * 4 > table_.size() * 3) grow();
    const auto index = static_cast<std::uint32_t>(size_);
    table_[slot(state, hash)] = index;
    states_.insert(states_.end(), state, state + words_);
    ++size_;
    return index;
  }

 private:
  [[nodiscard]] std::size_t slot(const std::uint64_t* state, std::uint64_t hash) const {
    std::size_t at = home_slot(hash, table_.size());
    while (true) {
      const std::uint32_t index = table_[at];
      if (index == kAbsent || equal(state, this->state(index))) return at;
      if (++at == table_.size()) at = 0;
    }
  }
  [[nodiscard]] bool equal(const std::uint64_t* a, const std::uint64_t* b) const {
    for (std::size_t w = 0; w < words_; ++w) {
      if (a[w] != b[w]) return false;
    }
    return true;
  }
  void grow() {
    std::vector<std::uint32_t> old;
    old.swap(table_);
    table_.assign(old.size() / 2 * 3, kAbsent);
    for (std::uint32_t index = 0; index < size_; ++index) {
      std::size_t at = home_slot(state_hash(state(index), words_), table_.size());
      while (table_[at] != kAbsent) {
        if (++at == table_.size()) at = 0;
      }
      table_[at] = index;
    }
  }

  std::size_t words_;
  std::size_t size_ = 0;
  std::vector<std::uint64_t> states_;
  std::vector<std::uint32_t> table_;
};

class NarrowStateSet {
 public:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};  // no narrow state has the top bit

  // `numbers_found`: whether find() must give the number of a state found
  // (which costs 4 bytes a slot more); otherwise it gives 0 for any state found.
  NarrowStateSet(std::size_t /*words*/, std::size_t expected, bool numbers_found)
      : numbers_found_(numbers_found), table_(capacity_for(expected), kEmpty) {
    order_.reserve(expected);
    if (numbers_found_) numbers_.assign(table_.size(), kAbsent);
  }

  [[nodiscard]] std::size_t size() const { return order_.size(); }
  [[nodiscard]] const std::uint64_t* state(std::uint32_t index) const {
    return &table_[order_[index]];
  }
  void prefetch(std::uint64_t hash) const {
    __builtin_prefetch(&table_[home_slot(hash, table_.size())]);
  }
  void prefetch_slot(std::uint64_t /*state*/) const {}
  void prefetch_state(std::uint64_t /*hash*/) const {}
  [[nodiscard]] std::uint32_t find(const std::uint64_t* state, std::uint64_t hash) const {
    const std::size_t at = slot(*state, hash);
    if (table_[at] == kEmpty) return kAbsent;
    return numbers_found_ ? numbers_[at] : 0;
  }
  std::uint32_t insert(const std::uint64_t* state, std::uint64_t hash) {
    if ((size() + 1) * 4 > table_.size() * 3) grow();
    const auto index = static_cast<std::uint32_t>(size());
    const std::size_t at = slot(*state, hash);
    table_[at] = *state;
    if (numbers_found_) numbers_[at] = index;
    order_.push_back(static_cast<std::uint32_t>(at));
    return index;
  }

 private:
  [[nodiscard]] std::size_t slot(std::uint64_t state, std::uint64_t hash) const {
    std::size_t at = home_slot(hash, table_.size());
    while (table_[at] != kEmpty && table_[at] != state) {
      if (++at == table_.size()) at = 0;
    }
    return at;
  }
  void grow() {
    std::vector<std::uint64_t> old;
    old.swap(table_);
    table_.assign(old.size() / 2 * 3, kEmpty);
    if (numbers_found_) numbers_.assign(table_.size(), kAbsent);
    for (std::uint32_t index = 0; index < order_.size(); ++index) {
      const std::uint64_t state = old[order_[index]];
      const std::size_t at = slot(state, word_hash(0, state));
      table_[at] = state;
      if (numbers_found_) numbers_[at] = index;
      order_[index] = static_cast<std::uint32_t>(at);
    }
  }

  bool numbers_found_;
  std::vector<std::uint64_t> table_;
  std::vector<std::uint32_t> order_;    // by state number, its slot
  std::vector<std::uint32_t> numbers_;  // by slot, its state's number (numbers_found_ only)
};

// A narrow state whose bits are few enough that every possible value has a
// bit of its own: whether it is stored is one bit at the packed state's
// position, so a lookup touches a table of an eighth of a byte per possible
// state, which stays in cache where a hash table would not. The number of a
// state found, when it is asked for, costs 4 bytes per possible state more.
// Chosen when the possible states are not many more than those the search
// may store.
class DirectStateSet {
 public:
  DirectStateSet(std::size_t bits, std::size_t expected, bool numbers_found)
      : seen_((std::size_t{1} << bits) / 64 + 1, 0) {
    if (numbers_found) numbers_.assign(std::size_t{1} << bits, kAbsent);
    states_.reserve(expected);
  }

  [[nodiscard]] std::size_t size() const { return states_.size(); }
  [[nodiscard]] const std::uint64_t* state(std::uint32_t index) const { return &states_[index]; }
  void prefetch(std::uint64_t /*hash*/) const {}
  void prefetch_slot(std::uint64_t state) const { __builtin_prefetch(&seen_[state / 64]); }
  void prefetch_state(std::uint64_t /*hash*/) const {}
  [[nodiscard]] std::uint32_t find(const std::uint64_t* state, std::uint64_t /*hash*/) const {
    if ((seen_[*state / 64] >> (*state % 64) & 1U) == 0) return kAbsent;
    return numbers_.empty() ? 0 : numbers_[*state];
  }
  std::uint32_t insert(const std::uint64_t* state, std::uint64_t /*hash*/) {
    const auto index = static_cast<std::uint32_t>(states_.size());
    seen_[*state / 64] |= std::uint64_t{1} << (*state % 64);
    if (!numbers_.empty()) numbers_[*state] = index;
    states_.push_back(*state);
    return index;
  }

 private:
  std::vector<std::uint64_t> seen_;
  std::vector<std::uint32_t> numbers_;
  std::vector<std::uint64_t> states_;
};

}  // namespace plotweave::explore
