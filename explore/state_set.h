// The states the search has stored: packed states one after another in the
// order they were found, and an open-addressing hash table of their numbers
// (4 bytes a slot, at most three quarters full) to find them by content.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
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

class StateSet {
 public:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFU;

  // `expected` sizes the table up front (it grows beyond when needed).
  StateSet(std::size_t words, std::size_t expected) : words_(words) {
    std::size_t capacity = 16;
    while (capacity * 3 / 4 < expected) capacity *= 2;
    table_.assign(capacity, kEmpty);
    mask_ = capacity - 1;
  }

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::size_t words() const { return words_; }
  [[nodiscard]] const std::uint64_t* state(std::uint32_t index) const {
    return states_.data() + static_cast<std::size_t>(index) * words_;
  }
  [[nodiscard]] static std::uint64_t hash(const std::uint64_t* state, std::size_t words) {
    std::uint64_t h = 0;
    for (std::size_t w = 0; w < words; ++w) h ^= word_hash(w, state[w]);
    return h;
  }
  void prefetch(std::uint64_t hash) const { __builtin_prefetch(&table_[hash & mask_]); }

  // The number of the stored state equal to `state`, or kEmpty.
  [[nodiscard]] std::uint32_t find(const std::uint64_t* state, std::uint64_t hash) const {
    return table_[slot(state, hash)];
  }
  // Stores `state`, which is not stored yet, and returns its number.
  std::uint32_t insert(const std::uint64_t* state, std::uint64_t hash) {
    if ((size_ + 1) * 4 > table_.size() * 3) grow();
    const auto index = static_cast<std::uint32_t>(size_);
    table_[slot(state, hash)] = index;
    states_.insert(states_.end(), state, state + words_);
    ++size_;
    return index;
  }
  // Makes room for `count` states without moving them later.
  void reserve(std::size_t count) { states_.reserve(count * words_); }
  [[nodiscard]] std::size_t table_bytes() const { return table_.size() * sizeof(std::uint32_t); }

 private:
  [[nodiscard]] std::size_t slot(const std::uint64_t* state, std::uint64_t hash) const {
    std::size_t at = hash & mask_;
    while (true) {
      const std::uint32_t index = table_[at];
      if (index == kEmpty) return at;
      if (std::equal(state, state + words_, this->state(index))) return at;
      at = (at + 1) & mask_;
    }
  }
  void grow() {
    std::vector<std::uint32_t> old;
    old.swap(table_);
    table_.assign(old.size() * 2, kEmpty);
    mask_ = table_.size() - 1;
    for (std::uint32_t index = 0; index < size_; ++index) {
      std::size_t at = hash(state(index), words_) & mask_;
      while (table_[at] != kEmpty) at = (at + 1) & mask_;
      table_[at] = index;
    }
  }

  std::size_t words_;
  std::size_t size_ = 0;
  std::size_t mask_ = 0;
  std::vector<std::uint64_t> states_;
  std::vector<std::uint32_t> table_;
};

}  // namespace plotweave::explore
