// A growable array of trivially copyable values that grows with realloc, so
// that a large array moves by remapping its pages instead of being copied
// beside its old self: the big lists of the model and of the story's names
// then never need twice their size in memory while they grow, nor touch
// fresh pages for a copy.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

#include "support/fatal.h"
#include "support/out_of_memory.h"

namespace plotweave::support {

template <typename T>
class PodVector {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  PodVector() = default;
  PodVector(const PodVector& other) { append(other.data_, other.size_); }
  PodVector(PodVector&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  PodVector& operator=(const PodVector& other) {
    if (this != &other) {
      size_ = 0;
      append(other.data_, other.size_);
    }
    return *this;
  }
  PodVector& operator=(PodVector&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  ~PodVector() { std::free(data_); }

  void push_back(const T& value) {
    if (size_ == capacity_) {
      grow(size_ + 1);
    }
    data_[size_++] = value;
  }

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] const T* data() const { return data_; }
  [[nodiscard]] T* data() { return data_; }
  [[nodiscard]] const T* begin() const { return data_; }
  [[nodiscard]] const T* end() const { return data_ + size_; }
  [[nodiscard]] const T& back() const { return data_[size_ - 1]; }
  [[nodiscard]] const T& operator[](std::size_t index) const { return data_[index]; }
  [[nodiscard]] T& operator[](std::size_t index) { return data_[index]; }
  [[nodiscard]] std::span<const T> span() const { return {data_, size_}; }

  // Empties the array; its room stays.
  void clear() { size_ = 0; }

  // Gives back the room beyond the elements, for an array that is done growing.
  void shrink_to_fit() {
    if (size_ == capacity_) return;
    if (size_ == 0) {
      std::free(data_);
      data_ = nullptr;
      capacity_ = 0;
      return;
    }
    void* shrunk = std::realloc(data_, size_ * sizeof(T));
    if (shrunk == nullptr) return;  // the larger block stays valid
    data_ = static_cast<T*>(shrunk);
    capacity_ = size_;
  }

  // The room: elements data() up to data() + capacity() may be written
  // before they are part of the array; reserve() makes room for `count`
  // elements (the array may move), adopt_room() makes the array `count`
  // elements long over elements written in its room, without zeroing them.
  [[nodiscard]] std::size_t capacity() const { return capacity_; }
  void reserve(std::size_t count) {
    if (count > capacity_) {
      grow_to(count);
    }
  }
  void adopt_room(std::size_t count) {
    if (count > capacity_) {
      support::fatal("PodVector: adopting beyond the room");
    }
    size_ = count;
  }

  // Makes the array `count` elements long; elements added are zero bytes.
  void resize(std::size_t count) {
    if (count > capacity_) {
      grow(count);
    }
    if (count > size_) {
      std::memset(static_cast<void*>(data_ + size_), 0, (count - size_) * sizeof(T));
    }
    size_ = count;
  }

  void append(const T* values, std::size_t count) {
    if (size_ + count > capacity_) {
      grow(size_ + count);
    }
    if (count != 0) {
      std::memcpy(data_ + size_, values, count * sizeof(T));
    }
    size_ += count;
  }

 private:
  void grow(std::size_t at_least) {
    std::size_t capacity = capacity_ == 0 ? 2 : capacity_ * 2;
    if (capacity < at_least) {
      capacity = at_least;
    }
    grow_to(capacity);
  }

  void grow_to(std::size_t capacity) {
    // Exhausted memory is the program's to end (allocation_failed).
    void* grown = std::realloc(data_, capacity * sizeof(T));
    if (grown == nullptr) {
      support::allocation_failed();
    }
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace plotweave::support
