// The name cache: open addressing with linear probing, at most half full, so
// that a miss ends at an empty slot after a probe or two.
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

// A name as three words, zero-padded; the name is at most kMaxNameBytes long.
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

std::uint64_t hash_words(const std::uint64_t* words, std::uint64_t seed) {
  return fold_multiply(words[0] ^ seed, words[1] ^ 0xE7037ED1A0B428DBULL) ^
         (words[2] * 0x8EBC6AF09C88C6E3ULL);
}

std::uint64_t hash_aspect(const std::uint64_t* words) {
  return hash_words(words, 0xA0761D6478BD642FULL);
}

// The key's hash from its aspect's hash and the words of its value.
std::uint64_t hash_key(std::uint64_t aspect_hash, const std::uint64_t* value_words) {
  const std::uint64_t mixed = fold_multiply(aspect_hash ^ 0x589965CC75374CC3ULL,
                                            hash_words(value_words, 0x1D8E4E27C47D124FULL));
  return mixed ^ (mixed >> 29U);
}

}  // namespace

NameCache::Key::Key(std::string_view aspect, std::string_view value, bool padded) {
  if (aspect.size() > kMaxNameBytes) return;
  load_name(aspect, padded, words_);
  aspect_hash_ = hash_aspect(words_);
  set_value(value, padded);
}

NameCache::Key::Key(const Key& other, std::string_view value, bool padded)
    : aspect_hash_(other.aspect_hash_) {
  if (!other.storable_) return;
  std::memcpy(words_, other.words_, 3 * sizeof(std::uint64_t));
  set_value(value, padded);
}

void NameCache::Key::set_value(std::string_view value, bool padded) {
  if (value.size() > kMaxNameBytes) return;
  load_name(value, padded, words_ + 3);
  hash_ = hash_key(aspect_hash_, words_ + 3);
  storable_ = true;
}

NameCache::NameCache() : slots_(kInitialSlots), mask_(kInitialSlots - 1) {}

void NameCache::store(const Key& key, std::uint64_t aspect, std::uint64_t value,
                      std::size_t max_bytes) {
  if (!key.storable_ || aspect >= kNoId || value >= kNoId) return;
  if (2 * (count_ + 1) > slots_.size()) {
    if (slots_.size() >= kMaxSlots || 2 * slots_.size() * sizeof(Slot) > max_bytes) return;
    grow();
  }
  for (std::size_t i = key.hash_ & mask_;; i = (i + 1) & mask_) {
    Slot& slot = slots_[i];
    if (slot.aspect == kNoId) {
      std::memcpy(slot.words, key.words_, sizeof slot.words);
      slot.aspect = static_cast<std::uint32_t>(aspect);
      slot.value = static_cast<std::uint32_t>(value);
      ++count_;
      return;
    }
    // Already stored: the ids are the same, since ids never change.
    if (same_words(slot.words, key.words_)) return;
  }
}

void NameCache::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  std::swap(old, slots_);
  mask_ = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.aspect == kNoId) continue;
    // The hash from the words, as the key made it.
    std::size_t i = hash_key(hash_aspect(slot.words), slot.words + 3) & mask_;
    while (slots_[i].aspect != kNoId) i = (i + 1) & mask_;
    slots_[i] = slot;
  }
}

}  // namespace plotweave::loader
