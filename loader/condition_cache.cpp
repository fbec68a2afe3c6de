// The condition-text cache: a hash of the text picks one slot, whose key is
// the text's bytes themselves.
#include "loader/condition_cache.h"

#include <bit>
#include <cstring>
#include <limits>

#include "loader/condition_names.h"
#include "loader/fold_multiply.h"

namespace plotweave::loader {

namespace {

std::uint64_t load8(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, 8);
  return word;
}

// A hash of a text of 1 to kKeyBytes bytes: overlapping word loads from both
// ends, so that every byte counts.
std::uint64_t hash_text(std::string_view text) {
  constexpr std::uint64_t k0 = 0xA0761D6478BD642FULL;
  constexpr std::uint64_t k1 = 0xE7037ED1A0B428DBULL;
  constexpr std::uint64_t k2 = 0x8EBC6AF09C88C6E3ULL;
  const char* p = text.data();
  const std::size_t n = text.size();
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::uint64_t c = 0;
  std::uint64_t d = 0;
  if (n >= 16) {
    a = load8(p);
    b = load8(p + 8);
    c = load8(p + n - 16);
    d = load8(p + n - 8);
  } else if (n >= 8) {
    a = load8(p);
    b = load8(p + n - 8);
  } else {
    std::memcpy(&a, p, n);
  }
  const std::uint64_t seed = k0 ^ n;
  return fold_multiply(fold_multiply(a ^ k1, b ^ seed) ^ c, fold_multiply(d ^ k2, seed ^ k1));
}

constexpr std::uint64_t kMaxStoredId = std::numeric_limits<std::uint32_t>::max();

}  // namespace

ConditionCache::ConditionCache(std::size_t slots)
    : slots_(std::bit_ceil(slots == 0 ? std::size_t{1} : slots)), mask_(slots_.size() - 1) {}

tl::expected<void, ConditionNameError> ConditionCache::read(
    std::string_view text, StoryDraft& story, syntax::Expression<model::Entry>& out) {
  if (text.empty() || text.size() > kKeyBytes) return read_condition(text, story, out);
  const std::uint64_t hash = hash_text(text);
  Slot& slot = slots_[hash & mask_];
  const auto tag = static_cast<std::uint32_t>(hash >> 32U);
  if (slot.length == text.size() && slot.tag == tag &&
      std::memcmp(slot.text, text.data(), text.size()) == 0) {
    ++hits_;
    out.push_leaf(model::Entry{.aspect = slot.aspect, .from = slot.from, .to = slot.to});
    return {};
  }
  const std::size_t mark = out.node_count();
  auto result = read_condition(text, story, out);
  // Only a text of one piece (its result a single Leaf), read without error,
  // is stored.
  if (!result || out.node_count() != mark + 1) {
    return result;
  }
  const model::Entry& change = out.nodes()[mark].leaf;
  if (change.aspect > kMaxStoredId || change.from > kMaxStoredId || change.to > kMaxStoredId) {
    return result;
  }
  slot.tag = tag;
  slot.aspect = static_cast<std::uint32_t>(change.aspect);
  slot.from = static_cast<std::uint32_t>(change.from);
  slot.to = static_cast<std::uint32_t>(change.to);
  slot.length = static_cast<std::uint8_t>(text.size());
  std::memcpy(slot.text, text.data(), text.size());
  ++stores_;
  return result;
}

}  // namespace plotweave::loader
