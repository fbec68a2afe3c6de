// States as the explicit engines hold them, and the alternatives that apply
// in them: the packed layout of a state, each alternative compiled into word
// tests and word updates, and the index that finds the alternatives that
// apply in a state at a cost that follows what it finds rather than the
// story's size.
#pragma once

#include <cstdint>
#include <vector>

#include "explore/compact_story.h"
#include "explore/fixpoint.h"

namespace plotweave::explore {

inline constexpr std::uint32_t kNoCode = 0xFFFFFFFFU;

// Where each aspect's value sits in a packed state of 64-bit words. A value
// is kept as its code among the values that can hold at all (with the
// fixpoint: those it leaves possible; without: every value), the default
// being code 0, so that an aspect that never leaves its default takes no
// bits. Fields never straddle words; each goes into the first word with
// room for it.
class StateLayout {
 public:
  struct Field {
    std::uint32_t word = 0;
    std::uint32_t shift = 0;
    std::uint64_t mask = 0;  // of the code, before shifting; 0 for an aspect of one code
  };

  StateLayout(const CompactStory& story, const Fixpoint* fixpoint);

  [[nodiscard]] std::size_t words() const { return words_; }
  [[nodiscard]] const Field& field(std::size_t aspect) const { return fields_[aspect]; }
  // The code of `value` of `aspect`, or kNoCode when it can never hold.
  [[nodiscard]] std::uint32_t code(std::size_t aspect, std::uint64_t value) const {
    return codes_[condition_starts_[aspect] + value];
  }
  [[nodiscard]] std::uint64_t code_in(const std::uint64_t* state, std::size_t aspect) const {
    const Field& f = fields_[aspect];
    return (state[f.word] >> f.shift) & f.mask;
  }
  // The value id that `aspect` holds in `state`.
  [[nodiscard]] std::uint32_t value(const std::uint64_t* state, std::size_t aspect) const {
    return values_[condition_starts_[aspect] + code_in(state, aspect)];
  }
  // The aspect whose field holds bit `bit` of word `word`, or kNoCode.
  [[nodiscard]] std::uint32_t owner(std::size_t word, std::size_t bit) const {
    return owners_[word * 64 + bit];
  }
  // The number of codes of `aspect`.
  [[nodiscard]] std::uint32_t codes(std::size_t aspect) const { return code_counts_[aspect]; }
  [[nodiscard]] std::size_t aspect_count() const { return fields_.size(); }
  // Whether a state is one word whose top bit no field uses, and how many of
  // its low bits fields use.
  [[nodiscard]] bool top_bit_free() const { return top_bit_free_; }
  [[nodiscard]] std::size_t narrow_bits() const { return narrow_bits_; }
  // The index of an aspect's first condition, as CompactStory::condition_starts.
  [[nodiscard]] std::uint64_t condition_start(std::size_t aspect) const {
    return condition_starts_[aspect];
  }

 private:
  std::vector<Field> fields_;
  std::vector<std::uint64_t> condition_starts_;
  std::vector<std::uint32_t> codes_;   // by condition: its code, or kNoCode
  std::vector<std::uint32_t> values_;  // by an aspect's first condition + code: the value
  std::vector<std::uint32_t> code_counts_;
  std::vector<std::uint32_t> owners_;  // by word * 64 + bit
  std::size_t words_ = 0;
  bool top_bit_free_ = false;
  std::size_t narrow_bits_ = 0;
};

// Hash of one word of a packed state at position `word`; a state's hash is
// the exclusive or of its words' hashes, so a step that changes a few words
// updates it in a few operations.
inline std::uint64_t word_hash(std::size_t word, std::uint64_t value) {
  std::uint64_t x = value + 0x9E3779B97F4A7C15ULL * (word + 1);
  x = (x ^ (x >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27U)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31U);
}

inline std::uint64_t state_hash(const std::uint64_t* state, std::size_t words) {
  std::uint64_t h = 0;
  for (std::size_t w = 0; w < words; ++w) h ^= word_hash(w, state[w]);
  return h;
}

// A test or an update of one word: the bits under `mask` must be `bits`, or
// are replaced by `bits`.
struct WordTest {
  std::uint32_t word = 0;
  std::uint64_t mask = 0;
  std::uint64_t bits = 0;
};

// Every alternative that can apply (the fixpoint's live ones) as the tests
// of the words it requires and the updates of the words it changes; the
// others have neither and are never found.
class CompiledAlternatives {
 public:
  CompiledAlternatives(const CompactStory& story, const StateLayout& layout,
                       const Fixpoint& fixpoint);

  [[nodiscard]] std::size_t count() const { return changes_.size(); }
  [[nodiscard]] bool live(std::size_t alt) const { return live_[alt] != 0; }
  // Whether taking it changes the state (some entry's to differs from its from).
  [[nodiscard]] bool changes(std::size_t alt) const { return changes_[alt] != 0; }
  [[nodiscard]] const WordTest* tests_begin(std::size_t alt) const {
    return tests_.data() + test_starts_[alt];
  }
  [[nodiscard]] const WordTest* tests_end(std::size_t alt) const {
    return tests_.data() + test_starts_[alt + 1];
  }
  [[nodiscard]] bool applies(std::size_t alt, const std::uint64_t* state) const {
    for (std::uint32_t t = test_starts_[alt]; t < test_starts_[alt + 1]; ++t) {
      if ((state[tests_[t].word] & tests_[t].mask) != tests_[t].bits) return false;
    }
    return true;
  }
  // Writes the successor into `out`, a copy of `state` of `words` words, and
  // returns its hash, updated from `hash`, the hash of `state`, when
  // `kHashed`.
  template <bool kHashed>
  std::uint64_t apply(std::size_t alt, const std::uint64_t* state, std::size_t words,
                      std::uint64_t hash, std::uint64_t* out) const {
    for (std::size_t w = 0; w < words; ++w) out[w] = state[w];
    for (std::uint32_t s = set_starts_[alt]; s < set_starts_[alt + 1]; ++s) {
      const WordTest& set = sets_[s];
      const std::uint64_t old = out[set.word];
      const std::uint64_t now = (old & ~set.mask) | set.bits;
      out[set.word] = now;
      if constexpr (kHashed) hash ^= word_hash(set.word, old) ^ word_hash(set.word, now);
    }
    return hash;
  }
  // The word updates of an alternative.
  [[nodiscard]] const WordTest* sets_begin(std::size_t alt) const {
    return sets_.data() + set_starts_[alt];
  }
  [[nodiscard]] const WordTest* sets_end(std::size_t alt) const {
    return sets_.data() + set_starts_[alt + 1];
  }
  // The successor of a one-word state.
  [[nodiscard]] std::uint64_t apply_narrow(std::size_t alt, std::uint64_t state) const {
    return (state & narrow_clear_[alt]) | narrow_set_[alt];
  }

 private:
  std::vector<std::uint8_t> live_;
  std::vector<std::uint8_t> changes_;
  std::vector<std::uint32_t> test_starts_;  // by alternative, + 1
  std::vector<WordTest> tests_;
  std::vector<std::uint32_t> set_starts_;
  std::vector<WordTest> sets_;  // mask: the bits cleared; bits: the bits set
  // For a one-word layout: the bits an alternative keeps and those it sets.
  std::vector<std::uint64_t> narrow_clear_;
  std::vector<std::uint64_t> narrow_set_;
};

// The alternatives that apply in a state, in ascending order, among a chosen
// set of live alternatives. Two forms, picked by the story's size:
//
// - Tables of bytes, for few alternatives over few tested bytes: for every
//   byte of the state that some alternative tests and every value of that
//   byte, the set of alternatives that byte value allows, as a bit set; the
//   alternatives that apply are the intersection over the tested bytes, a
//   few loads and ands whatever the state.
// - An index, for the rest. The aspects that most alternatives mention (up
//   to six: the story's hot aspects) are looked at as one pattern: an
//   alternative that requires no value other than a default of any other
//   aspect is filed under the values it requires of the hot aspects, and a
//   state finds those that fit its hot values with one probe per set of hot
//   aspects that some alternative requires. Every other alternative is filed
//   under the one value other than a default that it requires of the other
//   aspects and that the fewest alternatives require, and is looked at only
//   in states that hold that value. Either way a candidate is one that fits
//   most of what it requires, so the work follows what applies, not the
//   length of the story's lists.
class SuccessorIndex {
 public:
  // Automatic picks tables when a lookup takes few loads; the others are
  // for tests.
  enum class Form : std::uint8_t { Automatic, Tables, Index };

  // Over the live alternatives of `compiled` for which `include` is nonzero
  // (every live one when `include` is empty).
  SuccessorIndex(const CompactStory& story, const StateLayout& layout,
                 const CompiledAlternatives& compiled, const std::vector<std::uint8_t>& include,
                 Form form = Form::Automatic);

  // Room for one thread's lookups.
  struct Scratch {
    std::vector<std::uint64_t> bits;
  };

  // Appends the alternatives that apply in `state` to `out`, ascending.
  void applicable(const std::uint64_t* state, Scratch& scratch,
                  std::vector<std::uint32_t>& out) const;

  [[nodiscard]] bool tables() const { return tables_; }

 private:
  struct Candidate {
    std::uint32_t alternative = 0;
    std::uint32_t word = 0;  // one test of it, tried first
    std::uint64_t mask = 0;
    std::uint64_t bits = 0;
  };
  struct PatternGroup {
    std::uint32_t hot_mask = 0;   // which hot aspects the group's alternatives require
    std::uint64_t byte_mask = 0;  // their bytes in a pattern
    // Open addressing over keys (the hot codes, a byte each): the key and
    // the range of its candidates.
    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> begins;
    std::vector<std::uint32_t> ends;
  };
  static constexpr std::uint64_t kNoKey = ~std::uint64_t{0};

  void build_tables(const std::vector<std::uint32_t>& alternatives);
  void build_index(const CompactStory& story, const std::vector<std::uint32_t>& alternatives);
  void take(const Candidate* begin, const Candidate* end, const std::uint64_t* state,
            std::vector<std::uint32_t>& out) const;

  const StateLayout& layout_;
  const CompiledAlternatives& compiled_;
  bool tables_ = false;

  // Tables of bytes.
  std::vector<std::uint32_t> dense_;      // by bit: the alternative
  std::size_t dense_words_ = 0;           // words of one bit set
  std::vector<std::uint32_t> positions_;  // tested bytes, as word * 8 + byte
  std::vector<std::uint64_t> table_;      // by position, byte value, word of the set
  std::vector<std::uint64_t> all_;        // every alternative, when no byte is tested

  // The index.
  std::vector<std::uint32_t> hot_;  // the hot aspects
  std::vector<PatternGroup> groups_;
  std::vector<Candidate> pattern_candidates_;
  std::vector<std::uint32_t> bucket_starts_;  // by condition, + 1
  std::vector<Candidate> buckets_;
  std::vector<std::uint64_t> cold_bits_;  // by word: the bits of fields some bucket keys on
};

}  // namespace plotweave::explore
