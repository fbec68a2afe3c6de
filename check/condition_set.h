// The conditions of a story, numbered densely, and sets of them as bit vectors.
// Aspect ids and value ids are dense, so one bit per condition is an exact set
// with constant-time membership and no hashing.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "loader/symbol_table.h"
#include "model/story_model.h"

namespace plotweave::check {

// The aspect has this value.
struct Condition {
  model::AspectId aspect = 0;
  model::ValueId value = 0;

  friend bool operator==(const Condition&, const Condition&) = default;
};

// Every condition of a story, one per value of every aspect, numbered in
// ascending aspect id, then value id. Holds numbers only; the names stay in
// the story's aspect table.
class ConditionTable {
 public:
  // The conditions of the aspects of `names`, by their numbers of values.
  explicit ConditionTable(const loader::SymbolTable& names);
  // The conditions of aspects with these numbers of values, by aspect id.
  explicit ConditionTable(std::span<const std::size_t> value_counts);

  [[nodiscard]] std::size_t size() const { return offsets_.back(); }
  [[nodiscard]] std::size_t aspect_count() const { return offsets_.size() - 1; }
  // Stops the program for an aspect the table does not hold.
  [[nodiscard]] std::size_t value_count(model::AspectId aspect) const;
  // The number of `condition`. Stops the program when the table has no such
  // aspect or value: the model and the aspect table disagree. Inline, since
  // the analysis asks for it up to three times per entry.
  [[nodiscard]] std::size_t index(Condition condition) const {
    if (condition.aspect >= offsets_.size() - 1 ||
        condition.value >= offsets_[condition.aspect + 1] - offsets_[condition.aspect]) {
      unknown(condition);
    }
    return offsets_[condition.aspect] + condition.value;
  }
  // The number of the default condition of each aspect, and the total at the end.
  [[nodiscard]] const std::vector<std::size_t>& offsets() const { return offsets_; }

 private:
  [[noreturn]] void unknown(Condition condition) const;

  std::vector<std::size_t> offsets_;  // offsets_[a] numbers (a, 0); offsets_.back() == size()
};

// A set of the conditions of one ConditionTable. Iteration is in ascending
// aspect id, then value id, so the same story always prints the same bytes.
class ConditionSet {
 public:
  // An empty set over the conditions of `table`.
  explicit ConditionSet(std::shared_ptr<const ConditionTable> table);

  // A condition outside the table stops the program (see ConditionTable::index).
  void insert(Condition condition) { insert_at(table_->index(condition)); }
  // Removing a condition that is not a member does nothing.
  void remove(Condition condition) { remove_at(table_->index(condition)); }
  [[nodiscard]] bool contains(Condition condition) const {
    return contains_at(table_->index(condition));
  }

  // The same by the condition's number in the table, for callers that have
  // already computed it; the number must be below table().size().
  void insert_at(std::size_t index) {
    std::uint64_t& word = words_[index / 64];
    const std::uint64_t bit = std::uint64_t{1} << (index % 64);
    size_ += (word & bit) == 0 ? 1 : 0;
    word |= bit;
  }
  void remove_at(std::size_t index) {
    std::uint64_t& word = words_[index / 64];
    const std::uint64_t bit = std::uint64_t{1} << (index % 64);
    size_ -= (word & bit) != 0 ? 1 : 0;
    word &= ~bit;
  }
  [[nodiscard]] bool contains_at(std::size_t index) const {
    return (words_[index / 64] >> (index % 64) & 1U) != 0;
  }

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] const ConditionTable& table() const { return *table_; }

  // Calls `visit(Condition)` for every member, in ascending
  // aspect id, then value id.
  template <class Visit>
  void for_each(Visit&& visit) const;

 private:
  std::shared_ptr<const ConditionTable> table_;
  std::vector<std::uint64_t> words_;
  std::size_t size_ = 0;
};

template <class Visit>
void ConditionSet::for_each(Visit&& visit) const {
  const std::vector<std::size_t>& offsets = table_->offsets();
  model::AspectId aspect = 0;
  for (std::size_t w = 0; w < words_.size(); ++w) {
    for (std::uint64_t word = words_[w]; word != 0; word &= word - 1) {
      const std::size_t index = w * 64 + static_cast<std::size_t>(std::countr_zero(word));
      // Members come in ascending order, so the aspect only moves forward;
      // aspects without values are stepped over here.
      while (offsets[aspect + 1] <= index) ++aspect;
      visit(Condition{.aspect = aspect, .value = index - offsets[aspect]});
    }
  }
}

}  // namespace plotweave::check
