// Ids of names found before, in front of the name index for the definition
// reader's common lines: a value, by its aspect's name and its own, gives the
// aspect's id and the value's id with one probe of one cache line. The key
// holds no id, so the probes of one line do not wait for each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace plotweave::loader {

// Holds only ids that the story's tables gave for the names. Such ids never
// change: the first entry of a name wins and ids never move, so a hit is
// always what a lookup would give. A miss says nothing; the caller then
// resolves the names and may store the result. Keys of more than
// kMaxKeyBytes (both names together) and ids beyond 32 bits are never
// stored, and the table stops growing at kMaxSlots, after which new names
// are not stored either: memory follows the names stored, up to 2 MiB.
class NameCache {
 public:
  static constexpr std::size_t kMaxKeyBytes = 22;
  static constexpr std::size_t kInitialSlots = 1024;
  static constexpr std::size_t kMaxSlots = std::size_t{1} << 16;
  static constexpr std::uint32_t kNoId = 0xFFFFFFFFU;

  // A key's text as three overlapping words: bytes 0-7, 8-15 and 14-21.
  struct Words {
    std::uint64_t a;
    std::uint64_t b;
    std::uint64_t c;
    friend bool operator==(const Words&, const Words&) = default;
  };

  // A key made ready for probing: both names side by side, zero-padded.
  class Key {
   public:
    // `aspect_hash` is hash_aspect(aspect).
    Key(std::string_view aspect, std::uint64_t aspect_hash, std::string_view value);
    [[nodiscard]] bool storable() const { return storable_; }

   private:
    friend class NameCache;
    std::uint64_t hash_ = 0;
    Words words_{};
    std::uint8_t aspect_length_ = 0;
    std::uint8_t value_length_ = 0;
    bool storable_ = false;
  };

  struct Ids {
    std::uint32_t aspect = kNoId;  // kNoId: a miss
    std::uint32_t value = kNoId;
  };

  NameCache();

  [[nodiscard]] static std::uint64_t hash_aspect(std::string_view aspect) {
    return hash(aspect) * 0x9E3779B97F4A7C15ULL;
  }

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
      if (slot.aspect_length == key.aspect_length_ && slot.value_length == key.value_length_ &&
          slot.words() == key.words_) {
        return {slot.aspect, slot.value};
      }
    }
  }

  // Records that `key` names value `value` of aspect `aspect`, unless it
  // cannot be stored.
  void store(const Key& key, std::uint64_t aspect, std::uint64_t value);

  [[nodiscard]] std::size_t size() const { return count_; }

 private:
  struct alignas(32) Slot {
    std::uint32_t aspect = kNoId;  // kNoId: an empty slot
    std::uint32_t value = kNoId;
    std::uint8_t aspect_length = 0;
    std::uint8_t value_length = 0;
    char text[kMaxKeyBytes] = {};  // the aspect's name, then the value's, then zeros

    // The text as three overlapping words.
    [[nodiscard]] Words words() const {
      Words w{};
      std::memcpy(&w.a, text, 8);
      std::memcpy(&w.b, text + 8, 8);
      std::memcpy(&w.c, text + kMaxKeyBytes - 8, 8);
      return w;
    }
  };
  static_assert(sizeof(Slot) == 32);

  // A hash of a short text: word loads from both ends, so that every byte
  // counts, and one multiplication.
  static std::uint64_t hash(std::string_view text);

  void grow();

  std::vector<Slot> slots_;
  std::size_t mask_;
  std::size_t count_ = 0;
};

}  // namespace plotweave::loader
