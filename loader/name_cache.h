// Ids of names found before, in front of the name index for the definition
// reader's common lines: a value, by its aspect's name and its own, gives the
// aspect's id and the value's id with one probe of one cache line. The key
// holds no id, so the probes of one line do not wait for each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace plotweave::loader {

// Holds only ids that the story's tables gave for the names. Such ids never
// change: the first entry of a name wins and ids never move, so a hit is
// always what a lookup would give. A miss says nothing; the caller then
// resolves the names and may store the result. Names of more than
// kMaxNameBytes and ids beyond 32 bits are never stored, and names must not
// hold a zero byte (no name that obeys the name rule does). The table grows
// only while the caller allows it, and stops at kMaxSlots; after that, new
// names are not stored.
class NameCache {
 public:
  static constexpr std::size_t kMaxNameBytes = 24;
  static constexpr std::size_t kInitialSlots = 256;
  static constexpr std::size_t kMaxSlots = std::size_t{1} << 16;
  static constexpr std::size_t kSlotBytes = 64;
  static constexpr std::uint32_t kNoId = 0xFFFFFFFFU;

  // A key made ready for probing: each name zero-padded to kMaxNameBytes.
  class Key {
   public:
    // `padded`: kMaxNameBytes bytes can be read from the start of each name.
    Key(std::string_view aspect, std::string_view value, bool padded = false);
    // The same value name with the aspect of `other`, whose hash is reused.
    Key(const Key& other, std::string_view value, bool padded = false);
    [[nodiscard]] bool storable() const { return storable_; }

   private:
    friend class NameCache;
    void set_value(std::string_view value, bool padded);

    std::uint64_t words_[6] = {};  // the aspect's name in 0-2, the value's in 3-5
    std::uint64_t aspect_hash_ = 0;
    std::uint64_t hash_ = 0;
    bool storable_ = false;
  };

  struct Ids {
    std::uint32_t aspect = kNoId;  // kNoId: a miss
    std::uint32_t value = kNoId;
  };

  NameCache();

  // Starts loading the slot where `key` would be; a hint only.
  void prefetch(const Key& key) const {
    if (key.storable_) __builtin_prefetch(&slots_[key.hash_ & mask_]);
  }

  // The ids stored for `key`, or a miss.
  [[nodiscard]] Ids find(const Key& key) const {
    if (!key.storable_) return {};
    for (std::size_t i = key.hash_ & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.aspect == kNoId) return {};
      if (same_words(slot.words, key.words_)) return {slot.aspect, slot.value};
    }
  }

  // Records that `key` names value `value` of aspect `aspect`, unless it
  // cannot be stored. The table doubles when it is half full, if its size
  // in bytes then stays within `max_bytes`.
  void store(const Key& key, std::uint64_t aspect, std::uint64_t value, std::size_t max_bytes);

  [[nodiscard]] std::size_t size() const { return count_; }
  [[nodiscard]] std::size_t slot_count() const { return slots_.size(); }

 private:
  struct alignas(kSlotBytes) Slot {
    std::uint64_t words[6] = {};
    std::uint32_t aspect = kNoId;  // kNoId: an empty slot
    std::uint32_t value = kNoId;
  };
  static_assert(sizeof(Slot) == kSlotBytes);

  static bool same_words(const std::uint64_t (&a)[6], const std::uint64_t (&b)[6]) {
    return ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3]) | (a[4] ^ b[4]) |
            (a[5] ^ b[5])) == 0;
  }

  void grow();

  std::vector<Slot> slots_;
  std::size_t mask_;
  std::size_t count_ = 0;
};

}  // namespace plotweave::loader
