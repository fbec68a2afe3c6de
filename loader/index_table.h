// A list addressed by model ids: entry n belongs to the model's object with
// id n. It only grows at its end, and every insertion names the id it is for.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "model/fatal.h"

namespace plotweave::loader {

template <class T>
class IndexTable {
 public:
  // Appends `entry` at position `id`. An id other than the current length is
  // a fault of the program: it stops with "Wrong insertion order", the id and
  // the length.
  void insert(std::size_t id, T entry) {
    if (id != entries_.size()) {
      fatal("Wrong insertion order (id " + std::to_string(id) + ", length " +
            std::to_string(entries_.size()) + ")");
    }
    entries_.push_back(std::move(entry));
  }

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  // Positions at or beyond the length are the caller's fault.
  [[nodiscard]] const T& operator[](std::size_t id) const { return entries_[id]; }
  [[nodiscard]] T& operator[](std::size_t id) { return entries_[id]; }
  [[nodiscard]] auto begin() const { return entries_.begin(); }
  [[nodiscard]] auto end() const { return entries_.end(); }
  [[nodiscard]] auto begin() { return entries_.begin(); }
  [[nodiscard]] auto end() { return entries_.end(); }
  void reserve(std::size_t n) { entries_.reserve(n); }
  // The entries, taken over without a copy; the table is left empty.
  [[nodiscard]] std::vector<T> release() { return std::exchange(entries_, {}); }

 private:
  std::vector<T> entries_;
};

}  // namespace plotweave::loader
