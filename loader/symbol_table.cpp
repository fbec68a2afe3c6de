// The symbol table: interning, the name rule's verdicts, aspects and values.
#include "loader/symbol_table.h"

#include <algorithm>
#include <string>
#include <utility>

#include "loader/condition_names.h"
#include "support/stored_id.h"

namespace plotweave::loader {

namespace {

// This text is not in the pool: kImageDefault has no entry in ends, so text() must answer with it
// before its range check.
constexpr std::string_view kImageDefaultText = "\n";

}  // namespace

// Short names go through a zeroed buffer because short_probe() reads 24 bytes whatever the size,
// and the caller's view may end sooner. For "lit", word 0 holds the three letters and the top byte
// of word 2 holds 3.
SymbolTable::Probe SymbolTable::probe(std::string_view name) {
  if (name.size() > kShortName) {
    return {{}, name, true};
  }
  char copy[kPaddedBytes] = {};
  if (!name.empty()) std::memcpy(copy, name.data(), name.size());  // an empty view may be null
  Probe p = short_probe(copy, name.size());
  // short_probe() pointed text at the local buffer, which is gone after the return; add_symbol()
  // still reads the name through it.
  p.text = name;
  return p;
}

// The pool must exist before the map, whose hash and equality keep a plain pointer to it. The
// empty name is added first and so becomes symbol 0.
SymbolTable::SymbolTable()
    : pool_(std::make_unique<Pool>()), map_(0, Hash{pool_.get()}, Eq{pool_.get()}) {
  static_cast<void>(add_symbol(probe(std::string_view())));  // kEmptyName
}

SymbolTable::~SymbolTable() = default;

SymbolTable::SymbolTable(const SymbolTable& other) : SymbolTable() { rebuild_from(other); }

SymbolTable& SymbolTable::operator=(const SymbolTable& other) {
  if (this != &other) {
    SymbolTable copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The pool lives on the heap, so the map's pointers to it stay right when its owner moves. The
// table moved from is left without a pool and must be assigned anew before it is used.
SymbolTable::SymbolTable(SymbolTable&& other) noexcept = default;
SymbolTable& SymbolTable::operator=(SymbolTable&& other) noexcept = default;

void SymbolTable::rebuild_from(const SymbolTable& other) {
  // The pool is copied as it is, so that every key keeps its offsets; the
  // slots are made anew with functions that read this table's pool.
  *pool_ = *other.pool_;
  map_ = decltype(map_)(other.map_.size(), Hash{pool_.get()}, Eq{pool_.get()});
  // Hashing a long key reads its text from the pool, so the pool has to be copied before this
  // loop.
  for (const auto& [key, info] : other.map_) map_.emplace(key, info);
  aspects_ = other.aspects_;
  spills_ = other.spills_;
  blocks_ = other.blocks_;
  large_values_ = other.large_values_;
}

// The text is pooled before the key is inserted, because the hash of a long key reads it there.
// With 10 bytes pooled, a name of 30 bytes ends at 40, and its key gets offset 40 - 30 = 10.
SymbolTable::Info SymbolTable::add_symbol(const Probe& probe) {
  const Info info = new_symbol(probe.text);
  Key key{probe.words};
  if (probe.is_long) {
    key.words = {pool_->ends[info.symbol & ~kBreaksRule] - probe.text.size(), probe.text.size(),
                 kLongKey};
  }
  map_.emplace(key, info);
  return info;
}

SymbolTable::Info SymbolTable::new_symbol(std::string_view text) {
  const std::uint32_t symbol = support::to_stored(pool_->ends.size(), "names");
  // Keeps real symbols below kImageDefault, which also leaves the top bit free for the verdict.
  if (symbol >= kImageDefault) support::fatal("story too large: more than 2147483645 names");
  pool_->text.append(text.data(), text.size());
  pool_->ends.push_back(support::to_stored(pool_->text.size(), "bytes of names"));
  std::uint32_t bits = symbol;
  // A name that breaks the rule is interned all the same, so meeting it again gives the verdict
  // without another scan.
  if (find_invalid_character(text)) bits |= kBreaksRule;
  return Info{bits, kNoPlace};
}

std::optional<char32_t> SymbolTableBuilder::invalid_character(Symbol symbol) const {
  // Asked only on the way to an error, so worked out again rather than kept.
  return find_invalid_character(table_.text(symbol));
}

SymbolTable SymbolTableBuilder::finish() && {
  table_.shrink_to_fit();
  SymbolTable finished = std::move(table_);
  // The move took the pool away, so the builder gets a fresh table. The remembered aspect and
  // block are reset too, since they refer to blocks that have left with the old one.
  table_ = SymbolTable();
  last_aspect_ = kNoAspect;
  last_block_ = 0;
  return finished;
}

void SymbolTable::shrink_to_fit() {
  pool_->text.shrink_to_fit();
  pool_->ends.shrink_to_fit();
  aspects_.shrink_to_fit();
  for (support::PodVector<Symbol>& list : spills_) list.shrink_to_fit();
}

std::string_view SymbolTable::text(Symbol symbol) const {
  if (symbol == kImageDefault) return kImageDefaultText;
  const Pool& pool = *pool_;
  if (symbol >= pool.ends.size()) support::fatal("a symbol that the name table does not hold");
  // A symbol begins where the one before it ends; symbol 0 has none before it. With ends 0, 4, 9,
  // symbol 2 is bytes 4 to 8.
  const std::size_t begin = symbol == 0 ? 0 : pool.ends[symbol - 1];
  return pool.of(begin, pool.ends[symbol] - begin);
}

std::uint64_t SymbolTableBuilder::add_aspect(Symbol name, Symbol default_value) {
  using T = SymbolTable;
  T& t = table_;
  const std::uint64_t id = t.aspects_.size();
  const std::uint32_t stored = support::to_stored(id, "aspects");
  // Ids must leave the kInBlock bit clear, because a slot's place holds either an id or a marked
  // block place.
  if (stored >= T::kInBlock) support::fatal("story too large: more than 2147483647 aspects");
  T::AspectRecord record{name, 1, {}};
  // Lookups compare both inline values without asking the count, so the unused one must match no
  // symbol.
  record.values.fill(kNoSymbol);
  record.values[0] = default_value;
  t.aspects_.push_back(record);
  const auto slot = t.map_.find(T::probe(t.text(name)));
  support::require(slot != t.map_.end() && (slot->second.symbol & T::kBreaksRule) == 0,
                   "SymbolTable: an aspect's name that is not interned or breaks the rule");
  // A later aspect of the same name gets its own id and record, but the slot stays with the first.
  if (slot->second.place == T::kNoPlace) slot->second.place = stored;
  return id;
}

// Storage depends on the new id: 0 and 1 go in the record, 2 to 14 in the list and the block, and
// from 15 on in the list and large_values_. The list holds every value in id order for
// value_symbol(), while the other places serve lookup by symbol.
std::uint64_t SymbolTableBuilder::add_value(std::uint64_t aspect, Symbol value) {
  using T = SymbolTable;
  T& t = table_;
  if (aspect >= t.aspects_.size()) t.unknown_aspect(aspect);
  T::AspectRecord& record = t.aspects_[aspect];
  const std::uint32_t id = record.value_count;
  if (id == 0xFFFFFFFFU)
    support::fatal("story too large: more than 4294967294 values of one aspect");
  if (id < T::kInlineValues) {
    record.values[id] = value;
  } else {
    if (id == T::kInlineValues) {
      // The aspect outgrows its record: its values move to a list and a
      // block of their own, and its name's slot leads to the block.
      support::PodVector<Symbol> list;
      list.append(record.values.data(), T::kInlineValues);
      // The list and the block are both appended here and nowhere else, so one place serves for
      // both.
      const std::uint32_t place = support::to_stored(t.blocks_.size(), "aspects");
      T::Block& block = t.blocks_.emplace_back();
      block.aspect = static_cast<std::uint32_t>(aspect);
      block.values.fill(kNoSymbol);
      std::copy(record.values.begin(), record.values.end(), block.values.begin());
      // Overwrites value 0, so both copies above must come first.
      record.values[0] = place;
      t.spills_.push_back(std::move(list));
      const auto slot = t.map_.find(T::probe(t.text(record.name)));
      // If the slot belongs to an earlier aspect of the same name, it must keep leading there.
      if (slot != t.map_.end() && slot->second.place == aspect)
        slot->second.place = T::kInBlock | place;
    }
    t.spills_[record.values[0]].push_back(value);
    if (id < T::kBlockValues) {
      t.blocks_[record.values[0]].values[id] = value;
    } else {
      t.large_values_.try_emplace(T::value_key(aspect, value), id);
    }
  }
  record.value_count = id + 1;
  return id;
}

SymbolTable::Symbol SymbolTable::value_symbol(std::uint64_t aspect, std::uint64_t value) const {
  const AspectRecord& record = record_of(aspect);
  if (value >= record.value_count) {
    support::fatal("value " + std::to_string(value) + " is not among the " +
                   std::to_string(record.value_count) + " values of aspect " +
                   std::to_string(aspect));
  }
  // The count tells what values[0] is: a symbol up to two values, the place of the list beyond
  // that.
  if (record.value_count <= kInlineValues) return record.values[value];
  return spills_[record.values[0]][value];
}

std::optional<std::uint64_t> SymbolTable::find_aspect(std::string_view name) const {
  const Probe p = probe(name);
  const auto slot = map_.find(p);
  // No verdict check is needed: add_aspect() refuses names that break the rule, so their slots
  // keep kNoPlace.
  if (slot == map_.end() || slot->second.place == kNoPlace) return std::nullopt;
  return aspect_of(slot->second.place);
}

std::optional<std::uint64_t> SymbolTable::find_value(std::uint64_t aspect,
                                                     std::string_view name) const {
  if (aspect >= aspects_.size()) unknown_aspect(aspect);
  const Probe p = probe(name);
  const auto slot = map_.find(p);
  if (slot == map_.end() || (slot->second.symbol & kBreaksRule) != 0) return std::nullopt;
  return find_value_symbol(aspect, slot->second.symbol);
}

// Reached only when the block is full and holds no match, so an aspect of up to 14 values never
// costs this second hash lookup.
std::optional<std::uint64_t> SymbolTable::find_large_value(std::uint64_t aspect,
                                                           Symbol value) const {
  const auto large = large_values_.find(value_key(aspect, value));
  if (large == large_values_.end()) return std::nullopt;
  return large->second;
}

void SymbolTable::unknown_aspect(std::uint64_t aspect) const {
  support::fatal("aspect " + std::to_string(aspect) + " is not in the aspect table of " +
                 std::to_string(aspects_.size()) + " aspects");
}

}  // namespace plotweave::loader
