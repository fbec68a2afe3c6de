// Condition texts read before, kept in front of read_condition for one load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "loader/load_error.h"
#include "loader/story.h"
#include "model/story_model.h"
#include "syntax/expression.h"

namespace plotweave::loader {

// A fixed-size, direct-mapped cache of condition texts of one piece (no
// semicolon, so their result is one Leaf) that were read successfully. The
// same text always reads to the same Entry once it has been read, since
// names never change and ids never move within a story, and a repeated read
// changes nothing; so a hit pushes the stored Entry without resolving the
// names again. Errors are never stored. A text longer than kKeyBytes, or a
// leaf with an id beyond 32 bits, is read but not stored. Memory is fixed
// when the cache is made: a new text takes the slot of the one before it.
class ConditionCache {
 public:
  static constexpr std::size_t kKeyBytes = 32;
  static constexpr std::size_t kDefaultSlots = 4096;

  // `slots` is rounded up to a power of two, at least 1.
  explicit ConditionCache(std::size_t slots = kDefaultSlots);

  // As read_condition(text, story, out), for texts all read into `story`.
  [[nodiscard]] tl::expected<void, ConditionNameError> read(
      std::string_view text, StoryDraft& story, syntax::Expression<model::Entry>& out);

  // Counts since the cache was made: reads answered from a slot, and texts stored.
  [[nodiscard]] std::uint64_t hits() const { return hits_; }
  [[nodiscard]] std::uint64_t stores() const { return stores_; }

 private:
  struct alignas(64) Slot {
    std::uint32_t tag = 0;  // the hash's high half
    std::uint32_t aspect = 0;
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    std::uint8_t length = 0;  // 0: empty (a condition text is never empty)
    char text[kKeyBytes] = {};
  };

  std::vector<Slot> slots_;
  std::size_t mask_;
  std::uint64_t hits_ = 0;
  std::uint64_t stores_ = 0;
};

}  // namespace plotweave::loader
