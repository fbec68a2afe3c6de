// The condition table's numbering and the bit-vector sets built on it.
#include "check/condition_set.h"

#include <string>
#include <utility>

#include "model/fatal.h"

namespace plotweave::check {

ConditionTable::ConditionTable(loader::IndexTable<loader::AspectEntry>&& aspects)
    // The entries' own storage is taken over, so that the names are never held twice.
    : aspects_(std::move(aspects)) {
  offsets_.reserve(aspects_.size() + 1);
  std::size_t total = 0;
  for (const loader::AspectEntry& entry : aspects_) {
    offsets_.push_back(total);
    total += entry.values.size();
  }
  offsets_.push_back(total);
}

std::size_t ConditionTable::value_count(model::AspectId aspect) const {
  if (aspect >= aspects_.size()) {
    fatal("aspect " + std::to_string(aspect) + " is not in the aspect table of " +
          std::to_string(aspects_.size()) + " aspects");
  }
  return offsets_[aspect + 1] - offsets_[aspect];
}

void ConditionTable::unknown(Condition condition) const {
  (void)value_count(condition.aspect);  // stops for an unknown aspect
  fatal("value " + std::to_string(condition.value) + " of aspect " +
        std::to_string(condition.aspect) + " is not in the aspect table");
}

std::string_view ConditionTable::aspect_name(model::AspectId aspect) const {
  return aspects_[aspect].name;
}

std::string_view ConditionTable::value_name(Condition condition) const {
  return aspects_[condition.aspect].values[condition.value];
}

ConditionSet::ConditionSet(std::shared_ptr<const ConditionTable> table)
    : table_(std::move(table)), words_((table_->size() + 63) / 64, 0) {}

}  // namespace plotweave::check
