// The name cache: open addressing with linear probing, at most half full, so
// that a miss ends at an empty slot after a probe or two.
#include "loader/name_cache.h"

#include <utility>

namespace plotweave::loader {

std::uint64_t NameCache::hash(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (n >= 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
    if (n > 16) {
      std::uint64_t c = 0;
      std::memcpy(&c, p + 8, 8);
      b ^= c * 0x9E3779B97F4A7C15ULL;
    }
  } else if (n >= 4) {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    a = x;
    b = y;
  } else if (n > 0) {
    a = (std::uint64_t{static_cast<unsigned char>(p[0])} << 16U) |
        (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8U) |
        std::uint64_t{static_cast<unsigned char>(p[n - 1])};
  }
  __extension__ using Wide = unsigned __int128;
  const Wide product =
      static_cast<Wide>(a ^ 0xA0761D6478BD642FULL ^ n) * (b ^ 0xE7037ED1A0B428DBULL);
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64U);
}

NameCache::Key::Key(std::string_view aspect, std::uint64_t aspect_hash, std::string_view value) {
  if (aspect.size() + value.size() > kMaxKeyBytes) return;
  char text[kMaxKeyBytes] = {};
  std::memcpy(text, aspect.data(), aspect.size());
  std::memcpy(text + aspect.size(), value.data(), value.size());
  std::memcpy(&words_.a, text, 8);
  std::memcpy(&words_.b, text + 8, 8);
  std::memcpy(&words_.c, text + kMaxKeyBytes - 8, 8);
  aspect_length_ = static_cast<std::uint8_t>(aspect.size());
  value_length_ = static_cast<std::uint8_t>(value.size());
  const std::uint64_t mixed = aspect_hash ^ hash(value);
  hash_ = mixed ^ (mixed >> 29U);
  storable_ = true;
}

NameCache::NameCache() : slots_(kInitialSlots), mask_(kInitialSlots - 1) {}

void NameCache::store(const Key& key, std::uint64_t aspect, std::uint64_t value) {
  if (!key.storable_ || aspect >= kNoId || value >= kNoId) return;
  if (2 * (count_ + 1) > slots_.size()) {
    if (slots_.size() >= kMaxSlots) return;
    grow();
  }
  for (std::size_t i = key.hash_ & mask_;; i = (i + 1) & mask_) {
    Slot& slot = slots_[i];
    if (slot.aspect == kNoId) {
      slot.aspect = static_cast<std::uint32_t>(aspect);
      slot.value = static_cast<std::uint32_t>(value);
      slot.aspect_length = key.aspect_length_;
      slot.value_length = key.value_length_;
      // The text's bytes from the three words; the last overlaps the second.
      std::memcpy(slot.text, &key.words_.a, 8);
      std::memcpy(slot.text + 8, &key.words_.b, 8);
      std::memcpy(slot.text + kMaxKeyBytes - 8, &key.words_.c, 8);
      ++count_;
      return;
    }
    // Already stored: the ids are the same, since ids never change.
    if (slot.aspect_length == key.aspect_length_ && slot.value_length == key.value_length_ &&
        slot.words() == key.words_) {
      return;
    }
  }
}

void NameCache::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  std::swap(old, slots_);
  mask_ = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.aspect == kNoId) continue;
    // The hash is not kept: recompute it from the names.
    const std::string_view aspect(slot.text, slot.aspect_length);
    const std::string_view value(slot.text + slot.aspect_length, slot.value_length);
    const Key key(aspect, hash_aspect(aspect), value);
    std::size_t i = key.hash_ & mask_;
    while (slots_[i].aspect != kNoId) i = (i + 1) & mask_;
    slots_[i] = slot;
  }
}

}  // namespace plotweave::loader
