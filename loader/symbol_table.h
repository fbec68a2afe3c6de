// The aspect and value names of a story or of a file image: every name once,
// with its name-rule verdict, the aspects by name and each aspect's values.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "model/story_model.h"
#include "support/fatal.h"
#include "support/pod_vector.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plotweave::loader {

// Every name is interned once into one pooled text as a symbol, and whether it
// obeys the name rule is decided when it is interned; a name that breaks the
// rule is never an aspect or a value. An aspect is found by its name's slot,
// which holds where the first aspect of that name keeps its values; a value
// by its symbol among them: in the aspect's record for an aspect of one or
// two values, in a block of one cache line for up to fifteen, and beyond
// those in one table by (aspect, symbol). Ids never move and the first of a
// name wins, so every answer is the one a scan in id order would give.
//
// Names of at most kShortName bytes are kept in their slot as three words,
// with their length, and compared as words, without a visit to the pooled
// text; longer ones by their place in it.
//
// Two classes share the one layout: SymbolTableBuilder interns names and adds
// aspects and values while a story loads, and its finish() hands over the
// SymbolTable, which only answers: nothing in it changes, so a const table
// may be read from many threads at once.
class SymbolTableBuilder;

class SymbolTable {
 public:
  using Symbol = std::uint32_t;
  static constexpr std::size_t kShortName = 23;
  // What a padded name must have readable from its start.
  static constexpr std::size_t kPaddedBytes = 24;
  // The empty name: symbol 0 of every table.
  static constexpr Symbol kEmptyName = 0;
  // The default value of an aspect that a condition mentions first in a file
  // image, which its merge replaces by the story's own (see file_image.h).
  // Not the symbol of a name: no lookup finds it, and its text is "\n",
  // which no line can hold.
  static constexpr Symbol kImageDefault = 0x7FFFFFFEU;
  static constexpr Symbol kNoSymbol = 0xFFFFFFFFU;
  static constexpr std::uint64_t kNoAspect = 0xFFFFFFFFU;

  // The table of no names but the empty one.
  SymbolTable();
  ~SymbolTable();
  SymbolTable(const SymbolTable& other);
  SymbolTable& operator=(const SymbolTable& other);
  SymbolTable(SymbolTable&& other) noexcept;
  SymbolTable& operator=(SymbolTable&& other) noexcept;

  // Lookups by text: the first aspect named exactly `name`, the value of
  // `aspect` named exactly `name`, or nothing (always nothing for a name that
  // breaks the rule).
  [[nodiscard]] std::optional<std::uint64_t> find_aspect(std::string_view name) const;
  [[nodiscard]] std::optional<std::uint64_t> find_value(std::uint64_t aspect,
                                                        std::string_view name) const;

  // Names by id. An aspect or value id that the table does not hold stops the program.
  [[nodiscard]] std::size_t aspect_count() const { return aspects_.size(); }
  [[nodiscard]] std::string_view aspect_name(std::uint64_t aspect) const {
    return text(record_of(aspect).name);
  }
  [[nodiscard]] std::size_t value_count(std::uint64_t aspect) const {
    return record_of(aspect).value_count;
  }
  [[nodiscard]] Symbol value_symbol(std::uint64_t aspect, std::uint64_t value) const;
  [[nodiscard]] std::string_view value_name(std::uint64_t aspect, std::uint64_t value) const {
    return text(value_symbol(aspect, value));
  }

  // The text of `symbol`.
  [[nodiscard]] std::string_view text(Symbol symbol) const;
  [[nodiscard]] std::size_t symbol_count() const { return pool_->ends.size(); }

 private:
  friend class SymbolTableBuilder;

  // A name's key in its slot: a short name's bytes, zero-padded, with its
  // length in the last byte; for a longer one {its offset in the pool, its
  // length, kLongKey}, which no short name can be, since its last byte
  // would be its length.
  struct Key {
    std::array<std::uint64_t, 3> words;
  };
  // What the slot of a name holds: its symbol, and where the values of the
  // first aspect of that name are: nowhere (kNoPlace: no aspect has the
  // name), in the record of the aspect (`place` is its id), or in a block
  // (kInBlock | the block's place), so that an aspect's name leads straight
  // to the one cache line that holds its values.
  struct Info {
    std::uint32_t symbol;  // the top bit set: the name breaks the rule
    std::uint32_t place;
  };
  static constexpr std::uint32_t kBreaksRule = 0x80000000U;
  static constexpr std::uint32_t kNoPlace = 0xFFFFFFFFU;
  static constexpr std::uint32_t kInBlock = 0x80000000U;
  static constexpr std::uint64_t kLongKey = std::uint64_t{0xFF} << 56U;
  // A name looked up: for a short one its words, for a longer one its text.
  struct Probe {
    std::array<std::uint64_t, 3> words;
    std::string_view text;
    bool is_long;
  };
  struct Pool {
    support::PodVector<char> text;
    support::PodVector<std::uint32_t> ends;  // symbol s is text[ends[s-1], ends[s])
    [[nodiscard]] std::string_view of(std::size_t offset, std::size_t length) const {
      return {text.data() + offset, length};
    }
  };
  // Three words compared without a branch or a call.
  static bool same_words(const std::array<std::uint64_t, 3>& a,
                         const std::array<std::uint64_t, 3>& b) {
    return ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2])) == 0;
  }
  struct Hash {
    using is_transparent = void;
    const Pool* pool;
    std::size_t operator()(const Key& key) const {
      if (key.words[2] == kLongKey) return absl::HashOf(pool->of(key.words[0], key.words[1]));
      return absl::HashOf(key.words[0], key.words[1], key.words[2]);
    }
    std::size_t operator()(const Probe& probe) const {
      if (probe.is_long) return absl::HashOf(probe.text);
      return absl::HashOf(probe.words[0], probe.words[1], probe.words[2]);
    }
  };
  struct Eq {
    using is_transparent = void;
    const Pool* pool;
    bool operator()(const Key& a, const Key& b) const { return same_words(a.words, b.words); }
    bool operator()(const Key& key, const Probe& probe) const {
      if (!probe.is_long) return same_words(key.words, probe.words);
      return key.words[2] == kLongKey && key.words[1] == probe.text.size() &&
             std::memcmp(pool->text.data() + key.words[0], probe.text.data(), probe.text.size()) ==
                 0;
    }
    bool operator()(const Probe& probe, const Key& key) const { return (*this)(key, probe); }
  };

  // The values of an aspect: up to kInlineValues in its record (the unused
  // ones kNoSymbol); most aspects of a story of many have one or two. With more,
  // values[0] is the place of its list in spills_ and of its block in
  // blocks_, which holds its id and its first kBlockValues values for a scan
  // of one cache line; the values beyond them are found in large_values_.
  static constexpr std::size_t kInlineValues = 2;
  static constexpr std::size_t kBlockValues = 15;
  struct alignas(64) Block {
    std::uint32_t aspect;
    std::array<Symbol, kBlockValues> values;
  };
  static_assert(sizeof(Block) == 64);
  struct AspectRecord {
    Symbol name;
    std::uint32_t value_count;
    std::array<Symbol, kInlineValues> values;
  };
  static_assert(sizeof(AspectRecord) == 16 && kInlineValues == 2);

  // The bytes of `n` from 0 to kShortName that each of a name's words keeps.
  static constexpr auto kKeep = [] {
    std::array<std::array<std::uint64_t, 3>, kShortName + 1> keep{};
    for (std::size_t n = 0; n <= kShortName; ++n) {
      for (std::size_t w = 0; w < 3; ++w) {
        const std::size_t bytes = n <= 8 * w ? 0 : std::min<std::size_t>(8, n - 8 * w);
        keep[n][w] = bytes == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
      }
    }
    return keep;
  }();
  // A short name whose kPaddedBytes bytes from `data` can be read.
  static Probe short_probe(const char* data, std::size_t size) {
    Probe p{{}, {data, size}, false};
    for (std::size_t w = 0; w < 3; ++w) {
      std::uint64_t word = 0;
      std::memcpy(&word, data + 8 * w, 8);
      p.words[w] = word & kKeep[size][w];
    }
    p.words[2] |= std::uint64_t{size} << 56U;
    return p;
  }
  static Probe probe(std::string_view name);
  // A bit for each of the 8 symbols from `symbols` that equals `symbol`.
  static std::uint32_t match_symbols(const Symbol* symbols, Symbol symbol) {
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi32(static_cast<int>(symbol));
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(symbols));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(symbols + 4));
    const auto low_bits =
        static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(low, key))));
    const auto high_bits =
        static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(high, key))));
    return low_bits | (high_bits << 4U);
#else
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      bits |= static_cast<std::uint32_t>(symbols[i] == symbol) << i;
    }
    return bits;
#endif
  }
  // The value of `aspect` with symbol `value`, or nothing.
  [[nodiscard]] std::optional<std::uint64_t> find_value_symbol(std::uint64_t aspect,
                                                               Symbol value) const {
    const AspectRecord& record = record_of(aspect);
    if (record.value_count <= kInlineValues) {
      if (record.values[0] == value) return 0;
      if (record.values[1] == value) return 1;
      return std::nullopt;
    }
    return find_in_block(aspect, record.values[0], value);
  }
  // The same for an aspect of more than kInlineValues values whose block is
  // at `block_place`.
  [[nodiscard]] std::optional<std::uint64_t> find_in_block(std::uint64_t aspect,
                                                           std::uint32_t block_place,
                                                           Symbol value) const {
    const Block& block = blocks_[block_place];
    // Words 1 to 15 hold values 0 to 14; word 0, the aspect's id, is shifted out.
    const std::uint32_t found =
        (match_symbols(reinterpret_cast<const Symbol*>(&block), value) |
         (match_symbols(reinterpret_cast<const Symbol*>(&block) + 8, value) << 8U)) >>
        1U;
    if (found != 0) return static_cast<std::uint64_t>(std::countr_zero(found));
    if (block.values[kBlockValues - 1] == kNoSymbol) return std::nullopt;
    return find_large_value(aspect, value);
  }
  [[nodiscard]] std::optional<std::uint64_t> find_large_value(std::uint64_t aspect,
                                                              Symbol value) const;
  // The aspect that a slot's place stands for, or kNoAspect.
  [[nodiscard]] std::uint64_t aspect_of(std::uint32_t place) const {
    if (place == kNoPlace) return kNoAspect;
    if ((place & kInBlock) == 0) return place;
    return blocks_[place & ~kInBlock].aspect;
  }
  [[nodiscard]] const AspectRecord& record_of(std::uint64_t aspect) const {
    if (aspect >= aspects_.size()) unknown_aspect(aspect);
    return aspects_[aspect];
  }
  [[noreturn]] void unknown_aspect(std::uint64_t aspect) const;
  static std::uint64_t value_key(std::uint64_t aspect, Symbol value) {
    return (aspect << 32U) | value;
  }
  void rebuild_from(const SymbolTable& other);
  // Interns a name that the table does not hold (while it is built).
  [[gnu::noinline]] Info add_symbol(const Probe& probe);
  Info new_symbol(std::string_view text);
  // Gives back the room that the growing tables keep for more.
  void shrink_to_fit();

  std::unique_ptr<Pool> pool_;
  absl::flat_hash_map<Key, Info, Hash, Eq> map_;
  support::PodVector<AspectRecord> aspects_;
  std::vector<support::PodVector<Symbol>> spills_;
  std::vector<Block> blocks_;  // by the same place as spills_
  // Value ids from kBlockValues on of the aspects that have them.
  absl::flat_hash_map<std::uint64_t, std::uint32_t> large_values_;
};

// The symbol table while a story (or a file image) loads: names interned,
// aspects and values added, and every answer of the finished table. It
// remembers the block of the aspect whose name it interned last, which the
// value lookup that follows uses without a visit to the aspect's record.
class SymbolTableBuilder {
 public:
  using Symbol = SymbolTable::Symbol;
  static constexpr std::size_t kShortName = SymbolTable::kShortName;
  static constexpr std::size_t kPaddedBytes = SymbolTable::kPaddedBytes;
  static constexpr Symbol kEmptyName = SymbolTable::kEmptyName;
  static constexpr Symbol kImageDefault = SymbolTable::kImageDefault;
  static constexpr Symbol kNoSymbol = SymbolTable::kNoSymbol;
  static constexpr std::uint64_t kNoAspect = SymbolTable::kNoAspect;

  // A name as interned: its symbol, whether it obeys the name rule, and the
  // first aspect of that name (kNoAspect: none).
  struct Name {
    Symbol symbol = kNoSymbol;
    bool obeys_rule = false;
    std::uint64_t aspect = kNoAspect;
  };

  // The symbol of `name`, interned now if it is new.
  [[nodiscard]] Name intern(std::string_view name) { return intern(SymbolTable::probe(name)); }
  // The same, for a name from which kPaddedBytes bytes can be read.
  [[nodiscard]] Name intern_padded(std::string_view name) {
    return intern(name.size() <= kShortName ? SymbolTable::short_probe(name.data(), name.size())
                                            : SymbolTable::probe(name));
  }
  // The first character of the name of `symbol` that breaks the name rule, or
  // nothing.
  [[nodiscard]] std::optional<char32_t> invalid_character(Symbol symbol) const;

  // Appends an aspect named `name` (whose name obeys the rule) with the one
  // value `default_value` (a name that obeys it, or kImageDefault); returns its id.
  std::uint64_t add_aspect(Symbol name, Symbol default_value);
  // The value of `aspect` with symbol `value`, or nothing. For the aspect
  // whose name was interned last, without a visit to its record.
  [[nodiscard]] std::optional<std::uint64_t> find_value(std::uint64_t aspect, Symbol value) const {
    std::uint32_t block_place;
    if (aspect == last_aspect_ && aspect != kNoAspect) {
      block_place = last_block_;
    } else {
      const SymbolTable::AspectRecord& record = table_.record_of(aspect);
      if (record.value_count <= SymbolTable::kInlineValues) {
        if (record.values[0] == value) return 0;
        if (record.values[1] == value) return 1;
        return std::nullopt;
      }
      block_place = record.values[0];
    }
    return table_.find_in_block(aspect, block_place, value);
  }
  // Appends the value `value` (a name that obeys the rule) to `aspect`, which
  // does not have it; returns its id.
  std::uint64_t add_value(std::uint64_t aspect, Symbol value);

  // The answers of the table as it stands.
  [[nodiscard]] const SymbolTable& table() const { return table_; }
  [[nodiscard]] std::optional<std::uint64_t> find_aspect(std::string_view name) const {
    return table_.find_aspect(name);
  }
  [[nodiscard]] std::optional<std::uint64_t> find_value(std::uint64_t aspect,
                                                        std::string_view name) const {
    return table_.find_value(aspect, name);
  }
  [[nodiscard]] std::size_t aspect_count() const { return table_.aspect_count(); }
  [[nodiscard]] std::string_view aspect_name(std::uint64_t aspect) const {
    return table_.aspect_name(aspect);
  }
  [[nodiscard]] std::size_t value_count(std::uint64_t aspect) const {
    return table_.value_count(aspect);
  }
  [[nodiscard]] Symbol value_symbol(std::uint64_t aspect, std::uint64_t value) const {
    return table_.value_symbol(aspect, value);
  }
  [[nodiscard]] std::string_view value_name(std::uint64_t aspect, std::uint64_t value) const {
    return table_.value_name(aspect, value);
  }
  [[nodiscard]] std::string_view text(Symbol symbol) const { return table_.text(symbol); }

  // The finished table, without the room kept for growth; the builder is
  // left empty.
  [[nodiscard]] SymbolTable finish() &&;

 private:
  using Info = SymbolTable::Info;
  using Probe = SymbolTable::Probe;

  Name intern(const Probe& probe) {
    const auto it = table_.map_.find(probe);
    const Info info = it != table_.map_.end() ? it->second : table_.add_symbol(probe);
    Name name{info.symbol & ~SymbolTable::kBreaksRule,
              (info.symbol & SymbolTable::kBreaksRule) == 0, kNoAspect};
    if (info.place == SymbolTable::kNoPlace) return name;
    if ((info.place & SymbolTable::kInBlock) == 0) {
      name.aspect = info.place;
      return name;
    }
    // Its values are looked up next: remember where they are.
    last_block_ = info.place & ~SymbolTable::kInBlock;
    last_aspect_ = table_.blocks_[last_block_].aspect;
    name.aspect = last_aspect_;
    return name;
  }
  SymbolTable table_;
  // The aspect with a block whose name was interned last, and its block.
  std::uint64_t last_aspect_ = kNoAspect;
  std::uint32_t last_block_ = 0;
};

}  // namespace plotweave::loader
