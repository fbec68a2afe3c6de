// The candidates of random play, filed by hot patterns and keyed conditions.
#include "play/sampler.h"

#include <algorithm>
#include <bit>

#include "support/fatal.h"
#include "support/stored_id.h"

namespace plotweave::play {
namespace {

// At most this many hot aspects, and slots in their tables (each slot 4
// bytes), so that the tables stay within 16 MiB.
constexpr std::size_t kMaxHot = 8;
constexpr std::uint64_t kMaxSlots = std::uint64_t{1} << 22U;

}  // namespace

// Works in passes over the live ways: count what they require, choose the hot aspects, give each
// way a slot or a bucket, number the ways by a counting sort, then write their records in that
// order. A way that is not live keeps kNoAlternative in position_, which is what live() tests.
Sampler::Sampler(const explore::CompactStory& story, const explore::StateLayout& layout,
                 const std::vector<bool>& alive)
    : layout_(layout), position_(story.alternative_count(), kNoAlternative) {
  const std::size_t aspects = story.aspect_count();
  const std::size_t count = story.alternative_count();
  // An aspect whose mask is 0 has a single code, so requiring it cannot fail and setting it
  // changes nothing; its entries are left out of the counts and the records.
  const auto tested = [&](const explore::CompactEntry& entry) {
    return layout.field(entry.aspect).mask != 0;
  };
  // How many live ways require each aspect, and each condition by code.
  std::vector<std::uint64_t> mentions(aspects, 0);
  const std::uint64_t conditions = layout.condition_start(aspects);
  std::vector<std::uint32_t> requirers(conditions, 0);
  std::size_t live = 0;
  for (std::size_t alt = 0; alt < count; ++alt) {
    if (!alive[alt]) continue;
    ++live;
    for (const explore::CompactEntry& entry : story.entries_of(alt)) {
      if (!tested(entry)) continue;
      ++mentions[entry.aspect];
      ++requirers[layout.condition_start(entry.aspect) + layout.code(entry.aspect, entry.from)];
    }
  }

  // The hot aspects: the most required, while their tables stay small.
  hot_of_.assign(aspects, -1);
  {
    std::vector<std::uint32_t> order;
    // An aspect must be required by at least 16 live ways, or by one in 64 if that is more: 500
    // live ways give 7, so 16 holds, and 6,400 give 100.
    const std::uint64_t least = std::max<std::uint64_t>(16, live / 64);
    for (std::size_t a = 0; a < aspects; ++a) {
      if (mentions[a] >= least) order.push_back(static_cast<std::uint32_t>(a));
    }
    std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
      return mentions[x] != mentions[y] ? mentions[x] > mentions[y] : x < y;
    });
    std::uint64_t slots = 1;
    for (const std::uint32_t a : order) {
      if (hot_.size() == kMaxHot) break;
      const std::uint64_t digits = std::uint64_t{layout.codes(a)} + 1;
      // Skips rather than stops, since a later aspect with fewer codes may still fit: at 1,000,000
      // slots, 5 digits would exceed the limit but 4 would not.
      if (slots * digits > kMaxSlots) continue;
      hot_of_[a] = static_cast<std::int32_t>(hot_.size());
      hot_.push_back(a);
      // With 4 digits and then 3, the place values are 1 and 4 and there are 12 slots. Requiring
      // code 2 of the first and code 1 of the second gives 3 * 1 + 2 * 4 = slot 11.
      radix_.push_back(static_cast<std::uint32_t>(slots));
      slots *= digits;
    }
    slot_starts_.assign(slots + 1, 0);
  }

  // Each live way to a slot or a bucket.
  constexpr std::uint64_t kPattern = ~std::uint64_t{0};
  std::vector<std::uint64_t> key(count, kPattern);  // the bucket's condition
  std::vector<std::uint32_t> slot(count, 0);        // for a pattern candidate
  std::vector<std::uint32_t> hot_mask(count, 0);
  for (std::size_t alt = 0; alt < count; ++alt) {
    if (!alive[alt]) continue;
    for (const explore::CompactEntry& entry : story.entries_of(alt)) {
      if (!tested(entry)) continue;
      const std::uint32_t code = layout.code(entry.aspect, entry.from);
      // A cold requirement of the default leaves no trace in the filing, so a candidate may still
      // not apply; applies_at tests the whole record.
      if (const std::int32_t h = hot_of_[entry.aspect]; h >= 0) {
        slot[alt] += (code + 1) * radix_[static_cast<std::size_t>(h)];
        hot_mask[alt] |= 1U << static_cast<std::uint32_t>(h);
      } else if (code != 0) {
        const std::uint64_t c = layout.condition_start(entry.aspect) + code;
        // The rarest condition wins, and on a tie the lower number: with condition 40 required by
        // 12 ways and 75 by 3, the way goes under 75.
        if (key[alt] == kPattern || requirers[c] < requirers[key[alt]] ||
            (requirers[c] == requirers[key[alt]] && c < key[alt])) {
          key[alt] = c;
        }
      }
    }
  }

  // The keyed aspects, and where each way goes: pattern candidates first,
  // slot by slot, then the buckets, each keyed aspect's codes in a row.
  keyed_of_.assign(aspects, kNoAlternative);
  std::vector<std::uint32_t> aspect_of_condition(conditions, 0);
  for (std::size_t a = 0; a < aspects; ++a) {
    for (std::uint64_t c = layout.condition_start(a); c < layout.condition_start(a + 1); ++c) {
      aspect_of_condition[c] = static_cast<std::uint32_t>(a);
    }
  }
  {
    std::vector<std::uint8_t> keys_aspect(aspects, 0);
    for (std::size_t alt = 0; alt < count; ++alt) {
      if (alive[alt] && key[alt] != kPattern) keys_aspect[aspect_of_condition[key[alt]]] = 1;
    }
    std::uint64_t buckets = 0;
    for (std::size_t a = 0; a < aspects; ++a) {
      if (keys_aspect[a] == 0) continue;
      keyed_of_[a] = static_cast<std::uint32_t>(keyed_.size());
      keyed_.push_back(static_cast<std::uint32_t>(a));
      keyed_bucket_starts_.push_back(buckets);
      // Each code has a bucket, so adding the code finds it; that of code 0 stays empty because
      // defaults do not key. Keyed aspects with 3 and 5 codes take buckets 0 to 2 and 3 to 7.
      buckets += layout.codes(a);
    }
    bucket_starts_.assign(buckets + 1, 0);
    tree_top_ = keyed_.empty() ? 0 : std::bit_floor(static_cast<std::uint32_t>(keyed_.size()));
  }
  const auto bucket_of = [&](std::uint64_t c) {
    const std::uint32_t a = aspect_of_condition[c];
    return keyed_bucket_starts_[keyed_of_[a]] + (c - layout.condition_start(a));
  };
  for (std::size_t alt = 0; alt < count; ++alt) {
    if (!alive[alt]) continue;
    if (key[alt] == kPattern) {
      // Counts go one place up so that the running sums turn them into starts: 2, 0 and 3
      // candidates give 0, 2, 2, 5.
      ++slot_starts_[slot[alt] + 1];
    } else {
      ++bucket_starts_[bucket_of(key[alt]) + 1];
    }
  }
  for (std::size_t s = 1; s < slot_starts_.size(); ++s) slot_starts_[s] += slot_starts_[s - 1];
  // Buckets are numbered on from the last pattern candidate. Their counts begin at index 1, so
  // this entry is free, and it must be set before the sums below.
  bucket_starts_[0] = slot_starts_.back();
  for (std::size_t b = 1; b < bucket_starts_.size(); ++b)
    bucket_starts_[b] += bucket_starts_[b - 1];
  {
    std::vector<std::uint32_t> slot_fill(slot_starts_.begin(), slot_starts_.end() - 1);
    std::vector<std::uint32_t> bucket_fill(bucket_starts_.begin(), bucket_starts_.end() - 1);
    for (std::size_t alt = 0; alt < count; ++alt) {
      if (!alive[alt]) continue;
      position_[alt] =
          key[alt] == kPattern ? slot_fill[slot[alt]]++ : bucket_fill[bucket_of(key[alt])]++;
    }
  }

  // The records, in the order of the candidates.
  const std::uint32_t candidates = bucket_starts_.back();
  std::vector<std::uint32_t> way_at(candidates, 0);
  for (std::size_t alt = 0; alt < count; ++alt) {
    if (alive[alt]) way_at[position_[alt]] = static_cast<std::uint32_t>(alt);
  }
  record_starts_.reserve(candidates);
  for (const std::uint32_t alt : way_at) {
    record_starts_.push_back(
        support::to_stored(cells_.size(), "cells of the ways compiled for play"));
    // An index, not a reference, because push_back may move the cells.
    const std::size_t header = cells_.size();
    cells_.push_back({alt, 0, 0});
    for (const explore::CompactEntry& entry : story.entries_of(alt)) {
      if (!tested(entry)) continue;
      const std::uint32_t from = layout.code(entry.aspect, entry.from);
      const std::uint32_t to = layout.code(entry.aspect, entry.to);
      support::require(from != explore::kNoCode && to != explore::kNoCode,
                       "Sampler: a live way names a value that can never hold");
      cells_.push_back({entry.aspect, from, to});
      ++cells_[header].b;
      if (from != to) cells_[header].c = 1;
    }
  }

  // The sets of hot aspects that pattern candidates require.
  {
    std::vector<std::uint8_t> used(std::size_t{1} << hot_.size(), 0);
    for (std::size_t alt = 0; alt < count; ++alt) {
      // Keyed ways also have a hot_mask, but they are found by their bucket and add no set.
      if (alive[alt] && key[alt] == kPattern) used[hot_mask[alt]] = 1;
    }
    sets_of_hot_.resize(hot_.size());
    for (std::uint32_t mask = 0; mask < used.size(); ++mask) {
      if (used[mask] == 0) continue;
      for (std::size_t h = 0; h < hot_.size(); ++h) {
        if ((mask >> h & 1U) != 0) {
          sets_of_hot_[h].push_back(static_cast<std::uint32_t>(set_masks_.size()));
        }
      }
      set_masks_.push_back(mask);
    }
  }
}

void Sampler::start(Walker& walker) const {
  const std::vector<std::uint64_t> zero(layout_.words(), 0);
  place(walker, zero.data());
}

// Counts everything anew, where moved() adjusts. `state` must not point into the walker's own
// state, which assign() overwrites.
void Sampler::place(Walker& walker, const std::uint64_t* state) const {
  walker.state_.assign(state, state + layout_.words());
  walker.slots_.assign(set_masks_.size(), 0);
  walker.weights_.assign(set_masks_.size(), 0);
  walker.pattern_total_ = 0;
  for (std::size_t s = 0; s < set_masks_.size(); ++s) {
    std::uint32_t slot = 0;
    for (std::size_t h = 0; h < hot_.size(); ++h) {
      if ((set_masks_[s] >> h & 1U) == 0) continue;
      slot += (static_cast<std::uint32_t>(layout_.code_in(state, hot_[h])) + 1) * radix_[h];
    }
    walker.slots_[s] = slot;
    walker.weights_[s] = slot_weight(slot);
    walker.pattern_total_ += walker.weights_[s];
  }
  // The Fenwick tree: each node the sum of its range, built in one pass.
  const std::size_t n = keyed_.size();
  walker.tree_.assign(n + 1, 0);
  walker.keyed_total_ = 0;
  for (std::size_t k = 1; k <= n; ++k) {
    const std::uint32_t weight =
        bucket_weight(static_cast<std::uint32_t>(k - 1),
                      static_cast<std::uint32_t>(layout_.code_in(state, keyed_[k - 1])));
    walker.keyed_total_ += weight;
    // A node adds its own weight before passing its sum to its parent, which is k plus its lowest
    // set bit. Weights 3, 1, 4, 2 give nodes 3, 4, 4, 10.
    walker.tree_[k] += weight;
    const std::size_t parent = k + (k & (0 - k));
    if (parent <= n) walker.tree_[parent] += walker.tree_[k];
  }
}

// Called after an entry is written, with the code it replaced. The counts change by differences,
// so they would drift if a change were missed or told twice.
void Sampler::moved(Walker& walker, const Cell& entry, std::uint32_t old_code) const {
  const std::uint32_t code = entry.c;
  if (old_code == code) return;
  if (const std::int32_t hot = hot_of_[entry.a]; hot >= 0) {
    const auto h = static_cast<std::size_t>(hot);
    // The plus 1 of both digits cancels. From code 3 to 1 at place value 4 the delta is -8, and
    // adding it with wraparound takes slot 17 to 9.
    const std::uint32_t delta = (code - old_code) * radix_[h];  // modulo 2^32
    for (const std::uint32_t s : sets_of_hot_[h]) {
      const std::uint32_t slot = walker.slots_[s] + delta;
      const std::uint32_t weight = slot_weight(slot);
      walker.pattern_total_ = walker.pattern_total_ - walker.weights_[s] + weight;
      walker.slots_[s] = slot;
      walker.weights_[s] = weight;
    }
  }
  if (const std::uint32_t keyed = keyed_of_[entry.a]; keyed != kNoAlternative) {
    const std::uint32_t before = bucket_weight(keyed, old_code);
    const std::uint32_t after = bucket_weight(keyed, code);
    if (before == after) return;
    const std::uint32_t delta = after - before;  // modulo 2^32
    walker.keyed_total_ = walker.keyed_total_ - before + after;
    // Visits the nodes whose range holds this aspect: keyed index 4 of 8 updates nodes 5, 6 and 8.
    for (std::size_t k = keyed + 1; k < walker.tree_.size(); k += k & (0 - k)) {
      walker.tree_[k] += delta;
    }
  }
}

std::uint32_t Sampler::draw(const Walker& walker, Random& random) const {
  const std::uint64_t total = walker.candidates();
  if (total == 0) return kNoAlternative;
  std::uint64_t r = random.below(total);
  if (r < walker.pattern_total_) {
    // The loop needs no bound, as r is below the sum of the weights. With weights 2, 0, 3, r = 3
    // becomes 1 after the first set and picks the third set's second candidate.
    for (std::size_t s = 0;; ++s) {
      if (r < walker.weights_[s])
        return slot_starts_[walker.slots_[s]] + static_cast<std::uint32_t>(r);
      r -= walker.weights_[s];
    }
  }
  r -= walker.pattern_total_;
  std::size_t at = 0;
  const std::size_t n = keyed_.size();
  // Descends by halving steps, passing a node when r is at or beyond its sum, which also passes
  // aspects without candidates. With nodes 3, 4, 4, 10, r = 5 stays before node 4, passes node 2
  // leaving 1, and stays before node 3: the third aspect's second candidate.
  for (std::size_t step = tree_top_; step > 0; step >>= 1U) {
    if (at + step <= n && walker.tree_[at + step] <= r) {
      at += step;
      r -= walker.tree_[at];
    }
  }
  // `at` keyed aspects come before the chosen one.
  const auto keyed = static_cast<std::uint32_t>(at);
  const auto code = static_cast<std::uint32_t>(layout_.code_in(walker.state(), keyed_[keyed]));
  return bucket_starts_[keyed_bucket_starts_[keyed] + code] + static_cast<std::uint32_t>(r);
}

}  // namespace plotweave::play
