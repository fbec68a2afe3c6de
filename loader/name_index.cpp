// The index of aspect and value names beside the story's aspect table.
#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include <string>
#include <utility>

#include "loader/condition_names.h"
#include "loader/story.h"

namespace plotweave::loader {

namespace {

constexpr std::size_t kScannedValues = 8;

// Transparent, so that std::string keys are found by std::string_view.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    return absl::Hash<std::string_view>{}(name);
  }
};
struct NameEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

struct ValueKey {
  std::uint64_t aspect;
  std::string name;
};
struct ValueKeyView {
  std::uint64_t aspect;
  std::string_view name;
};
struct ValueKeyHash {
  using is_transparent = void;
  std::size_t operator()(const ValueKeyView& key) const {
    return absl::Hash<std::pair<std::uint64_t, std::string_view>>{}({key.aspect, key.name});
  }
  std::size_t operator()(const ValueKey& key) const {
    return (*this)(ValueKeyView{key.aspect, key.name});
  }
};
struct ValueKeyEq {
  using is_transparent = void;
  static ValueKeyView view(const ValueKey& key) { return {key.aspect, key.name}; }
  static ValueKeyView view(const ValueKeyView& key) { return key; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    const ValueKeyView x = view(a);
    const ValueKeyView y = view(b);
    return x.aspect == y.aspect && x.name == y.name;
  }
};

}  // namespace

// Only aspect names that obey the name rule are indexed: whoever looks a name
// up checks it against the rule only when it is not found, and a name found is
// then known to pass. try_emplace keeps the first id of a name, as a scan in
// id order would find it.
struct NameIndex::Tables {
  absl::flat_hash_map<std::string, std::uint64_t, NameHash, NameEq> aspects;
  std::size_t indexed_aspects = 0;
  absl::flat_hash_map<ValueKey, std::uint64_t, ValueKeyHash, ValueKeyEq> values;
  std::vector<std::size_t> indexed_values;  // by aspect id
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

std::optional<std::uint64_t> NameIndex::find_aspect(const IndexTable<AspectEntry>& aspects,
                                                    std::string_view name) {
  if (!tables_) tables_ = std::make_unique<Tables>();  // after a move
  Tables& t = *tables_;
  for (; t.indexed_aspects < aspects.size(); ++t.indexed_aspects) {
    const std::string& entry_name = aspects[t.indexed_aspects].name;
    if (!find_invalid_character(entry_name)) t.aspects.try_emplace(entry_name, t.indexed_aspects);
  }
  const auto it = t.aspects.find(name);
  if (it == t.aspects.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint64_t> NameIndex::find_value(std::uint64_t aspect, const AspectEntry& entry,
                                                   std::string_view name) {
  const std::vector<std::string>& values = entry.values;
  // Most aspects have a handful of values: scanning them touches less memory
  // than a probe of a large table. A scan finds names that break the rule
  // too, so callers check the rule before they look a value up.
  if (values.size() <= kScannedValues) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i].size() == name.size() && values[i] == name) return i;
    }
    return std::nullopt;
  }
  if (!tables_) tables_ = std::make_unique<Tables>();
  Tables& t = *tables_;
  if (t.indexed_values.size() <= aspect) t.indexed_values.resize(aspect + 1, 0);
  for (std::size_t& indexed = t.indexed_values[aspect]; indexed < values.size(); ++indexed) {
    if (!find_invalid_character(values[indexed])) {
      t.values.try_emplace(ValueKey{aspect, values[indexed]}, indexed);
    }
  }
  const auto it = t.values.find(ValueKeyView{aspect, name});
  if (it == t.values.end()) return std::nullopt;
  return it->second;
}

}  // namespace plotweave::loader
