// The tree of event-name segments, and the index of aspect and value names.
#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include <algorithm>
#include <utility>

#include "loader/story.h"
#include "model/fatal.h"

namespace plotweave::loader {

NameTree::NameTree() : parents_{kRoot}, text_ends_{0} {}

NameTree::Node NameTree::add(Node parent, std::string_view segment) {
  if (parent >= parents_.size()) fatal("NameTree: parent node does not exist");
  parents_.push_back(parent);
  text_.append(segment);
  text_ends_.push_back(text_.size());
  return parents_.size() - 1;
}

void NameTree::segments(Node node, std::vector<std::string_view>& out) const {
  if (node >= parents_.size()) fatal("NameTree: node does not exist");
  out.clear();
  for (; node != kRoot; node = parents_[node]) {
    const std::size_t begin = text_ends_[node - 1];
    out.emplace_back(text_.data() + begin, text_ends_[node] - begin);
  }
  std::reverse(out.begin(), out.end());
}

std::vector<std::string_view> NameTree::segments(Node node) const {
  std::vector<std::string_view> out;
  segments(node, out);
  return out;
}

namespace {

// Value lists this short are scanned: comparing a few short names is cheaper
// than hashing one.
constexpr std::size_t kScannedValues = 8;

// Transparent, so that std::string keys are found by std::string_view.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return absl::Hash<std::string_view>{}(name); }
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

struct NameIndex::Tables {
  absl::flat_hash_map<std::string, std::uint64_t, NameHash, NameEq> aspects;
  std::size_t indexed_aspects = 0;
  absl::flat_hash_map<ValueKey, std::uint64_t, ValueKeyHash, ValueKeyEq> values;
  std::vector<std::size_t> indexed_values;  // by aspect id
};

NameIndex::NameIndex() : tables_(std::make_unique<Tables>()) {}
NameIndex::~NameIndex() = default;
NameIndex::NameIndex(const NameIndex& other) : tables_(std::make_unique<Tables>(*other.tables_)) {}
NameIndex& NameIndex::operator=(const NameIndex& other) {
  if (this != &other) tables_ = std::make_unique<Tables>(*other.tables_);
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
  // try_emplace keeps the first id of a name, as a scan would find it.
  for (; t.indexed_aspects < aspects.size(); ++t.indexed_aspects) {
    t.aspects.try_emplace(aspects[t.indexed_aspects].name, t.indexed_aspects);
  }
  const auto it = t.aspects.find(name);
  if (it == t.aspects.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint64_t> NameIndex::find_value(std::uint64_t aspect, const AspectEntry& entry,
                                                   std::string_view name) {
  const std::vector<std::string>& values = entry.values;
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
    t.values.try_emplace(ValueKey{aspect, values[indexed]}, indexed);
  }
  const auto it = t.values.find(ValueKeyView{aspect, name});
  if (it == t.values.end()) return std::nullopt;
  return it->second;
}

}  // namespace plotweave::loader
