// The packed layout, the compiled alternatives and the index of what applies.
#include "explore/successors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <tuple>

#include "support/fatal.h"

namespace plotweave::explore {
namespace {

// Packs a story's aspects into bit fields of 64-bit words and finds which alternatives apply to a
// packed state. StateLayout gives values their codes and fields, CompiledAlternatives turns live
// alternatives into masks and bits under that layout, and SuccessorIndex files those for lookup;
// they are built in that order and must share one coding. A lookup takes one of two forms, fixed
// at construction: intersecting bit sets picked by the state's bytes, or probing hashed patterns
// and per-condition buckets and then confirming each candidate. Both forms append their matches in
// ascending order.
constexpr std::size_t kWordBits = 64;
// Tables of bytes are used while a lookup takes at most this many loads
// (tested bytes times words of a bit set): 48 loads of 8 bytes, from tables
// of at most 96 KiB.
constexpr std::size_t kTableLoads = 48;
// At most this many hot aspects, each of at most 256 codes, so that a
// pattern is one word of a byte per hot aspect and a state probes at most
// 2^6 patterns.
constexpr std::size_t kMaxHot = 6;

// Brings high bits down into the low ones, because slots are taken from the low bits alone and
// patterns may differ only in a high byte. Each step is invertible, so distinct patterns collide
// only after the result is masked to a table's capacity.
std::uint64_t mix(std::uint64_t x) {
  x = (x ^ (x >> 33U)) * 0xFF51AFD7ED558CCDULL;
  x = (x ^ (x >> 33U)) * 0xC4CEB9FE1A85EC53ULL;
  return x ^ (x >> 33U);
}

}  // namespace

// Codes number an aspect's possible values from 0 in ascending order: if only 0, 2 and 5 are
// possible, 5 gets code 2. A null fixpoint counts every value as possible. Impossible values keep
// kNoCode.
StateLayout::StateLayout(const CompactStory& story, const Fixpoint* fixpoint)
    : fields_(story.aspect_count()),
      condition_starts_(story.condition_starts()),
      codes_(condition_starts_.back(), kNoCode),
      values_(condition_starts_.back(), 0),
      code_counts_(story.aspect_count(), 0) {
  std::vector<std::uint32_t> room;  // by word: the bits still free
  // By width: the first word that may still have room for a field that
  // wide. Room only shrinks, so each moves forward only.
  std::array<std::size_t, kWordBits + 1> first_with_room{};
  for (std::size_t a = 0; a < story.aspect_count(); ++a) {
    const std::uint64_t start = condition_starts_[a];
    std::uint32_t codes = 0;
    for (std::uint32_t v = 0; v < story.value_counts[a]; ++v) {
      if (fixpoint != nullptr && !fixpoint->possible[start + v]) continue;
      codes_[start + v] = codes;
      values_[start + codes] = v;
      ++codes;
    }
    code_counts_[a] = codes;
    // The width must hold the largest code, not the count: 5 codes need bit_width(4) = 3 bits, 4
    // codes need 2. An aspect with at most one code gets no bits, which the code below recognises
    // by a field mask of 0.
    const auto width = static_cast<std::uint32_t>(codes <= 1 ? 0 : std::bit_width(codes - 1U));
    if (width == 0) continue;
    // Held by reference, so the next field of this width resumes the search where this one
    // stopped. A field lies within a single word, so reading it takes one shift and one mask.
    std::size_t& word = first_with_room[width];
    while (word < room.size() && room[word] < width) ++word;
    if (word == room.size()) {
      room.push_back(kWordBits);
      owners_.resize(room.size() * kWordBits, kNoCode);
    }
    Field& field = fields_[a];
    field.word = static_cast<std::uint32_t>(word);
    // Fields fill a word from its low end: with 59 bits free, 5 are taken and this field starts at
    // bit 5. This must be computed before the room is reduced below.
    field.shift = static_cast<std::uint32_t>(kWordBits - room[word]);
    // Shifting a 64-bit one by 64 would be undefined, hence the separate case for a full word.
    field.mask = width == kWordBits ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    for (std::uint32_t b = 0; b < width; ++b) {
      // Lets a scan go from a set bit back to the aspect whose field holds it; bits outside the
      // fields keep kNoCode.
      owners_[word * kWordBits + field.shift + b] = static_cast<std::uint32_t>(a);
    }
    room[word] -= width;
  }
  // A story whose aspects each hold one value still has a (constant) state.
  if (room.empty()) {
    room.push_back(kWordBits);
    owners_.resize(kWordBits, kNoCode);
  }
  words_ = room.size();
  // Since fields fill from the bottom, any room left in the only word includes its top bit.
  top_bit_free_ = words_ == 1 && room[0] > 0;
  narrow_bits_ = words_ == 1 ? kWordBits - room[0] : kWordBits;
}

// The tests of all alternatives lie end to end, as do the sets, and the starts mark where each
// alternative's range begins and ends. A test holds when the state's word under the mask equals
// the bits.
CompiledAlternatives::CompiledAlternatives(const CompactStory& story, const StateLayout& layout,
                                           const Fixpoint& fixpoint)
    : live_(story.alternative_count(), 0), changes_(story.alternative_count(), 0) {
  const std::size_t count = story.alternative_count();
  const bool narrow = layout.words() == 1;
  test_starts_.reserve(count + 1);
  set_starts_.reserve(count + 1);
  test_starts_.push_back(0);
  set_starts_.push_back(0);
  if (narrow) {
    // Keeping every bit and setting none is the identity, so an alternative without sets leaves a
    // one-word state as it is.
    narrow_clear_.assign(count, ~std::uint64_t{0});
    narrow_set_.assign(count, 0);
  }
  // Merges an entry into the record of its word, if the alternative has one.
  const auto add = [](std::vector<WordTest>& list, std::size_t begin, WordTest test) {
    // Starting at begin keeps the records of earlier alternatives out of the merge. Or-ing works
    // because aspects have disjoint fields: code 5 under mask 7 at shift 0 and code 2 under mask 3
    // at shift 3 become mask 0x1F, bits 0x15.
    for (std::size_t i = begin; i < list.size(); ++i) {
      if (list[i].word == test.word) {
        list[i].mask |= test.mask;
        list[i].bits |= test.bits;
        return;
      }
    }
    list.push_back(test);
  };
  for (std::size_t alt = 0; alt < count; ++alt) {
    const std::size_t test_begin = tests_.size();
    const std::size_t set_begin = sets_.size();
    if (fixpoint.alive[alt]) {
      live_[alt] = 1;
      for (const CompactEntry& entry : story.entries_of(alt)) {
        if (entry.from != entry.to) changes_[alt] = 1;
        const StateLayout::Field& field = layout.field(entry.aspect);
        if (field.mask == 0) continue;
        const std::uint32_t from = layout.code(entry.aspect, entry.from);
        const std::uint32_t to = layout.code(entry.aspect, entry.to);
        // Checked before the shifts below, as kNoCode is a marker and would not be a meaningful
        // field content.
        support::require(from != kNoCode && to != kNoCode,
                         "CompiledAlternatives: a live alternative names an impossible value");
        const std::uint64_t mask = field.mask << field.shift;
        add(tests_, test_begin, {field.word, mask, std::uint64_t{from} << field.shift});
        // A value that stays needs no set: the test has already established that the state holds
        // it.
        if (entry.from != entry.to) {
          add(sets_, set_begin, {field.word, mask, std::uint64_t{to} << field.shift});
        }
      }
      if (narrow) {
        for (std::size_t s = set_begin; s < sets_.size(); ++s) {
          narrow_clear_[alt] &= ~sets_[s].mask;
          narrow_set_[alt] |= sets_[s].bits;
        }
      }
    }
    // Pushed for dead alternatives too, as empty ranges, so that the starts stay indexed by
    // alternative number.
    test_starts_.push_back(static_cast<std::uint32_t>(tests_.size()));
    set_starts_.push_back(static_cast<std::uint32_t>(sets_.size()));
  }
}

SuccessorIndex::SuccessorIndex(const CompactStory& story, const StateLayout& layout,
                               const CompiledAlternatives& compiled,
                               const std::vector<std::uint8_t>& include, Form form)
    : layout_(layout), compiled_(compiled) {
  // Collected in ascending order, which the bit order of the tables relies on. An empty include
  // list admits every live alternative.
  std::vector<std::uint32_t> alternatives;
  for (std::size_t alt = 0; alt < story.alternative_count(); ++alt) {
    if (compiled.live(alt) && (include.empty() || include[alt] != 0)) {
      alternatives.push_back(static_cast<std::uint32_t>(alt));
    }
  }
  // The bytes that some alternative tests.
  std::vector<std::uint8_t> tested(layout.words() * 8, 0);
  for (const std::uint32_t alt : alternatives) {
    for (const WordTest* t = compiled.tests_begin(alt); t != compiled.tests_end(alt); ++t) {
      for (std::uint32_t byte = 0; byte < 8; ++byte) {
        // A byte counts as soon as one of its bits is tested: mask 0x0FF0 marks bytes 0 and 1 of
        // its word.
        if (((t->mask >> (8 * byte)) & 0xFFU) != 0) tested[t->word * 8 + byte] = 1;
      }
    }
  }
  std::size_t positions = 0;
  for (const std::uint8_t t : tested) positions += t;
  const std::size_t set_words = std::max<std::size_t>(1, (alternatives.size() + 63) / 64);
  // With 130 alternatives a set takes 3 words, so 16 tested bytes cost 48 loads and still choose
  // tables, while 17 cost 51 and choose the index. An explicit form overrides this count.
  tables_ =
      form == Form::Tables || (form == Form::Automatic && positions * set_words <= kTableLoads);
  if (tables_) {
    for (std::size_t p = 0; p < tested.size(); ++p) {
      if (tested[p] != 0) positions_.push_back(static_cast<std::uint32_t>(p));
    }
    build_tables(alternatives);
  } else {
    build_index(story, alternatives);
  }
}

// Bit i of a set stands for dense_[i]. For each tested byte position there are 256 sets, one per
// byte value, holding the alternatives which that value does not rule out; intersecting the sets a
// state selects leaves those that apply.
void SuccessorIndex::build_tables(const std::vector<std::uint32_t>& alternatives) {
  dense_ = alternatives;
  dense_words_ = std::max<std::size_t>(1, (dense_.size() + 63) / 64);
  all_.assign(dense_words_, 0);
  // Bits past the last alternative stay zero, so a lookup never reads beyond dense_. Alternatives
  // without tests survive from here through every intersection.
  for (std::size_t i = 0; i < dense_.size(); ++i) all_[i / 64] |= std::uint64_t{1} << (i % 64);
  table_.assign(positions_.size() * 256 * dense_words_, 0);
  for (std::size_t i = 0; i < dense_.size(); ++i) {
    const std::uint32_t alt = dense_[i];
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    for (std::size_t p = 0; p < positions_.size(); ++p) {
      const std::uint32_t word = positions_[p] / 8;
      const std::uint32_t shift = 8 * (positions_[p] % 8);
      std::uint32_t mask = 0;
      std::uint32_t bits = 0;
      for (const WordTest* t = compiled_.tests_begin(alt); t != compiled_.tests_end(alt); ++t) {
        if (t->word == word) {
          // Plain assignment is enough, since merging left at most one test per word for an
          // alternative.
          mask = static_cast<std::uint32_t>((t->mask >> shift) & 0xFFU);
          bits = static_cast<std::uint32_t>((t->bits >> shift) & 0xFFU);
        }
      }
      std::uint64_t* row = table_.data() + p * 256 * dense_words_ + i / 64;
      for (std::uint32_t value = 0; value < 256; ++value) {
        // An alternative that does not test this byte has mask and bits 0 and so enters all 256
        // sets. With mask 0x0C and bits 0x04 it enters the 64 values whose bits 2 and 3 read 01.
        if ((value & mask) == bits) row[value * dense_words_] |= bit;
      }
    }
  }
}

// Files each alternative exactly once: in the bucket of its rarest nonzero condition on an aspect
// that is not hot, or, if it has none, under the pattern of its hot codes. Being filed once is
// what keeps a lookup from reporting it twice.
void SuccessorIndex::build_index(const CompactStory& story,
                                 const std::vector<std::uint32_t>& alternatives) {
  const std::size_t aspects = layout_.aspect_count();
  // How many of the alternatives require a value of each aspect (that has a
  // field), and each condition (by code).
  std::vector<std::uint64_t> mentions(aspects, 0);
  const std::uint64_t conditions = layout_.condition_start(aspects);
  std::vector<std::uint32_t> requirers(conditions, 0);
  for (const std::uint32_t alt : alternatives) {
    for (const CompactEntry& entry : story.entries_of(alt)) {
      if (layout_.field(entry.aspect).mask == 0) continue;
      ++mentions[entry.aspect];
      ++requirers[layout_.condition_start(entry.aspect) + layout_.code(entry.aspect, entry.from)];
    }
  }
  // The hot aspects: the most mentioned, when they are mentioned by many.
  {
    std::vector<std::uint32_t> order;
    // With 6400 alternatives an aspect needs 100 mentions to be hot; below 1088 the floor of 16
    // applies.
    const std::uint64_t least = std::max<std::uint64_t>(16, alternatives.size() / 64);
    for (std::size_t a = 0; a < aspects; ++a) {
      if (mentions[a] >= least && layout_.codes(a) <= 256) {
        order.push_back(static_cast<std::uint32_t>(a));
      }
    }
    std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
      // Ties go to the lower aspect, so the choice does not depend on how the sort treats equals.
      return mentions[x] != mentions[y] ? mentions[x] > mentions[y] : x < y;
    });
    if (order.size() > kMaxHot) order.resize(kMaxHot);
    hot_ = order;
  }
  std::vector<std::int8_t> hot_of(aspects, -1);
  for (std::size_t i = 0; i < hot_.size(); ++i) hot_of[hot_[i]] = static_cast<std::int8_t>(i);

  // Picks the one test tried before the full check, preferably in a word other than the avoided
  // one, whose bucket field is already known to match. If there is no other word, the first test
  // stays. Without tests the mask is 0 and the quick check passes.
  const auto candidate = [&](std::uint32_t alt, std::uint32_t avoid_word) {
    Candidate c{alt, 0, 0, 0};
    for (const WordTest* t = compiled_.tests_begin(alt); t != compiled_.tests_end(alt); ++t) {
      if (c.mask == 0 || t->word != avoid_word) {
        c.word = t->word;
        c.mask = t->mask;
        c.bits = t->bits;
      }
    }
    return c;
  };

  // Each alternative to a bucket or a pattern.
  constexpr std::uint64_t kPattern = ~std::uint64_t{0};
  struct Filed {
    std::uint64_t key;       // the bucket's condition, or kPattern
    std::uint32_t hot_mask;  // for a pattern
    std::uint64_t pattern;
    std::uint32_t alt;
  };
  std::vector<Filed> filed;
  filed.reserve(alternatives.size());
  for (const std::uint32_t alt : alternatives) {
    std::uint64_t key = kPattern;
    std::uint32_t hot_mask = 0;
    std::uint64_t pattern = 0;
    for (const CompactEntry& entry : story.entries_of(alt)) {
      if (layout_.field(entry.aspect).mask == 0) continue;
      const std::uint32_t code = layout_.code(entry.aspect, entry.from);
      const std::int8_t hot = hot_of[entry.aspect];
      if (hot >= 0) {
        hot_mask |= 1U << static_cast<std::uint32_t>(hot);
        pattern |= std::uint64_t{code} << (8U * static_cast<std::uint32_t>(hot));
      } else if (code != 0) {
        const std::uint64_t c = layout_.condition_start(entry.aspect) + code;
        // The first comparison must come first: kPattern is no index into requirers. Fewer
        // requirers mean fewer candidates visited per matching state.
        if (key == kPattern || requirers[c] < requirers[key] ||
            (requirers[c] == requirers[key] && c < key)) {
          key = c;
        }
      }
    }
    filed.push_back({key, hot_mask, pattern, alt});
  }

  // The buckets, by condition.
  bucket_starts_.assign(conditions + 1, 0);
  for (const Filed& f : filed) {
    // Counted one place ahead, so that the running sum yields starts: keys 2, 2 and 5 of 6
    // conditions give 0, 0, 0, 2, 2, 2, 3, and bucket 2 spans 0 to 2.
    if (f.key != kPattern) ++bucket_starts_[f.key + 1];
  }
  for (std::uint64_t c = 0; c < conditions; ++c) bucket_starts_[c + 1] += bucket_starts_[c];
  buckets_.resize(bucket_starts_.back());
  cold_bits_.assign(layout_.words(), 0);
  {
    std::vector<std::uint32_t> fill(bucket_starts_.begin(), bucket_starts_.end() - 1);
    // The aspect of a condition, for the bits to scan: conditions ascend
    // with aspects.
    std::size_t aspect = 0;
    std::vector<std::uint32_t> by_key(filed.size());
    std::size_t keyed = 0;
    for (std::size_t i = 0; i < filed.size(); ++i) {
      if (filed[i].key != kPattern) by_key[keyed++] = static_cast<std::uint32_t>(i);
    }
    by_key.resize(keyed);
    // Ascending keys let the aspect below move forward only; stability keeps the alternatives of a
    // bucket in order.
    std::stable_sort(by_key.begin(), by_key.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return filed[x].key < filed[y].key; });
    for (const std::uint32_t i : by_key) {
      const Filed& f = filed[i];
      while (layout_.condition_start(aspect + 1) <= f.key) ++aspect;
      const StateLayout::Field& field = layout_.field(aspect);
      // Only fields that own a filled bucket are marked, so the scan skips the rest.
      cold_bits_[field.word] |= field.mask << field.shift;
      buckets_[fill[f.key]++] = candidate(f.alt, field.word);
    }
  }

  // The patterns, by the set of hot aspects and then their codes.
  std::vector<std::uint32_t> patterned;
  for (std::size_t i = 0; i < filed.size(); ++i) {
    if (filed[i].key == kPattern) patterned.push_back(static_cast<std::uint32_t>(i));
  }
  // Equal hot masks become one run and equal patterns a run within it, which the loops below cut
  // into groups and candidate ranges.
  std::sort(patterned.begin(), patterned.end(), [&](std::uint32_t x, std::uint32_t y) {
    return std::tie(filed[x].hot_mask, filed[x].pattern, filed[x].alt) <
           std::tie(filed[y].hot_mask, filed[y].pattern, filed[y].alt);
  });
  pattern_candidates_.reserve(patterned.size());
  for (std::size_t i = 0; i < patterned.size();) {
    const std::uint32_t hot_mask = filed[patterned[i]].hot_mask;
    std::size_t end = i;
    std::size_t keys = 0;
    for (; end < patterned.size() && filed[patterned[end]].hot_mask == hot_mask; ++end) {
      if (end == i || filed[patterned[end]].pattern != filed[patterned[end - 1]].pattern) ++keys;
    }
    // A group may have an empty hot mask, for alternatives that require nothing but zero codes of
    // other aspects, or nothing at all. Its byte mask is 0, so each state probes it with key 0.
    PatternGroup& group = groups_.emplace_back();
    group.hot_mask = hot_mask;
    for (std::size_t h = 0; h < hot_.size(); ++h) {
      if ((hot_mask >> h & 1U) != 0) group.byte_mask |= std::uint64_t{0xFF} << (8 * h);
    }
    // At most half the slots are filled, so probing meets an empty one and ends: 3 keys get 8
    // slots.
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(2, keys * 2));
    group.keys.assign(capacity, kNoKey);
    group.begins.assign(capacity, 0);
    group.ends.assign(capacity, 0);
    for (std::size_t k = i; k < end;) {
      const std::uint64_t pattern = filed[patterned[k]].pattern;
      const auto begin = static_cast<std::uint32_t>(pattern_candidates_.size());
      for (; k < end && filed[patterned[k]].pattern == pattern; ++k) {
        pattern_candidates_.push_back(candidate(filed[patterned[k]].alt, kNoCode));
      }
      std::size_t slot = mix(pattern) & (capacity - 1);
      while (group.keys[slot] != kNoKey) slot = (slot + 1) & (capacity - 1);
      group.keys[slot] = pattern;
      group.begins[slot] = begin;
      group.ends[slot] = static_cast<std::uint32_t>(pattern_candidates_.size());
    }
    i = end;
  }
}

// The one-word test weeds out candidates cheaply; applies() then decides, since a bucket or
// pattern vouches for only some of the requirements.
void SuccessorIndex::take(const Candidate* begin, const Candidate* end, const std::uint64_t* state,
                          std::vector<std::uint32_t>& out) const {
  for (const Candidate* c = begin; c != end; ++c) {
    if ((state[c->word] & c->mask) != c->bits) continue;
    if (compiled_.applies(c->alternative, state)) out.push_back(c->alternative);
  }
}

// Appends to out without clearing what the caller already has there.
void SuccessorIndex::applicable(const std::uint64_t* state, Scratch& scratch,
                                std::vector<std::uint32_t>& out) const {
  if (tables_) {
    const auto byte = [&](std::uint32_t position) {
      return (state[position / 8] >> (8 * (position % 8))) & 0xFFU;
    };
    if (dense_words_ == 1) {
      // One word of bits needs no scratch, and the set index loses its factor dense_words_.
      std::uint64_t bits = all_[0];
      for (std::size_t p = 0; p < positions_.size(); ++p) {
        bits &= table_[(p * 256 + byte(positions_[p]))];
      }
      while (bits != 0) {
        out.push_back(dense_[std::countr_zero(bits)]);
        // Clears the lowest set bit, so alternatives come out in ascending order.
        bits &= bits - 1;
      }
      return;
    }
    scratch.bits.assign(all_.begin(), all_.end());
    for (std::size_t p = 0; p < positions_.size(); ++p) {
      const std::uint64_t* row = table_.data() + (p * 256 + byte(positions_[p])) * dense_words_;
      for (std::size_t w = 0; w < dense_words_; ++w) scratch.bits[w] &= row[w];
    }
    for (std::size_t w = 0; w < dense_words_; ++w) {
      std::uint64_t bits = scratch.bits[w];
      while (bits != 0) {
        out.push_back(dense_[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))]);
        bits &= bits - 1;
      }
    }
    return;
  }

  const std::size_t first = out.size();
  std::uint64_t hot_codes = 0;
  for (std::size_t h = 0; h < hot_.size(); ++h) {
    hot_codes |= layout_.code_in(state, hot_[h]) << (8 * h);
  }
  for (const PatternGroup& group : groups_) {
    // Blanks the hot aspects this group does not require: codes 0x030502 under byte mask 0xFF00FF
    // give 0x030002, the form in which patterns were stored.
    const std::uint64_t key = hot_codes & group.byte_mask;
    const std::size_t capacity = group.keys.size();
    for (std::size_t slot = mix(key) & (capacity - 1); group.keys[slot] != kNoKey;
         slot = (slot + 1) & (capacity - 1)) {
      if (group.keys[slot] == key) {
        take(pattern_candidates_.data() + group.begins[slot],
             pattern_candidates_.data() + group.ends[slot], state, out);
        break;
      }
    }
  }
  for (std::size_t w = 0; w < cold_bits_.size(); ++w) {
    // What remains are the nonzero codes of fields with buckets.
    std::uint64_t rest = state[w] & cold_bits_[w];
    while (rest != 0) {
      const auto bit = static_cast<std::size_t>(std::countr_zero(rest));
      const std::uint32_t aspect = layout_.owner(w, bit);
      const StateLayout::Field& field = layout_.field(aspect);
      // Read from the whole field, as the bit found may lie inside it: code 6 at shift 4 is first
      // seen at bit 5.
      const std::uint64_t code = (state[w] >> field.shift) & field.mask;
      // Drops all bits of the field at once; otherwise a code with several set bits would visit
      // its bucket again.
      rest &= ~(field.mask << field.shift);
      const std::uint64_t c = layout_.condition_start(aspect) + code;
      take(buckets_.data() + bucket_starts_[c], buckets_.data() + bucket_starts_[c + 1], state,
           out);
    }
  }
  // Patterns and buckets yield their matches interleaved, so only the part added by this call is
  // sorted.
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

}  // namespace plotweave::explore
