// The index of aspect and value names beside the story's aspect table.
#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "loader/condition_names.h"
#include "loader/fold_multiply.h"
#include "loader/story.h"
#include "support/fatal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plotweave::loader {

namespace {

using Symbol = NameIndex::Symbol;
constexpr Symbol kNoSymbol = NameIndex::kNoSymbol;

std::uint64_t load(const char* p, std::size_t bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, bytes);
  return word;
}

// A hash for short names: a few overlapping word loads and two or three
// multiplications, where the general byte hash loops and branches more.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    constexpr std::uint64_t k0 = 0xA0761D6478BD642FULL;
    constexpr std::uint64_t k1 = 0xE7037ED1A0B428DBULL;
    constexpr std::uint64_t k2 = 0x8EBC6AF09C88C6E3ULL;
    const char* p = name.data();
    std::size_t n = name.size();
    std::uint64_t seed = k0 ^ n;
    while (n > 16) {
      seed = fold_multiply(load(p, 8) ^ k1, load(p + 8, 8) ^ seed);
      p += 16;
      n -= 16;
    }
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (n >= 8) {
      a = load(p, 8);
      b = load(p + n - 8, 8);
    } else if (n >= 4) {
      a = load(p, 4);
      b = load(p + n - 4, 4);
    } else if (n > 0) {
      a = (std::uint64_t{static_cast<unsigned char>(p[0])} << 16U) |
          (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8U) |
          std::uint64_t{static_cast<unsigned char>(p[n - 1])};
    }
    return fold_multiply(fold_multiply(a ^ k1, b ^ seed) ^ k2, name.size() ^ k1);
  }
};
struct NameEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

// Append-only storage for the interned texts: a text once stored never moves,
// so the keys of the symbol table can be views into it.
class TextArena {
 public:
  std::string_view store(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > kChunk / 4) {
      // A long text gets a block of its own and leaves the current one as it is.
      chunks_.push_back(std::make_unique<char[]>(text.size()));
      std::copy(text.begin(), text.end(), chunks_.back().get());
      return {chunks_.back().get(), text.size()};
    }
    if (text.size() > left_) {
      chunks_.push_back(std::make_unique<char[]>(kChunk));
      next_ = chunks_.back().get();
      left_ = kChunk;
    }
    char* const start = next_;
    std::copy(text.begin(), text.end(), start);
    next_ += text.size();
    left_ -= text.size();
    return {start, text.size()};
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

// What the index knows of one interned name: its symbol and the first aspect
// of that name, plus one (0: no aspect bears it).
struct SymbolRecord {
  Symbol symbol;
  std::uint32_t aspect_plus_one;
};

// The values of one aspect: how many of its entry's values are indexed, and
// the symbols of the first few by value id (kNoSymbol for a value that breaks
// the rule), scanned rather than hashed: most aspects have a few values, and
// a scan of small numbers in two cache lines beats a probe of a large table.
// An aspect of at most kInlineValues values has them in its record; one with
// more has the symbols of values 0 to kScannedValues - 1 in a block of its
// own, compared four at a time without a branch per value; the values from
// kScannedValues on are in the shared value table.
constexpr std::size_t kInlineValues = 3;
constexpr std::size_t kScannedValues = 32;
struct AspectRecord {
  std::uint32_t indexed_values = 0;
  // The symbols of values 0 to kInlineValues - 1 while there are at most
  // kInlineValues; then first[0] is the position of the block in Tables::spills.
  std::array<Symbol, kInlineValues> first{kNoSymbol, kNoSymbol, kNoSymbol};

  [[nodiscard]] bool has_block() const { return indexed_values > kInlineValues; }
};

struct alignas(64) ScanBlock {
  std::array<Symbol, kScannedValues> symbols;
};

// The position of `symbol` in `block`, or kScannedValues.
std::size_t scan(const ScanBlock& block, Symbol symbol) {
#if defined(__SSE2__)
  const __m128i key = _mm_set1_epi32(static_cast<int>(symbol));
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < kScannedValues; i += 4) {
    const __m128i four = _mm_load_si128(reinterpret_cast<const __m128i*>(&block.symbols[i]));
    const auto found = static_cast<std::uint32_t>(
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, key))));
    mask |= found << i;
  }
  return mask == 0 ? kScannedValues : static_cast<std::size_t>(std::countr_zero(mask));
#else
  for (std::size_t i = 0; i < kScannedValues; ++i) {
    if (block.symbols[i] == symbol) return i;
  }
  return kScannedValues;
#endif
}

std::uint64_t value_key(std::uint64_t aspect, Symbol symbol) { return (aspect << 32U) | symbol; }

std::uint32_t narrow_id(std::uint64_t id, const char* what) {
  if (id >= 0xFFFFFFFFULL) support::fatal(std::string("story too large: more than 4294967294 ") + what);
  return static_cast<std::uint32_t>(id);
}

}  // namespace

// Only names that obey the name rule are interned: whoever looks a name up
// checks it against the rule only when it has no symbol. Every table keeps
// the first id of a name, as a scan in id order would find it.
struct NameIndex::Tables {
  TextArena text;
  absl::flat_hash_map<std::string_view, SymbolRecord, NameHash, NameEq> symbols;
  std::uint32_t symbol_count = 0;
  std::size_t indexed_aspects = 0;
  std::vector<AspectRecord> aspects;  // by aspect id
  // The symbols of values kInlineValues to kScannedValues - 1 of an aspect.
  std::vector<ScanBlock> spills;
  // Value ids from kScannedValues on, by (aspect id, symbol).
  absl::flat_hash_map<std::uint64_t, std::uint64_t> values;

  Tables() = default;
  Tables(const Tables& other)
      : symbol_count(other.symbol_count),
        indexed_aspects(other.indexed_aspects),
        aspects(other.aspects),
        spills(other.spills),
        values(other.values) {
    symbols.reserve(other.symbols.size());
    for (const auto& [name, record] : other.symbols) symbols.emplace(text.store(name), record);
  }
  Tables& operator=(const Tables&) = delete;

  SymbolRecord& intern(std::string_view name) {
    const auto it = symbols.lazy_emplace(name, [&](const auto& construct) {
      construct(text.store(name), SymbolRecord{narrow_id(symbol_count, "names"), 0});
      ++symbol_count;
    });
    return it->second;
  }

  void index_aspect(std::uint64_t id, SymbolRecord& record) {
    if (record.aspect_plus_one == 0) record.aspect_plus_one = narrow_id(id, "aspects") + 1;
  }

  void catch_up_aspects(const IndexTable<AspectEntry>& table) {
    for (; indexed_aspects < table.size(); ++indexed_aspects) {
      const std::string& name = table[indexed_aspects].name;
      if (!find_invalid_character(name)) index_aspect(indexed_aspects, intern(name));
    }
  }

  AspectRecord& record_of(std::uint64_t aspect) {
    if (aspects.size() <= aspect) aspects.resize(narrow_id(aspect, "aspects") + 1);
    return aspects[aspect];
  }

  void index_value(std::uint64_t aspect, AspectRecord& record, Symbol symbol) {
    const std::uint32_t id = record.indexed_values++;
    if (id < kInlineValues) {
      record.first[id] = symbol;
    } else if (id < kScannedValues) {
      if (id == kInlineValues) {
        ScanBlock& block = spills.emplace_back();
        block.symbols.fill(kNoSymbol);
        std::copy(record.first.begin(), record.first.end(), block.symbols.begin());
        record.first[0] = narrow_id(spills.size() - 1, "aspects");
      }
      spills[record.first[0]].symbols[id] = symbol;
    } else if (symbol != kNoSymbol) {
      values.try_emplace(value_key(aspect, symbol), id);
    }
  }

  // The id of the value of `aspect` with `symbol`, among those indexed.
  [[nodiscard]] std::optional<std::uint64_t> find_value(std::uint64_t aspect, Symbol symbol) const {
    const AspectRecord& record = aspects[aspect];
    if (!record.has_block()) {
      const std::size_t inline_count = std::min<std::size_t>(record.indexed_values, kInlineValues);
      for (std::size_t i = 0; i < inline_count; ++i) {
        if (record.first[i] == symbol) return i;
      }
    } else if (const std::size_t i = scan(spills[record.first[0]], symbol); i < kScannedValues) {
      return i;
    }
    if (record.indexed_values > kScannedValues) {
      const auto value = values.find(value_key(aspect, symbol));
      if (value != values.end()) return value->second;
    }
    return std::nullopt;
  }

  AspectRecord& catch_up_values(std::uint64_t aspect, const AspectEntry& entry,
                                std::size_t count) {
    AspectRecord& record = record_of(aspect);
    while (record.indexed_values < count) {
      const std::string& name = entry.values[record.indexed_values];
      const Symbol symbol = find_invalid_character(name) ? kNoSymbol : intern(name).symbol;
      if (record.indexed_values == 0xFFFFFFFFU) {
        support::fatal("story too large: more than 4294967294 values of one aspect");
      }
      index_value(aspect, record, symbol);
    }
    return record;
  }
};

NameIndex::NameIndex() : tables_(std::make_unique<Tables>()) {}
NameIndex::~NameIndex() = default;
NameIndex::NameIndex(const NameIndex& other)
    : tables_(std::make_unique<Tables>(other.tables_ ? *other.tables_ : Tables{})) {}
NameIndex& NameIndex::operator=(const NameIndex& other) {
  if (this != &other) tables_ = std::make_unique<Tables>(other.tables_ ? *other.tables_ : Tables{});
  return *this;
}
NameIndex::NameIndex(NameIndex&& other) noexcept : tables_(std::move(other.tables_)) {}
NameIndex& NameIndex::operator=(NameIndex&& other) noexcept {
  tables_ = std::move(other.tables_);
  return *this;
}

NameIndex::Lookup NameIndex::lookup_aspect(const IndexTable<AspectEntry>& aspects,
                                           std::string_view name) {
  if (!tables_) tables_ = std::make_unique<Tables>();  // after a move
  Tables& t = *tables_;
  t.catch_up_aspects(aspects);
  const auto it = t.symbols.find(name);
  if (it == t.symbols.end()) return {};
  const SymbolRecord& record = it->second;
  if (record.aspect_plus_one == 0) return {std::nullopt, record.symbol};
  const std::uint64_t aspect = record.aspect_plus_one - 1U;
  // A value of this aspect is looked up next, most often in its block: start
  // loading the block's two lines now, while the value's name is hashed and
  // found. Only a hint; nothing depends on it.
  if (aspect < t.aspects.size() && t.aspects[aspect].has_block()) {
    const ScanBlock* block = &t.spills[t.aspects[aspect].first[0]];
    __builtin_prefetch(block);
    __builtin_prefetch(reinterpret_cast<const char*>(block) + 64);
  }
  return {aspect, record.symbol};
}

void NameIndex::add_aspect(const IndexTable<AspectEntry>& aspects, std::uint64_t id,
                           std::string_view name, Symbol symbol) {
  if (!tables_) tables_ = std::make_unique<Tables>();
  Tables& t = *tables_;
  if (t.indexed_aspects == id && id + 1 == aspects.size()) {
    // The caller found no symbol, or this one, for the name just now.
    t.index_aspect(id, symbol == kNoSymbol ? t.intern(name) : t.symbols.find(name)->second);
    ++t.indexed_aspects;
  }
  t.catch_up_aspects(aspects);
}

NameIndex::Lookup NameIndex::lookup_value(std::uint64_t aspect, const AspectEntry& entry,
                                          std::string_view name) {
  if (!tables_) tables_ = std::make_unique<Tables>();
  Tables& t = *tables_;
  // A hit among the values indexed so far is the first of its name, since
  // values not yet indexed have larger ids: only a miss needs the entry itself
  // (whose values may have been added to directly), so a hit never touches it.
  const auto it = t.symbols.find(name);
  Symbol symbol = it == t.symbols.end() ? kNoSymbol : it->second.symbol;
  const bool known_aspect = aspect < t.aspects.size();
  if (symbol != kNoSymbol && known_aspect) {
    if (const auto id = t.find_value(aspect, symbol)) return {id, symbol};
  }
  const std::size_t indexed = known_aspect ? t.aspects[aspect].indexed_values : 0;
  if (!known_aspect || indexed < entry.values.size()) {
    // Only values indexed just now can hold the name; a name unknown before
    // may have been interned with them.
    if (t.catch_up_values(aspect, entry, entry.values.size()).indexed_values != indexed) {
      if (symbol == kNoSymbol) {
        const auto again = t.symbols.find(name);
        if (again != t.symbols.end()) symbol = again->second.symbol;
      }
      if (symbol != kNoSymbol) {
        if (const auto id = t.find_value(aspect, symbol)) return {id, symbol};
      }
    }
  }
  return {std::nullopt, symbol};
}

void NameIndex::add_value(std::uint64_t aspect, const AspectEntry& entry, std::uint64_t id,
                          std::string_view name, Symbol symbol) {
  if (!tables_) tables_ = std::make_unique<Tables>();
  Tables& t = *tables_;
  AspectRecord& record = t.catch_up_values(aspect, entry, id);
  if (record.indexed_values == id && id + 1 == entry.values.size()) {
    t.index_value(aspect, record, symbol == kNoSymbol ? t.intern(name).symbol : symbol);
  }
  t.catch_up_values(aspect, entry, entry.values.size());
}

void NameIndex::complete(const IndexTable<AspectEntry>& aspects) {
  if (!tables_) tables_ = std::make_unique<Tables>();
  Tables& t = *tables_;
  t.catch_up_aspects(aspects);
  for (std::uint64_t aspect = 0; aspect < aspects.size(); ++aspect) {
    t.catch_up_values(aspect, aspects[aspect], aspects[aspect].values.size());
  }
}

std::optional<std::uint64_t> NameIndex::find_aspect(std::string_view name) const {
  if (!tables_) return std::nullopt;
  const auto it = tables_->symbols.find(name);
  if (it == tables_->symbols.end() || it->second.aspect_plus_one == 0) return std::nullopt;
  return it->second.aspect_plus_one - 1U;
}

std::optional<std::uint64_t> NameIndex::find_value(std::uint64_t aspect,
                                                   std::string_view name) const {
  if (!tables_ || aspect >= tables_->aspects.size()) return std::nullopt;
  const auto it = tables_->symbols.find(name);
  if (it == tables_->symbols.end()) return std::nullopt;
  return tables_->find_value(aspect, it->second.symbol);
}

}  // namespace plotweave::loader
