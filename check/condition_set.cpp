// The condition table's numbering and the bit-vector sets built on it.
#include "check/condition_set.h"

#include <string>
#include <utility>

#include "support/fatal.h"

namespace plotweave::check {

// Turns the number of values per aspect into running totals, so a condition's number is its
// aspect's start plus its value id. ConditionSet takes its length in bits from the final total.
ConditionTable::ConditionTable(const loader::SymbolTable& names) {
  offsets_.reserve(names.aspect_count() + 1);
  std::size_t total = 0;
  for (std::size_t a = 0; a < names.aspect_count(); ++a) {
    offsets_.push_back(total);
    total += names.value_count(a);
  }
  // Closes the last aspect's range and keeps size() valid with no aspects.
  offsets_.push_back(total);
}

ConditionTable::ConditionTable(std::span<const std::size_t> value_counts) {
  offsets_.reserve(value_counts.size() + 1);
  std::size_t total = 0;
  for (const std::size_t count : value_counts) {
    offsets_.push_back(total);
    total += count;
  }
  // Counts {2, 0, 3} give 0, 2, 2, 5: an aspect without values shares its start with the next.
  offsets_.push_back(total);
}

std::size_t ConditionTable::value_count(model::AspectId aspect) const {
  if (aspect >= aspect_count()) {
    support::fatal("aspect " + std::to_string(aspect) + " is not in the aspect table of " +
                   std::to_string(aspect_count()) + " aspects");
  }
  return offsets_[aspect + 1] - offsets_[aspect];
}

void ConditionTable::unknown(Condition condition) const {
  (void)value_count(condition.aspect);  // stops for an unknown aspect
  support::fatal("value " + std::to_string(condition.value) + " of aspect " +
                 std::to_string(condition.aspect) + " is not in the aspect table");
}

// Reads table_, initialised first, because the parameter is already moved from. Rounds up: 65
// conditions need two words.
ConditionSet::ConditionSet(std::shared_ptr<const ConditionTable> table)
    : table_(std::move(table)), words_((table_->size() + 63) / 64, 0) {}

}  // namespace plotweave::check
