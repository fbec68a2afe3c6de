// The aspect and value names of a story or of a file image: every name once,
// with its name-rule verdict, the aspects by name and each aspect's values.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <array>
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

namespace plotweave::loader {

// Every name is interned once into one pooled text as a symbol, and whether it
// obeys the name rule is decided when it is interned; a name that breaks the
// rule is never an aspect or a value. An aspect is found by its name's slot,
// which holds the first aspect of that name; a value by its symbol among the
// aspect's values, kept in the aspect's record for small aspects and, for
// large ones, in one table by (aspect, symbol). Ids never move and the first
// of a name wins, so every answer is the one a scan in id order would give.
//
// Names of at most kShortName bytes are kept in their slot as three words and
// compared as words, without a visit to the pooled text; longer ones by their
// place in it. The const members only read, so a const table may be read from
// many threads at once.
class SymbolTable {
 public:
  using Symbol = std::uint32_t;
  static constexpr std::size_t kShortName = 24;
  // The empty name: symbol 0 of every table.
  static constexpr Symbol kEmptyName = 0;
  // The default value of an aspect that a condition mentions first in a file
  // image, which its merge replaces by the story's own (see file_image.h).
  // Not the symbol of a name: no lookup finds it, and its text is "\n",
  // which no line can hold.
  static constexpr Symbol kImageDefault = 0x7FFFFFFEU;
  static constexpr Symbol kNoSymbol = 0xFFFFFFFFU;
  static constexpr std::uint64_t kNoAspect = 0xFFFFFFFFU;

  // A name as interned: its symbol (kNoSymbol for a name that holds a zero
  // byte, which is never interned and breaks the rule), its verdict, and the
  // first aspect of that name (kNoAspect: none).
  struct Name {
    Symbol symbol = kNoSymbol;
    bool obeys_rule = false;
    std::uint64_t aspect = kNoAspect;
  };

  SymbolTable();
  ~SymbolTable();
  SymbolTable(const SymbolTable& other);
  SymbolTable& operator=(const SymbolTable& other);
  SymbolTable(SymbolTable&& other) noexcept;
  SymbolTable& operator=(SymbolTable&& other) noexcept;

  // While loading. The symbol of `name`, interned now if it is new.
  [[nodiscard]] Name intern(std::string_view name) { return intern(probe(name)); }
  // The same, for a name from which kShortName bytes can be read.
  [[nodiscard]] Name intern_padded(std::string_view name) {
    return intern(name.size() <= kShortName ? short_probe(name.data(), name.size()) : probe(name));
  }
  // The first character of the name of `symbol` that breaks the name rule, or
  // nothing; kNoSymbol stands for a name that holds a zero byte.
  [[nodiscard]] std::optional<char32_t> invalid_character(Symbol symbol) const;

  // Appends an aspect named `name` (whose name obeys the rule) with the one
  // value `default_value` (a name that obeys it, or kImageDefault); returns its id.
  std::uint64_t add_aspect(Symbol name, Symbol default_value);
  // The value of `aspect` with symbol `value`, or nothing.
  [[nodiscard]] std::optional<std::uint64_t> find_value(std::uint64_t aspect, Symbol value) const {
    const AspectRecord& record = record_of(aspect);
    if (record.value_count <= kInlineValues) {
      for (std::size_t v = 0; v < kInlineValues; ++v) {
        if (record.values[v] == value) return v;
      }
      return std::nullopt;
    }
    const auto found = large_values_.find(value_key(aspect, value));
    if (found == large_values_.end()) return std::nullopt;
    return found->second;
  }
  // Appends the value `value` (a name that obeys the rule) to `aspect`, which
  // does not have it; returns its id.
  std::uint64_t add_value(std::uint64_t aspect, Symbol value);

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
  // A name's key in its slot: a short name's bytes, zero-padded; for a longer
  // one {0, its offset in the pool, its length}, which no short name can be
  // (only the empty name starts with a zero word, and its length word is 0).
  struct Key {
    std::array<std::uint64_t, 3> words;
  };
  struct Info {
    std::uint32_t symbol;  // the top bit set: the name breaks the rule
    std::uint32_t aspect;  // the first aspect of the name, or kNoAspect
  };
  static constexpr std::uint32_t kBreaksRule = 0x80000000U;
  // A name looked up: for a short one its words, for a longer one its text.
  struct Probe {
    std::array<std::uint64_t, 3> words;
    std::string_view text;
    bool is_long;
    bool has_zero;
  };
  struct Pool {
    support::PodVector<char> text;
    support::PodVector<std::uint32_t> ends;  // symbol s is text[ends[s-1], ends[s])
    [[nodiscard]] std::string_view of(std::size_t offset, std::size_t length) const {
      return {text.data() + offset, length};
    }
  };
  struct Hash {
    using is_transparent = void;
    const Pool* pool;
    std::size_t operator()(const Key& key) const;
    std::size_t operator()(const Probe& probe) const;
  };
  struct Eq {
    using is_transparent = void;
    const Pool* pool;
    bool operator()(const Key& a, const Key& b) const { return a.words == b.words; }
    bool operator()(const Key& key, const Probe& probe) const {
      if (!probe.is_long) return key.words == probe.words;
      return key.words[0] == 0 && key.words[2] == probe.text.size() &&
             std::memcmp(pool->text.data() + key.words[1], probe.text.data(), probe.text.size()) ==
                 0;
    }
    bool operator()(const Probe& probe, const Key& key) const { return (*this)(key, probe); }
  };

  // The values of an aspect: up to kInlineValues in its record (the unused
  // ones kNoSymbol), otherwise values[0] is the place of its list in spills_.
  static constexpr std::size_t kInlineValues = 6;
  struct AspectRecord {
    Symbol name;
    std::uint32_t value_count;
    std::array<Symbol, kInlineValues> values;
  };
  static_assert(sizeof(AspectRecord) == 32);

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
  // A short name whose kShortName bytes from `data` can be read.
  static Probe short_probe(const char* data, std::size_t size) {
    Probe p{{}, {data, size}, false, false};
    constexpr std::uint64_t kLow = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    std::uint64_t zero = 0;
    for (std::size_t w = 0; w < 3; ++w) {
      std::uint64_t word = 0;
      std::memcpy(&word, data + 8 * w, 8);
      const std::uint64_t keep = kKeep[size][w];
      p.words[w] = word & keep;
      // A zero byte among the name's own: the bytes beyond it read as 0xFF.
      const std::uint64_t bytes = word | ~keep;
      zero |= (bytes - kLow) & ~bytes & kHigh;
    }
    p.has_zero = zero != 0;
    return p;
  }
  static Probe probe(std::string_view name);
  Name intern(const Probe& probe) {
    if (probe.has_zero) return {};
    const auto it = map_.lazy_emplace(probe, [&](const auto& construct) { add_symbol(probe, construct); });
    const Info info = it->second;
    return {info.symbol & ~kBreaksRule, (info.symbol & kBreaksRule) == 0,
            info.aspect == kNoAspect ? kNoAspect : std::uint64_t{info.aspect}};
  }
  template <class Construct>
  void add_symbol(const Probe& probe, const Construct& construct) {
    const Info info = new_symbol(probe.text);
    Key key{probe.words};
    if (probe.is_long) key.words = {0, pool_->ends[info.symbol & ~kBreaksRule] - probe.text.size(), probe.text.size()};
    construct(key, info);
  }
  Info new_symbol(std::string_view text);
  [[nodiscard]] const AspectRecord& record_of(std::uint64_t aspect) const {
    if (aspect >= aspects_.size()) unknown_aspect(aspect);
    return aspects_[aspect];
  }
  [[noreturn]] void unknown_aspect(std::uint64_t aspect) const;
  static std::uint64_t value_key(std::uint64_t aspect, Symbol value) {
    return (aspect << 32U) | value;
  }
  void rebuild_from(const SymbolTable& other);

  std::unique_ptr<Pool> pool_;
  absl::flat_hash_map<Key, Info, Hash, Eq> map_;
  // The first character that breaks the rule, of the symbols that do.
  absl::flat_hash_map<Symbol, char32_t> invalid_;
  support::PodVector<AspectRecord> aspects_;
  std::vector<support::PodVector<Symbol>> spills_;
  // Value ids of the aspects with more than kInlineValues values.
  absl::flat_hash_map<std::uint64_t, std::uint32_t> large_values_;
};

}  // namespace plotweave::loader
