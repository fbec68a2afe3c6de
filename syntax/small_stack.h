// A stack of small plain values that lives in the caller's frame while it is
// shallow and moves to the heap only when it grows deep, so that parsing or
// expanding an ordinary line allocates nothing for its bookkeeping.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

#include "support/fatal.h"

namespace plotweave::syntax::detail {

template <class T, std::size_t kInline>
class SmallStack {
  static_assert(std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>);
  static_assert(kInline > 0);

 public:
  SmallStack() = default;
  // The elements may live inside the object itself, so it stays where it is.
  SmallStack(const SmallStack&) = delete;
  SmallStack& operator=(const SmallStack&) = delete;
  ~SmallStack() = default;

  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] std::size_t size() const { return size_; }

  void push(const T& value) {
    if (size_ == capacity_) [[unlikely]]
      grow();
    data_[size_++] = value;
  }
  // Removes the top `count` elements; there must be at least that many.
  void pop(std::size_t count = 1) {
    support::require(count <= size_, "pop from a stack with fewer elements");
    size_ -= count;
  }
  // Makes the stack `count` elements high; new elements are value-initialised.
  void resize(std::size_t count) {
    while (capacity_ < count) grow();
    for (std::size_t i = size_; i < count; ++i) data_[i] = T{};
    size_ = count;
  }
  [[nodiscard]] T& top() { return data_[size_ - 1]; }
  [[nodiscard]] const T& top() const { return data_[size_ - 1]; }
  // Elements from the bottom (0) up.
  [[nodiscard]] T& operator[](std::size_t i) { return data_[i]; }
  [[nodiscard]] const T& operator[](std::size_t i) const { return data_[i]; }
  [[nodiscard]] T* data() { return data_; }

 private:
  void grow() {
    // Doubling keeps pushes amortised constant however deep the stack gets.
    const std::size_t capacity = capacity_ * 2;
    if (data_ == inline_) {
      heap_.resize(capacity);
      for (std::size_t i = 0; i < size_; ++i) heap_[i] = inline_[i];
    } else {
      heap_.resize(capacity);
    }
    data_ = heap_.data();
    capacity_ = capacity;
  }

  T inline_[kInline];
  std::vector<T> heap_;
  T* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kInline;
};

}  // namespace plotweave::syntax::detail
