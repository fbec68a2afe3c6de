// The lint's reading of the story, and the warnings drawn from it.
#include "lint/reading.h"

#include <absl/hash/hash.h>
#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <tuple>

#include "lint/unicode_names.h"
#include "loader/condition_names.h"
#include "loader/definition_tree.h"
#include "loader/file_text.h"
#include "support/display_text.h"
#include "support/utf8.h"
#include "syntax/white_space.h"

namespace plotweave::lint {

bool within_one_edit(std::u32string_view a, std::u32string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1) return false;
  std::size_t start = 0;
  while (start < a.size() && a[start] == b[start]) ++start;
  if (start == a.size()) return true;  // equal, or one added at the end
  if (a.size() == b.size()) {
    // One changed, or two neighbours swapped.
    if (a.substr(start + 1) == b.substr(start + 1)) return true;
    return start + 1 < a.size() && a[start] == b[start + 1] && a[start + 1] == b[start] &&
           a.substr(start + 2) == b.substr(start + 2);
  }
  return a.substr(start) == b.substr(start + 1);  // one added in b
}

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Names longer than this are not compared for slips: a name's one-character
// deletions are as many as its characters, each as long as the name, and
// typing slips are found in names that people type.
constexpr std::size_t kMaxSimilarName = 64;

std::u32string fold(std::string_view name) {
  std::u32string folded;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const char32_t c = support::next_character(name, pos);
    folded += c < 0x80
                  ? static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c + 32 : c)
                  : static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
  }
  return folded;
}

std::string join_name(std::span<const std::string_view> segments) {
  std::string shown;
  for (const std::string_view segment : segments) {
    if (!shown.empty()) shown += " \u25B6 ";
    shown += support::display_text(segment);
  }
  return shown;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string times(std::uint64_t uses) {
  return uses == 1 ? "one event" : fmt::format("{} events", uses);
}

// Names from one scope (the values of one aspect, or the aspects), each with
// its count of uses, of which those used once are checked against the others
// through an index of their one-character deletions: bounded by the length
// of the names, never a comparison of all pairs.
struct NameUse {
  std::string_view name;
  std::uint64_t uses;
  bool anchored;     // declared: never a slip itself
  std::size_t rank;  // the order of first mentions
};

std::u32string without_digits(std::u32string_view name) {
  std::u32string out;
  for (const char32_t c : name) {
    if (!u_isdigit(static_cast<UChar32>(c))) out += c;
  }
  return out;
}

// Mixed, so that every bit of a hash depends on every character.
std::uint32_t mix(std::uint64_t hash) {
  hash ^= hash >> 33U;
  hash *= 0xFF51AFD7ED558CCDULL;
  hash ^= hash >> 33U;
  hash *= 0xC4CEB9FE1A85EC53ULL;
  hash ^= hash >> 33U;
  return static_cast<std::uint32_t>(hash);
}

// The hashes of `name` without each of its characters, then of the name
// itself (name.size() + 1 of them, into `out`): the same for the same text,
// whichever name and position it came from. A polynomial hash modulo 2^64
// with an odd base, which has an inverse, so that each deletion is the sum
// before it plus the sum after it shifted down: linear in the name.
void key_hashes(std::u32string_view name, std::vector<std::uint32_t>& out) {
  constexpr std::uint64_t kBase = 0x9E3779B97F4A7C15ULL;  // odd
  // Its inverse modulo 2^64, by Newton's iteration.
  constexpr std::uint64_t kInverse = [] {
    std::uint64_t x = kBase;
    for (int i = 0; i < 6; ++i) x *= 2 - kBase * x;
    return x;
  }();
  static_assert(kBase * kInverse == 1);
  const std::size_t size = name.size();
  out.resize(size + 1);
  std::uint64_t suffix = 0;  // of the characters after the one deleted, at their places
  std::uint64_t power = 1;
  for (const char32_t c : name) {
    suffix += (std::uint64_t{c} + 1) * power;
    power *= kBase;
  }
  std::uint64_t prefix = 0;
  power = 1;
  for (std::size_t k = 0; k < size; ++k) {
    const std::uint64_t term = (std::uint64_t{name[k]} + 1) * power;
    suffix -= term;
    out[k] = mix(prefix + suffix * kInverse);
    prefix += term;
    power *= kBase;
  }
  out[size] = mix(prefix);
}

// Sorts `items` by key(item), a 64-bit number: by std::sort when they are
// few (the values of one aspect), and by four counting passes of 16 bits
// when they are many, so that the time stays linear in their number.
template <class T, class Key>
void sort_by_key(std::vector<T>& items, Key&& key) {
  if (items.size() < (std::size_t{1} << 18U)) {
    std::sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
    return;
  }
  std::vector<T> scratch(items.size());
  std::vector<std::uint32_t> starts(65537);
  for (unsigned shift = 0; shift < 64; shift += 16) {
    std::fill(starts.begin(), starts.end(), 0);
    for (const T& item : items) ++starts[((key(item) >> shift) & 0xFFFFU) + 1];
    for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
    for (const T& item : items) scratch[starts[(key(item) >> shift) & 0xFFFFU]++] = item;
    items.swap(scratch);
  }
}

// For each name used once, the other name it probably means (by position).
// Two names within one edit share a one-character deletion (or the name
// itself): every name's deletions are hashed into entries, every
// candidate's into probes, both sorted by hash and then by family (the name
// without its digits: numbered names of one family differ on purpose), and
// joined in one pass, so that memory is read in order whatever the number of
// names. A shared hash of two other texts costs a comparison of the names
// themselves and nothing else. Many names are joined a part of the hashes at
// a time (their keys made again for each part), so that the keys held at
// once stay a few million.
std::vector<std::pair<std::size_t, std::size_t>> similar_names(const std::vector<NameUse>& names) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  std::vector<std::uint32_t> candidates;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].uses == 1 && !names[i].anchored)
      candidates.push_back(static_cast<std::uint32_t>(i));
  }
  if (candidates.empty()) return found;
  // Every name folded once, into one pool; names too long to compare stay
  // out (empty, not compared).
  std::vector<char32_t> pool;
  std::vector<std::uint64_t> starts(names.size() + 1, 0);
  std::vector<std::uint32_t> family(names.size(), 0);
  std::vector<bool> compared(names.size(), false);
  std::uint64_t keys = 0;
  std::vector<std::uint32_t> hashes;
  for (std::size_t i = 0; i < names.size(); ++i) {
    starts[i] = pool.size();
    if (names[i].name.size() <= 4 * kMaxSimilarName) {
      const std::u32string folded = fold(names[i].name);
      if (folded.size() <= kMaxSimilarName) {
        pool.insert(pool.end(), folded.begin(), folded.end());
        compared[i] = true;
        key_hashes(without_digits(folded), hashes);
        family[i] = hashes.back();
        keys += folded.size() + 1;
      }
    }
  }
  starts[names.size()] = pool.size();
  const auto folded = [&](std::size_t i) {
    return std::u32string_view(pool.data() + starts[i], starts[i + 1] - starts[i]);
  };

  // A key: a hash, the family and the name (the top bit of `name`: the name
  // itself, no character deleted).
  struct Key {
    std::uint32_t hash;
    std::uint32_t family;
    std::uint32_t name;
  };
  constexpr std::uint32_t kWhole = 0x80000000U;
  const auto by_hash_and_family = [](const Key& k) {
    return (std::uint64_t{k.hash} << 32U) | k.family;
  };
  unsigned part_bits = 0;
  while ((keys >> part_bits) > (std::uint64_t{1} << 22U) && part_bits < 8) ++part_bits;
  const auto in_part = [&](std::uint32_t hash, std::uint32_t part) {
    return part_bits == 0 || (hash >> (32U - part_bits)) == part;
  };
  const auto add_keys = [&](std::vector<Key>& out, std::size_t i, std::uint32_t part) {
    const std::u32string_view name = folded(i);
    key_hashes(name, hashes);
    for (std::size_t skip = 0; skip <= name.size(); ++skip) {
      const std::uint32_t hash = hashes[skip];
      if (!in_part(hash, part)) continue;
      out.push_back(Key{hash, family[i],
                        static_cast<std::uint32_t>(i) | (skip == name.size() ? kWhole : 0U)});
    }
  };

  std::vector<std::optional<std::uint32_t>> best(names.size());
  const auto consider = [&](std::size_t candidate, std::size_t other, bool case_only) {
    if (other == candidate) return;
    const bool other_once = names[other].uses == 1 && !names[other].anchored;
    // Of two names used once each, the later one is taken for the slip.
    if (other_once && names[other].rank > names[candidate].rank) return;
    const std::u32string_view mine = folded(candidate);
    // Short names are too close to each other to guess between.
    if (!case_only && (mine.size() < 4 || !within_one_edit(mine, folded(other)))) return;
    std::optional<std::uint32_t>& chosen = best[candidate];
    if (!chosen || names[other].uses > names[*chosen].uses) {
      chosen = static_cast<std::uint32_t>(other);
    }
  };
  std::vector<Key> entries;
  std::vector<Key> probes;
  std::vector<std::size_t> runs;
  for (std::uint32_t part = 0; part < (1U << part_bits); ++part) {
    entries.clear();
    probes.clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (compared[i]) add_keys(entries, i, part);
    }
    for (const std::uint32_t candidate : candidates) {
      if (compared[candidate]) add_keys(probes, candidate, part);
    }
    sort_by_key(entries, by_hash_and_family);
    sort_by_key(probes, by_hash_and_family);
    std::size_t e = 0;
    for (std::size_t p = 0; p < probes.size();) {
      const std::uint32_t hash = probes[p].hash;
      while (e < entries.size() && entries[e].hash < hash) ++e;
      std::size_t e_end = e;
      while (e_end < entries.size() && entries[e_end].hash == hash) ++e_end;
      // The entries of this hash in runs of one family.
      runs.clear();
      for (std::size_t k = e; k < e_end; ++k) {
        if (k == e || entries[k].family != entries[k - 1].family) runs.push_back(k);
      }
      runs.push_back(e_end);
      std::size_t p_end = p;
      for (; p_end < probes.size() && probes[p_end].hash == hash; ++p_end) {
        const Key& probe = probes[p_end];
        const std::size_t candidate = probe.name & ~kWhole;
        for (std::size_t r = 0; r + 1 < runs.size(); ++r) {
          if (entries[runs[r]].family != probe.family) {
            for (std::size_t k = runs[r]; k < runs[r + 1]; ++k) {
              consider(candidate, entries[k].name & ~kWhole, false);
            }
          } else if ((probe.name & kWhole) != 0) {
            // Of its own family, only a name that differs in case alone.
            for (std::size_t k = runs[r]; k < runs[r + 1]; ++k) {
              const std::size_t other = entries[k].name & ~kWhole;
              if ((entries[k].name & kWhole) != 0 && folded(other) == folded(candidate)) {
                consider(candidate, other, true);
              }
            }
          }
        }
      }
      p = p_end;
      e = e_end;
    }
  }
  for (const std::uint32_t candidate : candidates) {
    if (best[candidate]) found.emplace_back(candidate, *best[candidate]);
  }
  return found;
}

bool looks_like_definition_file(std::string_view name, std::string& meant) {
  if (name == ".pvd") {
    meant.clear();
    return true;
  }
  const auto extension = loader::extension(name);
  if (!extension || *extension == "pvd" || extension->size() != 3) return false;
  std::string lower(*extension);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  std::string sorted = lower;
  std::sort(sorted.begin(), sorted.end());
  if (sorted != "dpv") return false;
  meant = std::string(loader::stem(name)) + ".pvd";
  return true;
}

// Event names are told apart by a hash of 128 bits of their segments (each
// segment's bytes and length): two names that differ share it with a chance
// of about 2^-128, and only the names of events reported are kept.
std::pair<std::uint64_t, std::uint64_t> hash_name(std::span<const std::string_view> segments) {
  std::pair<std::uint64_t, std::uint64_t> hash{0, 0};
  for (const std::string_view segment : segments) {
    hash = {absl::HashOf(hash.first, segment, segment.size()),
            absl::HashOf(segment, hash.second, std::uint64_t{0x9E3779B97F4A7C15ULL})};
  }
  return hash;
}

}  // namespace

Reading::Reading(std::optional<std::string_view> aspect_path) {
  if (aspect_path) aspect_path_ = std::string(*aspect_path);
}

// ----- while the story loads ---------------------------------------------------

void Reading::file(const loader::ObservedFile& file) {
  file_ = static_cast<std::uint32_t>(paths_.size());
  paths_.emplace_back(file.path);
  header_.reset();
  if (file.role == loader::FileRole::AspectFile) {
    aspect_file_ = file_;
  } else {
    ++definition_files_;
  }
  if (file.text->bytes().starts_with(kBom)) {
    warn(CodeId::ByteOrderMark, file_, 1, 1, "the file starts with a byte order mark",
         "save the file as UTF-8 without a byte order mark (often called \"UTF-8\", not "
         "\"UTF-8 with BOM\"): the mark becomes part of the first line");
  }
}

void Reading::end_file(std::string_view /*path*/) {
  if (header_ && !header_->has_lines) opens_nothing(*header_);
  header_.reset();
  line_text_ = {};
}

void Reading::passed_over(const loader::PassedOverEntry& entry) {
  if (entry.is_story_path) {
    story_is_other_file_ = true;
    return;
  }
  const auto number = static_cast<std::uint32_t>(paths_.size());
  if (entry.why == loader::PassedOver::NameNotUtf8) {
    const bool matters = loader::extension(entry.name) == std::optional<std::string_view>("pvd") ||
                         entry.kind == loader::EntryKind::Directory;
    if (!matters) return;
    paths_.emplace_back(entry.path);
    warn(CodeId::PassedOverFile, number, 0, 0,
         fmt::format("`{}` is passed over: its name is not UTF-8",
                     support::display_text(entry.name)),
         "rename it with a name in UTF-8 for its events to be read");
    return;
  }
  std::string meant;
  if (!looks_like_definition_file(entry.name, meant)) return;
  paths_.emplace_back(entry.path);
  warn(CodeId::PassedOverFile, number, 0, 0,
       fmt::format("`{}` is passed over: only files whose names end in `.pvd`, in lower case, are "
                   "definition files",
                   support::display_text(entry.name)),
       meant.empty()
           ? std::string("give it a name before the extension, like `hall.pvd`")
           : fmt::format("rename it `{}` for its events to be read", support::display_text(meant)));
}

void Reading::line(const loader::ObservedLine& line) {
  line_text_ = line.text;
  columns_.reset();
}

std::uint32_t Reading::column_at(std::size_t byte) {
  // Names come from left to right: the line is counted once.
  if (!columns_ || byte < last_column_byte_) columns_.emplace(line_text_);
  last_column_byte_ = byte;
  return columns_->at(byte);
}

void Reading::header(const loader::ObservedHeader& header) {
  if (header_ && !header_->has_lines && header.level <= header_->level) opens_nothing(*header_);
  const auto line = static_cast<std::uint32_t>(std::min<std::uint64_t>(header.line, kNone - 1));
  header_ = OpenHeader{line, header.level, false};
  const std::string_view name = header.name.text;
  if (!is_ascii(name) && !support::needs_replacement(name) &&
      !loader::find_invalid_character(name)) {
    check_script(name, file_, line, column_at(header.name.begin), "header");
  }
}

void Reading::event(const loader::ObservedEvent& event) {
  if (header_ && event.header_line == header_->line) header_->has_lines = true;
  const auto line = static_cast<std::uint32_t>(std::min<std::uint64_t>(event.line, kNone - 1));
  const std::pair<std::uint64_t, std::uint64_t> hash = hash_name(event.name);
  EventRecord record{hash.first, hash.second, file_, line, loader::kNoId, 0};
  if (event.id) {
    record.id = *event.id;
  } else {
    // A dropped event is not in the story: its names count here, and its
    // name is kept for the message of a duplicate.
    record.dropped_name = static_cast<std::uint32_t>(dropped_names_.size());
    dropped_names_.push_back(join_name(event.name));
    std::sort(event_names_.begin(), event_names_.end());
    event_names_.erase(std::unique(event_names_.begin(), event_names_.end()), event_names_.end());
    dropped_uses_.insert(dropped_uses_.end(), event_names_.begin(), event_names_.end());
  }
  events_.push_back(record);
  event_names_.clear();
  ++event_;
}

void Reading::name(const loader::ObservedName& name) {
  using loader::NameRole;
  if (name.role == NameRole::EventSegment) return;
  const bool declaration =
      name.role == NameRole::DeclaredAspect || name.role == NameRole::DeclaredDefault;
  const bool of_aspect = name.role == NameRole::Aspect || name.role == NameRole::DeclaredAspect;
  if (name.aspect_id == loader::kNoId || (!of_aspect && name.value_id == loader::kNoId)) {
    // A name of a line passed over that the story does not hold yet.
    if (declaration) return;
    unresolved_.push_back(Unresolved{
        std::string(of_aspect ? name.text : name.aspect),
        of_aspect ? std::nullopt : std::optional<std::string>(std::string(name.text)), event_});
    return;
  }
  const auto aspect = static_cast<std::uint32_t>(name.aspect_id);
  const auto value = of_aspect ? kNone : static_cast<std::uint32_t>(name.value_id);
  if (!declaration) event_names_.push_back(Named{aspect, value});
  if (!name.created) return;
  const Mention mention{file_,
                        static_cast<std::uint32_t>(std::min<std::uint64_t>(name.line, kNone - 1)),
                        column_at(name.begin), name.role};
  if (of_aspect) {
    if (aspect_first_.size() <= aspect) aspect_first_.resize(aspect + 1);
    aspect_first_[aspect] = mention;
    return;
  }
  value_mentions_.push_back(ValueMention{aspect, value, mention});
  const std::string_view text = name.text;
  if (text.ends_with('-') || text.ends_with('=') || text.starts_with('>')) {
    std::string_view rest = line_text_.substr(std::min(name.end, line_text_.size()));
    rest = syntax::trim(rest.substr(0, rest.find_first_of("&|();#")));
    mistyped_rest_[(std::uint64_t{aspect} << 32U) | value] = std::string(rest);
  }
}

void Reading::warn(CodeId code, std::uint32_t file, std::uint32_t line, std::uint32_t column,
                   std::string message, std::string hint) {
  pending_.push_back(
      Diagnostic{code, Place{paths_[file], line, column}, std::move(message), std::move(hint), {}});
}

void Reading::opens_nothing(const OpenHeader& header) {
  warn(CodeId::HeaderOpensNothing, file_, header.line, 1,
       "this header opens no event and nests no header below it",
       "headers are never comments: a line that begins with a number sign is a header; put a "
       "comment after a condition on its line (`door: open # note`), or give the header lines "
       "of conditions");
}

void Reading::check_script(std::string_view name, std::uint32_t file, std::uint32_t line,
                           std::uint32_t column, std::string_view what) {
  const char32_t odd = first_mixed_script_letter(name);
  if (odd == 0) return;
  std::size_t pos = 0;
  char32_t first = 0;
  while (pos < name.size() && first == 0) {
    const char32_t c = support::next_character(name, pos);
    if (script_name(c) != script_name(odd) && u_isalpha(static_cast<UChar32>(c))) first = c;
  }
  warn(CodeId::ConfusableCharacter, file, line, column,
       fmt::format("{} `{}` mixes scripts: {} among {} letters", what, name,
                   describe_character(odd), script_name(first)),
       "it looks like a letter of the other script but makes a different name: retype it");
}

// ----- once the story has loaded -----------------------------------------------

const Reading::Mention* Reading::first_mention(model::AspectId aspect,
                                               std::optional<model::ValueId> value) const {
  const Mention* found = nullptr;
  if (!value) {
    if (aspect < aspect_first_.size()) found = &aspect_first_[aspect];
  } else if (aspect + 1 < value_starts_.size() &&
             value_starts_[aspect] + *value < value_starts_[aspect + 1]) {
    found = &value_first_[value_starts_[aspect] + *value];
  }
  return found != nullptr && found->file != kNone ? found : nullptr;
}

std::uint64_t Reading::uses(model::AspectId aspect, std::optional<model::ValueId> value) const {
  if (!value) return aspect < aspect_uses_.size() ? aspect_uses_[aspect] : 0;
  if (aspect + 1 >= value_starts_.size()) return 0;
  const std::uint64_t at = value_starts_[aspect] + *value;
  return at < value_starts_[aspect + 1] ? value_uses_[at] : 0;
}

void Reading::warn_at(CodeId code, const Mention* at, loader::SourceLocation fallback,
                      std::string message, std::string hint) {
  if (at == nullptr) {
    // A name the reading did not see written (none the load reports on):
    // the story's place, without a column.
    pending_.push_back(Diagnostic{code,
                                  Place{std::string(fallback.file), fallback.line, 0},
                                  std::move(message),
                                  std::move(hint),
                                  {}});
    return;
  }
  warn(code, at->file, at->line, at->column, std::move(message), std::move(hint));
}

bool Reading::from_aspect_file(model::AspectId aspect) const {
  const Mention* first = first_mention(aspect, std::nullopt);
  return first != nullptr && aspect_file_ != kNone && first->file == aspect_file_;
}

void Reading::place_values(const loader::Story& story) {
  value_starts_.assign(story.aspect_count() + 1, 0);
  for (model::AspectId a = 0; a < story.aspect_count(); ++a) {
    value_starts_[a + 1] = value_starts_[a] + story.value_count(a);
  }
  value_first_.assign(value_starts_.back(), Mention{});
  for (const ValueMention& value : value_mentions_) {
    if (value.aspect >= story.aspect_count() || value.value >= story.value_count(value.aspect)) {
      continue;
    }
    value_first_[value_starts_[value.aspect] + value.value] = value.mention;
  }
  value_mentions_ = {};
  aspect_first_.resize(std::max<std::size_t>(aspect_first_.size(), story.aspect_count()));
}

void Reading::count_uses(const loader::Story& story) {
  // The events the story kept, one pass over their entries: an event counts
  // once for each aspect and value it names.
  const model::StoryModel& model = story.model();
  aspect_uses_.assign(story.aspect_count(), 0);
  value_uses_.assign(value_starts_.back(), 0);
  std::vector<std::uint32_t> aspect_last(story.aspect_count(), 0);  // event + 1
  std::vector<std::uint32_t> value_last(value_starts_.back(), 0);
  for (model::EventId id = 0; id < model.event_count(); ++id) {
    const model::Event event = model.event(id);
    const auto stamp = static_cast<std::uint32_t>(id + 1);
    for (std::size_t i = 0; i < event.alternative_count(); ++i) {
      for (const model::Entry entry : event.alternative(i)) {
        if (aspect_last[entry.aspect] != stamp) {
          aspect_last[entry.aspect] = stamp;
          ++aspect_uses_[entry.aspect];
        }
        for (const model::ValueId value : {entry.from, entry.to}) {
          const std::uint64_t at = value_starts_[entry.aspect] + value;
          if (value_last[at] != stamp) {
            value_last[at] = stamp;
            ++value_uses_[at];
          }
        }
      }
    }
  }
  // The dropped events, each name once per event already.
  for (const Named& named : dropped_uses_) {
    if (named.aspect >= story.aspect_count()) continue;
    if (named.value == kNone) {
      ++aspect_uses_[named.aspect];
    } else if (named.value < story.value_count(named.aspect)) {
      ++value_uses_[value_starts_[named.aspect] + named.value];
    }
  }
  // The names of lines passed over that the story came to hold only later;
  // a name met twice in one event counts once.
  absl::flat_hash_map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> last;
  for (const Unresolved& name : unresolved_) {
    const std::optional<model::AspectId> aspect = story.find_aspect(name.aspect);
    if (!aspect) continue;
    std::uint64_t value = loader::kNoId;
    if (name.value) {
      const std::optional<model::ValueId> found = story.find_value(*aspect, *name.value);
      if (!found) continue;
      value = *found;
    }
    std::uint32_t& seen = last[{*aspect, value}];
    if (seen == name.event) continue;
    seen = name.event;
    ++(name.value ? value_uses_[value_starts_[*aspect] + value] : aspect_uses_[*aspect]);
  }
  unresolved_ = {};
  dropped_uses_ = {};
}

void Reading::names_of_values(const loader::Story& story) {
  for (model::AspectId a = 0; a < story.aspect_count(); ++a) {
    const std::string_view aspect = story.aspect_name(a);
    const std::size_t value_count = story.value_count(a);
    const std::string_view default_value = story.value_name(a, 0);
    const auto uses = [&](model::ValueId v) { return this->uses(a, v); };
    std::vector<NameUse> values;
    values.reserve(value_count);
    for (std::size_t v = 0; v < value_count; ++v) {
      // By value id: the order of first mentions in the walk.
      values.push_back(NameUse{story.value_name(a, v), uses(v), v == 0, v});
    }
    for (const auto& [once, meant] : similar_names(values)) {
      warn_at(CodeId::SimilarName, first_mention(a, once), story.value_location(a, once),
              fmt::format("value `{}` of `{}` is used by one event only; `{}` by {}",
                          story.value_name(a, once), aspect, story.value_name(a, meant),
                          times(uses(meant))),
              fmt::format("did you mean `{}`?", story.value_name(a, meant)));
    }
    for (std::size_t v = 1; v < value_count; ++v) {
      const std::string_view value = story.value_name(a, v);
      const Mention* at = first_mention(a, v);
      if (value.empty() && !default_value.empty()) {
        warn_at(CodeId::EmptyValue, at, story.value_location(a, v),
                fmt::format("the condition names the empty value of `{}`, whose default is `{}`",
                            aspect, default_value),
                fmt::format("a value is missing after the colon: name the value meant, for "
                            "example `{}: {}`",
                            aspect, default_value));
      }
      if (value.ends_with('-') || value.ends_with('=') || value.starts_with('>')) {
        std::string_view stripped = value;
        while (!stripped.empty() && (stripped.back() == '-' || stripped.back() == '=')) {
          stripped.remove_suffix(1);
        }
        // "lamp: unlit > lit" for `unlit -` written before "> lit" on its line.
        std::string meant;
        const auto rest = mistyped_rest_.find((std::uint64_t{a} << 32U) | v);
        if (rest != mistyped_rest_.end() && rest->second.starts_with('>')) {
          meant = fmt::format("{}: {} > {}", aspect, syntax::trim(stripped),
                              syntax::trim(std::string_view(rest->second).substr(1)));
        }
        warn_at(CodeId::MistypedChange, at, story.value_location(a, v),
                fmt::format("value `{}` of `{}` looks like a change mistyped", value, aspect),
                meant.empty()
                    ? std::string("a change is written `from > to`, with one greater-than sign")
                    : fmt::format("a change is written `from > to`: did you mean `{}`?", meant));
      }
    }
    for (std::size_t v = 0; v < value_count; ++v) {
      const std::string_view value = story.value_name(a, v);
      if (is_ascii(value)) continue;
      const Mention* at = first_mention(a, v);
      if (at == nullptr) continue;
      check_script(value, at->file, at->line, at->column, "value");
    }
  }
}

void Reading::names_of_aspects(const loader::Story& story) {
  std::vector<NameUse> names;
  names.reserve(story.aspect_count());
  const auto uses = [&](model::AspectId a) { return this->uses(a, std::nullopt); };
  for (model::AspectId a = 0; a < story.aspect_count(); ++a) {
    const std::string_view aspect = story.aspect_name(a);
    const Mention* at = first_mention(a, std::nullopt);
    const bool in_aspect_file = from_aspect_file(a);
    const bool declared =
        in_aspect_file || (at != nullptr && at->role == loader::NameRole::DeclaredAspect);
    names.push_back(NameUse{aspect, uses(a) + (declared ? 1 : 0), declared, a});
    if (in_aspect_file && uses(a) == 0) {
      warn_at(CodeId::UnusedAspect, at, story.aspect_location(a),
              fmt::format("aspect `{}` of the aspect file is mentioned by no event", aspect),
              "remove it from the aspect file, or check how the events spell it");
    }
    if (aspect_file_ != kNone && !declared) {
      warn_at(CodeId::UndeclaredAspect, at, story.aspect_location(a),
              fmt::format("aspect `{}` is not declared in the aspect file: it starts with the "
                          "empty value",
                          aspect),
              fmt::format("declare it in the aspect file with its default (`{}: ...`), or check "
                          "how this condition spells it",
                          aspect));
    }
    if (!is_ascii(aspect) && at != nullptr)
      check_script(aspect, at->file, at->line, at->column, "aspect");
  }
  for (const auto& [once, meant] : similar_names(names)) {
    warn_at(CodeId::SimilarName, first_mention(once, std::nullopt), story.aspect_location(once),
            fmt::format("aspect `{}` is used by one event only; `{}` by {}",
                        story.aspect_name(once), story.aspect_name(meant), times(uses(meant))),
            fmt::format("did you mean `{}`?", story.aspect_name(meant)));
  }
}

void Reading::duplicate_events(const loader::Story& story) {
  // By the hash of their names: the events of one name side by side.
  sort_by_key(events_, [](const EventRecord& e) { return e.hash; });
  for (std::size_t i = 0; i < events_.size();) {
    std::size_t end = i + 1;
    while (end < events_.size() && events_[end].hash == events_[i].hash) ++end;
    // Within a run of one first hash, those of the same second one.
    std::sort(events_.begin() + static_cast<std::ptrdiff_t>(i),
              events_.begin() + static_cast<std::ptrdiff_t>(end),
              [](const EventRecord& a, const EventRecord& b) { return a.hash_high < b.hash_high; });
    for (std::size_t k = i; k < end;) {
      std::size_t group_end = k + 1;
      while (group_end < end && events_[group_end].hash_high == events_[k].hash_high) ++group_end;
      if (group_end - k >= 2) {
        const EventRecord& named = events_[k];
        const std::string shown = named.id != loader::kNoId ? join_name(story.event_name(named.id))
                                                            : dropped_names_[named.dropped_name];
        std::vector<Place> places;
        for (std::size_t g = k; g < group_end; ++g) {
          places.push_back(Place{paths_[events_[g].file], events_[g].line, 0});
        }
        std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
          return std::tie(a.file, a.line) < std::tie(b.file, b.line);
        });
        for (std::size_t p = 1; p < places.size(); ++p) {
          std::string hint = "give one of them another name";
          if (places[p].file != places.front().file) {
            hint +=
                ": names of files and folders lose everything from their last full stop, so "
                "`part.1` and `part.2` both give `part`";
          }
          pending_.push_back(
              Diagnostic{CodeId::DuplicateEventName,
                         places[p],
                         fmt::format("event `{}` has the same name as another event", shown),
                         hint,
                         {RelatedPlace{places.front(), "the other event of that name"}}});
        }
      }
      k = group_end;
    }
    i = end;
  }
  events_ = {};
}

const std::vector<Diagnostic>& Reading::warnings(const loader::Story& story) {
  if (warnings_) return *warnings_;
  place_values(story);
  count_uses(story);
  names_of_values(story);
  names_of_aspects(story);
  duplicate_events(story);
  warnings_ = std::move(pending_);
  pending_ = {};
  mistyped_rest_ = {};
  return *warnings_;
}

}  // namespace plotweave::lint
