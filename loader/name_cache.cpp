// The name cache: two tables of open addressing with linear probing, at
// most three quarters full: small, so that they stay in the caches, and a
// probe rarely leaves the cache line where it starts.
#include "loader/name_cache.h"

#include <cstring>
#include <utility>

namespace plotweave::loader {

namespace {

__extension__ using Wide = unsigned __int128;

std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) {
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64U);
}

// The first `n` bytes of a word kept, the others zero.
std::uint64_t keep_bytes(std::uint64_t word, std::size_t n) {
  return n >= 8 ? word : word & ((std::uint64_t{1} << (8 * n)) - 1);
}

// A name of at most kMaxNameBytes as three words, zero-padded.
void load_name(std::string_view name, bool padded, std::uint64_t* words) {
  constexpr std::size_t kBytes = NameCache::kMaxNameBytes;
  char copy[kBytes];
  const char* bytes = name.data();
  if (!padded) {
    std::memset(copy, 0, kBytes);
    std::memcpy(copy, name.data(), name.size());
    bytes = copy;
  }
  const std::size_t n = name.size();
  std::uint64_t w0 = 0;
  std::uint64_t w1 = 0;
  std::uint64_t w2 = 0;
  std::memcpy(&w0, bytes, 8);
  std::memcpy(&w1, bytes + 8, 8);
  std::memcpy(&w2, bytes + 16, 8);
  words[0] = keep_bytes(w0, n);
  words[1] = n > 8 ? keep_bytes(w1, n - 8) : 0;
  words[2] = n > 16 ? keep_bytes(w2, n - 16) : 0;
}

std::size_t hash_words(const std::uint64_t* words) {
  const std::uint64_t mixed =
      fold_multiply(words[0] ^ 0xA0761D6478BD642FULL, words[1] ^ 0xE7037ED1A0B428DBULL) ^
      (words[2] * 0x8EBC6AF09C88C6E3ULL);
  return static_cast<std::size_t>(mixed ^ (mixed >> 29U));
}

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

bool same_words(const std::uint64_t* a, const std::uint64_t* b) {
  return ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2])) == 0;
}

}  // namespace

NameCache::NameCache()
    : symbols_(kInitialSlots),
      symbol_mask_(kInitialSlots - 1),
      pairs_(kInitialSlots),
      pair_mask_(kInitialSlots - 1) {}

std::uint32_t NameCache::symbol(std::string_view name, bool padded, std::size_t max_bytes) {
  if (name.size() > kMaxNameBytes) return kNoId;
  std::uint64_t words[3];
  load_name(name, padded, words);
  const std::size_t hash = hash_words(words);
  std::size_t i = hash & symbol_mask_;
  for (;; i = (i + 1) & symbol_mask_) {
    const SymbolSlot& slot = symbols_[i];
    if (slot.symbol == kNoId) break;
    if (same_words(slot.words, words)) return slot.symbol;
  }
  // A new name: a new symbol, if the table may take it.
  if (symbol_count_ + 1 >= kNoId) return kNoId;
  if (4 * (symbol_count_ + 1) > 3 * symbols_.size()) {
    if (!may_double(symbols_.size(), sizeof(SymbolSlot), max_bytes)) return kNoId;
    grow_symbols();
    for (i = hash & symbol_mask_; symbols_[i].symbol != kNoId; i = (i + 1) & symbol_mask_) {
    }
  }
  SymbolSlot& slot = symbols_[i];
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
