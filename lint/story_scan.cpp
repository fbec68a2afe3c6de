// The lint's reading of the story's text, and the warnings drawn from it.
#include "lint/story_scan.h"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include "lint/error_hints.h"
#include "lint/source_text.h"
#include "lint/unicode_names.h"
#include "loader/condition_names.h"
#include "loader/definition_tree.h"
#include "model/relations.h"
#include "support/display_text.h"
#include "support/utf8.h"
#include "syntax/expression.h"
#include "syntax/expression_parser.h"
#include "syntax/header_line.h"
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

// Lets maps keyed by std::string be searched with a std::string_view.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return absl::Hash<std::string_view>{}(text);
  }
};
template <class V>
using TextMap = absl::flat_hash_map<std::string, V, TextHash, std::equal_to<>>;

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

std::string join_name(const std::vector<std::string_view>& segments) {
  std::string shown;
  for (const std::string_view segment : segments) {
    if (!shown.empty()) shown += " \u25B6 ";
    shown += support::display_text(segment);
  }
  return shown;
}

// Names from one scope (the values of one aspect, or the aspects), each with
// its count of uses, of which those used once are checked against the others
// through an index of their one-character deletions: bounded by the length
// of the names, never a comparison of all pairs.
struct NameUse {
  std::string_view name;
  std::uint64_t uses;
  bool anchored;     // declared: never a slip itself
  std::size_t rank;  // the order of first mentions by file, line and column
};

std::u32string without_digits(std::u32string_view name) {
  std::u32string out;
  for (const char32_t c : name) {
    if (!u_isdigit(static_cast<UChar32>(c))) out += c;
  }
  return out;
}

// For each name used once, the other name it probably means (by position).
std::vector<std::pair<std::size_t, std::size_t>> similar_names(const std::vector<NameUse>& names) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].uses == 1 && !names[i].anchored) candidates.push_back(i);
  }
  if (candidates.empty()) return found;
  std::vector<std::u32string> folded(names.size());
  absl::flat_hash_map<std::u32string, std::vector<std::uint32_t>> index;
  const auto keys = [](const std::u32string& name, auto&& each) {
    each(name);
    for (std::size_t i = 0; i < name.size(); ++i) {
      std::u32string key = name;
      key.erase(i, 1);
      each(key);
    }
  };
  // Of two names used once each, the later one is taken for the slip.
  for (std::size_t i = 0; i < names.size(); ++i) {
    folded[i] = fold(names[i].name);
    keys(folded[i], [&](const std::u32string& key) {
      auto& list = index[key];
      if (list.empty() || list.back() != i) list.push_back(static_cast<std::uint32_t>(i));
    });
  }
  for (const std::size_t candidate : candidates) {
    const std::u32string mine = fold(names[candidate].name);
    const std::size_t length = mine.size();
    std::optional<std::size_t> best;
    keys(mine, [&](const std::u32string& key) {
      const auto hit = index.find(key);
      if (hit == index.end()) return;
      for (const std::uint32_t other : hit->second) {
        if (other == candidate) continue;
        const bool other_once = names[other].uses == 1 && !names[other].anchored;
        if (other_once && names[other].rank > names[candidate].rank) continue;
        const bool case_only = folded[other] == mine;
        // Numbered names (`switch1`, `switch2`) differ on purpose.
        if (!case_only && without_digits(mine) == without_digits(folded[other])) continue;
        // Short names are too close to each other to guess between.
        if (!case_only && (length < 4 || !within_one_edit(mine, folded[other]))) continue;
        if (!best || names[other].uses > names[*best].uses) best = other;
      }
    });
    if (best) found.emplace_back(candidate, *best);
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

// Finds, in one line of a definition file, where a name stands, for places
// whose line the story knows but not the column.
std::uint32_t column_of_name(std::string_view line, std::string_view aspect,
                             std::optional<std::string_view> value) {
  std::string_view text = line.substr(0, line.find('#'));
  std::size_t at = 0;
  // The aspect's name followed, after white space, by a colon.
  std::size_t aspect_at = std::string_view::npos;
  for (std::size_t from = 0; (at = text.find(aspect, from)) != std::string_view::npos;
       from = at + 1) {
    const std::string_view rest = syntax::trim(text.substr(at + aspect.size()));
    if (!rest.empty() && rest.front() == ':') {
      aspect_at = at;
      break;
    }
  }
  if (aspect_at == std::string_view::npos) return 0;
  if (!value) return column_at(line, aspect_at);
  const std::size_t colon = text.find(':', aspect_at + aspect.size());
  std::size_t pos = colon + 1;
  // An empty value stands right after the colon.
  if (value->empty()) return column_at(line, pos);
  // The value among the pieces after the colon, as from or to name.
  const std::size_t end = text.find_first_of("&|()", pos);
  const std::string_view values =
      text.substr(pos, end == std::string_view::npos ? text.npos : end - pos);
  std::size_t piece_start = 0;
  for (;;) {
    const std::size_t semicolon = values.find(';', piece_start);
    const std::string_view piece = values.substr(
        piece_start, semicolon == std::string_view::npos ? values.npos : semicolon - piece_start);
    const std::size_t arrow = piece.find('>');
    for (const std::string_view part :
         {piece.substr(0, arrow),
          arrow == std::string_view::npos ? std::string_view{} : piece.substr(arrow + 1)}) {
      const std::string_view name = syntax::trim(part);
      if (part.data() != nullptr && name == *value) {
        return column_at(line, static_cast<std::size_t>(name.data() - line.data()));
      }
    }
    if (semicolon == std::string_view::npos) break;
    piece_start = semicolon + 1;
  }
  return 0;
}

using NameHash = std::pair<std::uint64_t, std::uint64_t>;

class Scanner {
 public:
  explicit Scanner(const loader::FileSystem& file_system) : file_system_(file_system) {}

  void scan_aspect_file(std::string_view path) {
    aspect_path_ = std::string(path);
    std::string text;
    if (!read_whole_file(file_system_, path, text)) return;
    check_bom(text, path);
  }

  void walk(std::string_view story_path) {
    std::string path(story_path);
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
    visit(path, name, true, NameHash{0, 0});
  }

  ScanResult finish(const loader::Story& story) {
    story_ = &story;
    names_of_values();
    names_of_aspects();
    duplicate_events();
    result_.definition_files = definition_files_;
    return std::move(result_);
  }

 private:
  static std::string times(std::uint64_t uses) {
    return uses == 1 ? "one event" : fmt::format("{} events", uses);
  }

  void warn(CodeId code, Place place, std::string message, std::string hint,
            std::vector<RelatedPlace> related = {}) {
    result_.warnings.push_back(Diagnostic{code, std::move(place), std::move(message),
                                          std::move(hint), std::move(related)});
  }

  void check_bom(std::string_view text, std::string_view path) {
    if (!text.starts_with(kBom)) return;
    warn(CodeId::ByteOrderMark, Place{std::string(path), 1, 1},
         "the file starts with a byte order mark",
         "save the file as UTF-8 without a byte order mark (often called \"UTF-8\", not "
         "\"UTF-8 with BOM\"): the mark becomes part of the first line");
  }

  void check_script(std::string_view name, Place place, std::string_view what) {
    const char32_t odd = first_mixed_script_letter(name);
    if (odd == 0) return;
    std::size_t pos = 0;
    char32_t first = 0;
    while (pos < name.size() && first == 0) {
      const char32_t c = support::next_character(name, pos);
      if (script_name(c) != script_name(odd) && u_isalpha(static_cast<UChar32>(c))) first = c;
    }
    warn(CodeId::ConfusableCharacter, std::move(place),
         fmt::format("{} `{}` mixes scripts: {} among {} letters", what, name,
                     describe_character(odd), script_name(first)),
         "it looks like a letter of the other script but makes a different name: retype it");
  }

  // ----- the walk, as the loader walks, and the header lines of each file ---

  // `hash` is that of the segments of the folders above, and of the entry's
  // own stem unless it is the story root.
  void visit(const std::string& path, std::string_view name, bool root, NameHash hash) {
    const auto status = file_system_.status(path);
    if (!status) return;  // the load reports it
    switch (status->kind) {
      case loader::EntryKind::RegularFile: {
        if (loader::extension(name) == std::optional<std::string_view>("pvd")) {
          ++definition_files_;
          scan_headers(path, hash);
          return;
        }
        if (root) {
          result_.story_is_other_file = true;
          return;
        }
        std::string meant;
        if (looks_like_definition_file(name, meant)) {
          warn(CodeId::PassedOverFile, Place{path, 0, 0},
               fmt::format("`{}` is passed over: only files whose names end in `.pvd`, in "
                           "lower case, are definition files",
                           support::display_text(name)),
               meant.empty() ? std::string("give it a name before the extension, like `hall.pvd`")
                             : fmt::format("rename it `{}` for its events to be read",
                                           support::display_text(meant)));
        }
        return;
      }
      case loader::EntryKind::Directory: {
        for (const auto& [device, inode] : directories_) {
          if (device == status->device && inode == status->inode) return;
        }
        auto listing = file_system_.list(path);
        if (!listing) return;
        // The names first, so that one listing is open at a time.
        std::vector<std::string> names;
        for (;;) {
          auto next = (*listing)->next();
          if (!next || !*next) break;  // a listing that breaks off is the load's error
          const loader::ListedEntry& entry = **next;
          if (entry) names.emplace_back(*entry);
        }
        listing->reset();  // closed before descending
        directories_.emplace_back(status->device, status->inode);
        for (const std::string& entry_name : names) {
          const std::string entry_path = join_path(path, entry_name);
          if (!support::is_valid_utf8(loader::stem(entry_name))) {
            const auto entry_status = file_system_.status(entry_path);
            const bool matters =
                loader::extension(entry_name) == std::optional<std::string_view>("pvd") ||
                (entry_status && entry_status->kind == loader::EntryKind::Directory);
            if (matters) {
              warn(CodeId::PassedOverFile, Place{entry_path, 0, 0},
                   fmt::format("`{}` is passed over: its name is not UTF-8",
                               support::display_text(entry_name)),
                   "rename it with a name in UTF-8 for its events to be read");
            }
            continue;
          }
          segments_.emplace_back(loader::stem(entry_name));
          visit(entry_path, entry_name, false, combine(hash, segments_.back()));
          segments_.pop_back();
        }
        directories_.pop_back();
        return;
      }
      case loader::EntryKind::Other:
        return;
    }
  }

  struct OpenHeader {
    std::uint32_t line = 0;
    std::size_t level = 0;
    bool has_lines = false;
  };

  // Headers that open nothing, header names of mixed scripts, and the names
  // of the events: only the first byte of each line is looked at, and a
  // header's name when it is one.
  void scan_headers(const std::string& path, NameHash file_hash) {
    if (!read_whole_file(file_system_, path, text_)) return;
    check_bom(text_, path);
    const std::string_view text = text_;
    std::optional<OpenHeader> header;
    // A hash of the event names' segments down to each open header.
    std::vector<NameHash> hashes;
    std::vector<std::string_view> names;
    files_.push_back(path);
    const std::string_view file = files_.back();
    const auto finish_event = [&](std::uint32_t line) {
      if (line == 0) return;
      add_event(hashes.empty() ? file_hash : hashes.back(), file, line, names);
    };
    std::uint32_t event_line = 0;  // the line that opened an event with lines, or 0
    std::uint32_t n = 0;
    std::size_t start = 0;
    while (start < text.size()) {
      ++n;
      const char* found =
          static_cast<const char*>(std::memchr(text.data() + start, '\n', text.size() - start));
      const std::size_t end =
          found == nullptr ? text.size() : static_cast<std::size_t>(found - text.data());
      std::string_view line = text.substr(start, end - start);
      start = end + 1;
      if (found != nullptr && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.empty()) continue;
      if (line.front() != '#') {
        if (event_line == 0 && !syntax::trim(line).empty()) {
          event_line = header ? header->line : n;
          if (header) header->has_lines = true;
        }
        continue;
      }
      if (!support::is_valid_utf8(line)) return;  // the load drops the file
      finish_event(event_line);
      event_line = 0;
      const std::size_t level = std::min(line.find_first_not_of('#'), line.size());
      if (header && !header->has_lines && level <= header->level) opens_nothing(path, *header);
      header = OpenHeader{n, level, false};
      const std::string_view name = syntax::trim(line.substr(level));
      // As the loader nests it (a header too deep counts one level deeper
      // than the open ones, as the recovering load keeps it).
      const std::size_t depth = std::min(level - 1, hashes.size());
      hashes.resize(depth);
      names.resize(depth);
      hashes.push_back(combine(hashes.empty() ? file_hash : hashes.back(), name));
      names.push_back(name);
      if (!is_ascii(name) && !support::needs_replacement(name) &&
          !loader::find_invalid_character(name)) {
        check_script(
            name,
            Place{path, n, column_at(line, static_cast<std::size_t>(name.data() - line.data()))},
            "header");
      }
    }
    finish_event(event_line);
    if (header && !header->has_lines) opens_nothing(path, *header);
  }

  // Event names are told apart by a hash of 128 bits of their segments (each
  // segment's bytes and length): two names that differ share it with a chance
  // of about 2^-128, and only the names of events reported are kept.
  static NameHash combine(NameHash hash, std::string_view segment) {
    return NameHash{absl::HashOf(hash.first, segment, segment.size()),
                    absl::HashOf(segment, hash.second, std::uint64_t{0x9E3779B97F4A7C15ULL})};
  }

  void add_event(NameHash hash, std::string_view file, std::uint32_t line,
                 const std::vector<std::string_view>& headers) {
    const auto [found, inserted] = first_event_.try_emplace(hash, FirstEvent{file, line, kNoGroup});
    if (inserted) return;
    FirstEvent& first = found->second;
    if (first.group == kNoGroup) {
      first.group = static_cast<std::uint32_t>(duplicates_.size());
      std::vector<std::string_view> segments(segments_.begin(), segments_.end());
      segments.insert(segments.end(), headers.begin(), headers.end());
      duplicates_.push_back(
          Duplicates{{Place{std::string(first.file), first.line, 0}}, join_name(segments)});
    }
    duplicates_[first.group].places.push_back(Place{std::string(file), line, 0});
  }

  static bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  }

  void opens_nothing(const std::string& path, const OpenHeader& header) {
    warn(CodeId::HeaderOpensNothing, Place{path, header.line, 1},
         "this header opens no event and nests no header below it",
         "headers are never comments: a line that begins with a number sign is a header; put "
         "a comment after a condition on its line (`door: open # note`), or give the header "
         "lines of conditions");
  }

  // ----- names, from the loaded story ------------------------------------------

  // The line `line` of `file`, read once per file that a warning needs.
  std::string_view line_of(std::string_view file, std::uint32_t line) {
    auto found = lines_by_file_.find(file);
    if (found == lines_by_file_.end()) {
      auto text = std::make_unique<std::string>();
      if (!read_whole_file(file_system_, file, *text)) text->clear();
      auto lines = split_lines(*text);
      found =
          lines_by_file_.emplace(std::string(file), FileLines{std::move(text), std::move(lines)})
              .first;
    }
    const auto& lines = found->second.lines;
    return line >= 1 && line <= lines.size() ? lines[line - 1] : std::string_view{};
  }

  Place place_of(model::AspectId aspect, std::optional<model::ValueId> value) {
    const loader::SourceLocation where = story_->value_location(aspect, value.value_or(0));
    const std::string_view line = line_of(where.file, where.line);
    const loader::SymbolTable& names = story_->names();
    const std::uint32_t column = column_of_name(
        line, names.aspect_name(aspect),
        value ? std::optional<std::string_view>(names.value_name(aspect, *value)) : std::nullopt);
    return Place{std::string(where.file), where.line, column};
  }

  // The number of events that mention each value of each aspect.
  void count_uses() {
    const model::StoryModel& model = story_->model();
    uses_.resize(model.aspect_count());
    last_event_.resize(model.aspect_count());
    for (std::size_t a = 0; a < uses_.size(); ++a) {
      uses_[a].assign(story_->value_count(a), 0);
      last_event_[a].assign(story_->value_count(a), kNoEvent);
    }
    for (model::EventId id = 0; id < model.event_count(); ++id) {
      const model::Event event = model.event(id);
      const auto event32 = static_cast<std::uint32_t>(id);
      for (std::size_t i = 0; i < event.alternative_count(); ++i) {
        for (const model::Entry entry : event.alternative(i)) {
          for (const model::ValueId value : {entry.from, entry.to}) {
            std::uint32_t& last = last_event_[entry.aspect][value];
            if (last != event32) {
              last = event32;
              ++uses_[entry.aspect][value];
            }
          }
        }
      }
    }
  }

  bool from_aspect_file(model::AspectId aspect) const {
    return aspect_path_ && story_->aspect_location(aspect).file == *aspect_path_;
  }

  void names_of_values() {
    count_uses();
    for (model::AspectId a = 0; a < uses_.size(); ++a) {
      const loader::SymbolTable& names = story_->names();
      const std::string_view aspect = names.aspect_name(a);
      const std::size_t value_count = names.value_count(a);
      const std::string_view default_value = names.value_name(a, 0);
      std::vector<NameUse> values;
      values.reserve(value_count);
      for (std::size_t v = 0; v < value_count; ++v) {
        // By value id: the order of first mentions in the walk, which reports
        // then put in the order of file and line.
        values.push_back(NameUse{names.value_name(a, v), uses_[a][v], v == 0, v});
      }
      for (const auto& [once, meant] : similar_names(values)) {
        warn(CodeId::SimilarName, place_of(a, once),
             fmt::format("value `{}` of `{}` is used by one event only; `{}` by {}",
                         names.value_name(a, once), aspect, names.value_name(a, meant),
                         times(uses_[a][meant])),
             fmt::format("did you mean `{}`?", names.value_name(a, meant)));
      }
      for (std::size_t v = 1; v < value_count; ++v) {
        const std::string_view value = names.value_name(a, v);
        if (value.empty() && !default_value.empty()) {
          Place place = place_of(a, v);
          warn(CodeId::EmptyValue, std::move(place),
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
          Place place = place_of(a, v);
          const std::string meant = meant_change(place, aspect, value, syntax::trim(stripped));
          warn(CodeId::MistypedChange, std::move(place),
               fmt::format("value `{}` of `{}` looks like a change mistyped", value, aspect),
               meant.empty()
                   ? std::string("a change is written `from > to`, with one greater-than sign")
                   : fmt::format("a change is written `from > to`: did you mean `{}`?", meant));
        }
      }
      for (std::size_t v = 0; v < value_count; ++v) {
        if (!is_ascii(names.value_name(a, v)))
          check_script(names.value_name(a, v), place_of(a, v), "value");
      }
    }
  }

  // "lamp: unlit > lit" for `unlit -` written before "> lit" on its line.
  std::string meant_change(const Place& place, std::string_view aspect, std::string_view value,
                           std::string_view stripped) {
    if (place.column == 0) return {};
    const std::string_view line = line_of(place.file, place.line);
    std::size_t at = 0;
    for (std::uint32_t c = 1; c < place.column && at < line.size(); ++c) {
      (void)support::next_character(line, at);
    }
    std::string_view rest = line.substr(std::min(at + value.size(), line.size()));
    rest = syntax::trim(rest.substr(0, rest.find_first_of("&|();#")));
    if (!rest.starts_with('>')) return {};
    return fmt::format("{}: {} > {}", aspect, stripped, syntax::trim(rest.substr(1)));
  }

  void names_of_aspects() {
    const model::StoryModel& model = story_->model();
    const model::Relations relations(model);
    std::vector<NameUse> names;
    names.reserve(model.aspect_count());
    for (model::AspectId a = 0; a < model.aspect_count(); ++a) {
      const std::string_view aspect = story_->aspect_name(a);
      const bool declared = from_aspect_file(a) || !story_->value_name(a, 0).empty();
      const std::uint64_t uses = relations.mentioned_by(a).size();
      names.push_back(NameUse{aspect, uses + (declared ? 1 : 0), declared, a});
      if (from_aspect_file(a) && uses == 0) {
        warn(CodeId::UnusedAspect, place_of(a, std::nullopt),
             fmt::format("aspect `{}` of the aspect file is mentioned by no event", aspect),
             "remove it from the aspect file, or check how the events spell it");
      }
      if (!is_ascii(aspect)) check_script(aspect, place_of(a, std::nullopt), "aspect");
    }
    for (const auto& [once, meant] : similar_names(names)) {
      warn(CodeId::SimilarName, place_of(once, std::nullopt),
           fmt::format("aspect `{}` is used by one event only; `{}` by {}",
                       story_->aspect_name(once), story_->aspect_name(meant),
                       times(relations.mentioned_by(meant).size())),
           fmt::format("did you mean `{}`?", story_->aspect_name(meant)));
    }
  }

  // Every event after the first of its name, in the order of file and line,
  // whatever the order of the walk.
  void duplicate_events() {
    for (Duplicates& group : duplicates_) {
      std::vector<Place>& places = group.places;
      std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
        return std::tie(a.file, a.line) < std::tie(b.file, b.line);
      });
      for (std::size_t i = 1; i < places.size(); ++i) {
        std::string hint = "give one of them another name";
        if (places[i].file != places.front().file) {
          hint +=
              ": names of files and folders lose everything from their last full stop, so "
              "`part.1` and `part.2` both give `part`";
        }
        warn(CodeId::DuplicateEventName, places[i],
             fmt::format("event `{}` has the same name as another event", group.shown), hint,
             {RelatedPlace{places.front(), "the other event of that name"}});
      }
    }
  }

  static constexpr std::uint32_t kNoEvent = 0xFFFFFFFFU;
  static constexpr std::uint32_t kNoGroup = 0xFFFFFFFFU;
  struct FirstEvent {
    std::string_view file;  // one of files_
    std::uint32_t line;
    std::uint32_t group;  // into duplicates_, or kNoGroup
  };
  struct Duplicates {
    std::vector<Place> places;
    std::string shown;  // the name as messages show it
  };
  struct FileLines {
    std::unique_ptr<std::string> text;
    std::vector<std::string_view> lines;
  };

  const loader::FileSystem& file_system_;
  const loader::Story* story_ = nullptr;  // the loaded story, once finish() has it
  std::optional<std::string> aspect_path_;
  ScanResult result_;
  std::uint64_t definition_files_ = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> directories_;
  std::string text_;  // the file being scanned, and its lines
  std::vector<std::string_view> lines_;
  absl::flat_hash_map<NameHash, FirstEvent> first_event_;
  std::vector<Duplicates> duplicates_;
  std::vector<std::string> segments_;             // of the folders and the file being scanned
  std::deque<std::string> files_;                 // the path of every file scanned, never moved
  std::vector<std::vector<std::uint32_t>> uses_;  // by aspect, then value
  std::vector<std::vector<std::uint32_t>> last_event_;  // the last event counted there
  TextMap<FileLines> lines_by_file_;
};

}  // namespace

struct FileScan::Scan {
  explicit Scan(const loader::FileSystem& file_system) : scanner(file_system) {}
  Scanner scanner;
};

FileScan::FileScan(const loader::FileSystem& file_system)
    : scan_(std::make_unique<Scan>(file_system)) {}
FileScan::~FileScan() = default;

void FileScan::read(std::string_view story_path, std::optional<std::string_view> aspect_path) {
  if (aspect_path) scan_->scanner.scan_aspect_file(*aspect_path);
  scan_->scanner.walk(story_path);
}

ScanResult FileScan::finish(const loader::Story& story) { return scan_->scanner.finish(story); }

ScanResult scan_story(const loader::FileSystem& file_system, std::string_view story_path,
                      std::optional<std::string_view> aspect_path, const loader::Story& story) {
  FileScan scan(file_system);
  scan.read(story_path, aspect_path);
  return scan.finish(story);
}

}  // namespace plotweave::lint
