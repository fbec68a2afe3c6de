// Ids of names found before, in front of the name index for the definition
// reader's common lines. Two small tables, so that they stay in the
// processor's caches: every name is a symbol of 32 bits, and a pair of
// symbols, an aspect's name and a value's, gives the aspect's id and the
// value's id.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "loader/fold_multiply.h"

namespace plotweave::loader {

// Holds only ids that the story's tables gave for the names. Such ids never
// change: the first entry of a name wins and ids never move, so a hit is
// always what a lookup would give. A miss says nothing; the caller then
// resolves the names and may store the result. Names of more than
// kMaxNameBytes and ids beyond 32 bits are never stored, and names must not
// hold a zero byte (no name that obeys the name rule does). The tables grow
// only while the caller allows it, after which new names are not stored.
class NameCache {
 public:
  static constexpr std::size_t kMaxNameBytes = 24;
  static constexpr std::size_t kInitialSlots = 256;
  static constexpr std::uint32_t kNoId = 0xFFFFFFFFU;

  struct Ids {
    std::uint32_t aspect = kNoId;  // kNoId: a miss
    std::uint32_t value = kNoId;
  };

  NameCache();

  // The symbol of `name`, given it now if it has none; kNoId for a name that
  // cannot be stored, or when the table may not grow to take it (the caller
  // allows `max_bytes` for both tables together). `padded`: kMaxNameBytes
  // bytes can be read from the start of the name.
  [[nodiscard]] std::uint32_t symbol(std::string_view name, bool padded, std::size_t max_bytes) {
    if (name.size() > kMaxNameBytes) return kNoId;
    Words words;
    load_name(name, padded, words);
    const std::size_t hash = hash_words(words);
    for (std::size_t i = hash & symbol_mask_;; i = (i + 1) & symbol_mask_) {
      const SymbolSlot& slot = symbols_[i];
      if (slot.symbol == kNoId) return add_symbol(words, hash, i, max_bytes);
      if (same_words(slot.words, words)) return slot.symbol;
    }
  }

  // The ids stored for an aspect's name and a value's name, by their
  // symbols, or a miss.
  [[nodiscard]] Ids find(std::uint32_t aspect_name, std::uint32_t value_name) const {
    if (aspect_name == kNoId || value_name == kNoId) return {};
    for (std::size_t i = pair_hash(aspect_name, value_name) & pair_mask_;;
         i = (i + 1) & pair_mask_) {
      const PairSlot& slot = pairs_[i];
      if (slot.aspect_name == aspect_name && slot.value_name == value_name) {
        return {slot.aspect, slot.value};
      }
      if (slot.aspect_name == kNoId) return {};
    }
  }

  // Records that the names with these symbols are value `value` of aspect
  // `aspect`, unless that cannot be stored.
  void store(std::uint32_t aspect_name, std::uint32_t value_name, std::uint64_t aspect,
             std::uint64_t value, std::size_t max_bytes);

  [[nodiscard]] std::size_t symbol_count() const { return symbol_count_; }
  [[nodiscard]] std::size_t pair_count() const { return pair_count_; }
  [[nodiscard]] std::size_t bytes() const {
    return symbols_.size() * sizeof(SymbolSlot) + pairs_.size() * sizeof(PairSlot);
  }

 private:
  using Words = std::uint64_t[3];

  // The bytes of `n` from 0 to kMaxNameBytes that each of a name's three
  // words keeps.
  static constexpr auto kKeep = [] {
    std::array<std::array<std::uint64_t, 3>, kMaxNameBytes + 1> keep{};
    for (std::size_t n = 0; n <= kMaxNameBytes; ++n) {
      for (std::size_t w = 0; w < 3; ++w) {
        const std::size_t bytes = n <= 8 * w ? 0 : std::min<std::size_t>(8, n - 8 * w);
        keep[n][w] = bytes == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
      }
    }
    return keep;
  }();

  // A name of at most kMaxNameBytes as three words, zero-padded; `padded`:
  // kMaxNameBytes bytes can be read from its start.
  static void load_name(std::string_view name, bool padded, Words& words) {
    char copy[kMaxNameBytes];
    const char* bytes = name.data();
    if (!padded) {
      std::memset(copy, 0, kMaxNameBytes);
      std::memcpy(copy, name.data(), name.size());
      bytes = copy;
    }
    for (std::size_t w = 0; w < 3; ++w) {
      std::memcpy(&words[w], bytes + 8 * w, 8);
      words[w] &= kKeep[name.size()][w];
    }
  }
  static std::size_t hash_words(const Words& words) {
    const std::uint64_t mixed =
        fold_multiply(words[0] ^ 0xA0761D6478BD642FULL, words[1] ^ 0xE7037ED1A0B428DBULL) ^
        (words[2] * 0x8EBC6AF09C88C6E3ULL);
    return static_cast<std::size_t>(mixed ^ (mixed >> 29U));
  }
  static bool same_words(const Words& a, const Words& b) {
    return ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2])) == 0;
  }
  // Gives a name not found a new symbol in slot `free`, the empty slot where
  // its probe ended, if the table may take it.
  std::uint32_t add_symbol(const Words& words, std::size_t hash, std::size_t free,
                           std::size_t max_bytes);

  struct alignas(32) SymbolSlot {
    Words words = {};  // the name, zero-padded
    std::uint32_t symbol = kNoId;  // kNoId: an empty slot
  };
  struct alignas(16) PairSlot {
    std::uint32_t aspect_name = kNoId;  // kNoId: an empty slot
    std::uint32_t value_name = kNoId;
    std::uint32_t aspect = kNoId;
    std::uint32_t value = kNoId;
  };
  static_assert(sizeof(SymbolSlot) == 32 && sizeof(PairSlot) == 16);

  static std::size_t pair_hash(std::uint32_t aspect_name, std::uint32_t value_name) {
    const std::uint64_t key = (std::uint64_t{aspect_name} << 32U) | value_name;
    const std::uint64_t mixed = key * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(mixed ^ (mixed >> 31U));
  }
  // Whether a table of `slots` slots of `slot_bytes` may double, within
  // `max_bytes` for both tables.
  [[nodiscard]] bool may_double(std::size_t slots, std::size_t slot_bytes,
                                std::size_t max_bytes) const {
    return bytes() + slots * slot_bytes <= max_bytes;
  }
  void grow_symbols();
  void grow_pairs();

  std::vector<SymbolSlot> symbols_;
  std::size_t symbol_mask_;
  std::size_t symbol_count_ = 0;
  std::vector<PairSlot> pairs_;
  std::size_t pair_mask_;
  std::size_t pair_count_ = 0;
};

}  // namespace plotweave::loader
