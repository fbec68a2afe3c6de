// A list addressed by model ids: entry n belongs to the model's object with
// id n. It only grows at its end, and every insertion names the id it is for.
//
// The entries are kept in blocks of a fixed number of entries, each reserved
// in full when it is started: growing never moves or copies an entry, and the
// unused room is at most the rest of the last block.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/fatal.h"

namespace plotweave::loader {

template <class T>
class IndexTable {
  static constexpr std::size_t kBlockBits = 12;
  static constexpr std::size_t kBlock = std::size_t{1} << kBlockBits;  // entries per block
  static constexpr std::size_t kMask = kBlock - 1;

  // Walks the entries in id order.
  template <class Table, class Entry>
  class Iter {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = Entry*;
    using reference = Entry&;

    Iter() = default;
    Iter(Table* table, std::size_t id) : table_(table), id_(id) {}
    reference operator*() const { return (*table_)[id_]; }
    pointer operator->() const { return &(*table_)[id_]; }
    Iter& operator++() {
      ++id_;
      return *this;
    }
    Iter operator++(int) {
      Iter old = *this;
      ++id_;
      return old;
    }
    friend bool operator==(const Iter& a, const Iter& b) { return a.id_ == b.id_; }

   private:
    Table* table_ = nullptr;
    std::size_t id_ = 0;
  };

 public:
  using iterator = Iter<IndexTable, T>;
  using const_iterator = Iter<const IndexTable, const T>;

  IndexTable() = default;
  IndexTable(const IndexTable&) = default;
  IndexTable& operator=(const IndexTable&) = default;
  // A table moved from is left empty.
  IndexTable(IndexTable&& other) noexcept
      : blocks_(std::exchange(other.blocks_, {})), size_(std::exchange(other.size_, 0)) {}
  IndexTable& operator=(IndexTable&& other) noexcept {
    blocks_ = std::exchange(other.blocks_, {});
    size_ = std::exchange(other.size_, 0);
    return *this;
  }
  ~IndexTable() = default;

  // Appends `entry` at position `id`. An id other than the current length is
  // a fault of the program: it stops with "Wrong insertion order", the id and
  // the length.
  void insert(std::size_t id, T entry) {
    if (id != size_) {
      support::fatal("Wrong insertion order (id " + std::to_string(id) + ", length " +
            std::to_string(size_) + ")");
    }
    if ((size_ & kMask) == 0) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlock);
    }
    blocks_.back().push_back(std::move(entry));
    ++size_;
  }

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  // Positions at or beyond the length are the caller's fault.
  [[nodiscard]] const T& operator[](std::size_t id) const {
    return blocks_[id >> kBlockBits][id & kMask];
  }
  [[nodiscard]] T& operator[](std::size_t id) { return blocks_[id >> kBlockBits][id & kMask]; }
  [[nodiscard]] const_iterator begin() const { return {this, 0}; }
  [[nodiscard]] const_iterator end() const { return {this, size_}; }
  [[nodiscard]] iterator begin() { return {this, 0}; }
  [[nodiscard]] iterator end() { return {this, size_}; }
  // Makes room for the block list of `n` entries; the blocks themselves are
  // started as they are needed.
  void reserve(std::size_t n) { blocks_.reserve((n + kMask) >> kBlockBits); }

 private:
  std::vector<std::vector<T>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace plotweave::loader
