// The name cache: two tables of open addressing with linear probing, at
// most three quarters full: small, so that they stay in the caches, and a
// probe rarely leaves the cache line where it starts.
#include "loader/name_cache.h"

#include <cstring>
#include <utility>

namespace plotweave::loader {

namespace {

// Doubles a table of open addressing, placing every used slot anew.
template <class Slot, class Used, class Hash>
void double_table(std::vector<Slot>& slots, std::size_t& mask, Used&& used, Hash&& hash) {
  std::vector<Slot> old(slots.size() * 2);
  std::swap(old, slots);
  mask = slots.size() - 1;
  for (const Slot& slot : old) {
    if (!used(slot)) continue;
    std::size_t i = hash(slot) & mask;
    while (used(slots[i])) i = (i + 1) & mask;
    slots[i] = slot;
  }
}

}  // namespace

NameCache::NameCache()
    : symbols_(kInitialSlots),
      symbol_mask_(kInitialSlots - 1),
      pairs_(kInitialSlots),
      pair_mask_(kInitialSlots - 1) {}

std::uint32_t NameCache::add_symbol(const Words& words, std::size_t hash, std::size_t free,
                                   std::size_t max_bytes) {
  if (symbol_count_ + 1 >= kNoId) return kNoId;
  if (4 * (symbol_count_ + 1) > 3 * symbols_.size()) {
    if (!may_double(symbols_.size(), sizeof(SymbolSlot), max_bytes)) return kNoId;
    grow_symbols();
    for (free = hash & symbol_mask_; symbols_[free].symbol != kNoId;
         free = (free + 1) & symbol_mask_) {
    }
  }
  SymbolSlot& slot = symbols_[free];
  std::memcpy(slot.words, words, sizeof words);
  slot.symbol = static_cast<std::uint32_t>(symbol_count_++);
  return slot.symbol;
}

void NameCache::store(std::uint32_t aspect_name, std::uint32_t value_name, std::uint64_t aspect,
                      std::uint64_t value, std::size_t max_bytes) {
  if (aspect_name == kNoId || value_name == kNoId || aspect >= kNoId || value >= kNoId) return;
  if (4 * (pair_count_ + 1) > 3 * pairs_.size()) {
    if (!may_double(pairs_.size(), sizeof(PairSlot), max_bytes)) return;
    grow_pairs();
  }
  for (std::size_t i = pair_hash(aspect_name, value_name) & pair_mask_;;
       i = (i + 1) & pair_mask_) {
    PairSlot& slot = pairs_[i];
    if (slot.aspect_name == kNoId) {
      slot = PairSlot{aspect_name, value_name, static_cast<std::uint32_t>(aspect),
                      static_cast<std::uint32_t>(value)};
      ++pair_count_;
      return;
    }
    // Already stored: the ids are the same, since ids never change.
    if (slot.aspect_name == aspect_name && slot.value_name == value_name) return;
  }
}

void NameCache::grow_symbols() {
  double_table(
      symbols_, symbol_mask_, [](const SymbolSlot& slot) { return slot.symbol != kNoId; },
      [](const SymbolSlot& slot) { return hash_words(slot.words); });
}

void NameCache::grow_pairs() {
  double_table(
      pairs_, pair_mask_, [](const PairSlot& slot) { return slot.aspect_name != kNoId; },
      [](const PairSlot& slot) { return pair_hash(slot.aspect_name, slot.value_name); });
}

}  // namespace plotweave::loader
