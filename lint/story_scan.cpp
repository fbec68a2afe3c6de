// The lint's reading of the story's text, and the warnings drawn from it.
#include "lint/story_scan.h"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <string>
#include <utility>

#include "lint/error_hints.h"
#include "lint/source_text.h"
#include "lint/unicode_names.h"
#include "loader/condition_names.h"
#include "loader/definition_tree.h"
#include "loader/utf8.h"
#include "support/display_text.h"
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
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
template <class V>
using TextMap = absl::flat_hash_map<std::string, V, TextHash, std::equal_to<>>;

struct FilePlace {
  std::uint32_t file = 0;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

struct ValueInfo {
  std::string name;
  std::uint64_t uses = 0;
  FilePlace first;
};

struct AspectInfo {
  std::string name;
  std::uint64_t uses = 0;  // mentions in conditions
  bool declared = false;
  bool from_aspect_file = false;
  FilePlace first;                     // first declaration or mention
  std::optional<FilePlace> empty_use;  // first condition that names the empty value
  std::vector<ValueInfo> values;       // the default first when declared
  TextMap<std::uint32_t> value_index;
};

// A mistyped change seen in a condition: the value, and what was probably meant.
struct Mistyped {
  std::uint32_t aspect;
  std::uint32_t value;
  std::string meant;  // may be empty
};

std::u32string fold(std::string_view name) {
  std::u32string folded;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const char32_t c = loader::next_character(name, pos);
    folded += c < 0x80 ? static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c + 32 : c)
                       : static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c),
                                                          U_FOLD_CASE_DEFAULT));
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
  bool anchored;  // declared: never a slip itself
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

class Scanner {
 public:
  explicit Scanner(const loader::FileSystem& file_system) : file_system_(file_system) {}

  void scan_aspect_file(std::string_view path) {
    const auto text = read_whole_file(file_system_, path);
    if (!text) return;
    const std::uint32_t file = add_file(path);
    check_bom(*text, file);
    const std::vector<std::string_view> lines = split_lines(*text);
    for (std::uint32_t n = 1; n <= lines.size(); ++n) {
      if (!loader::is_valid_utf8(lines[n - 1])) return;  // the file is read without it
      declaration(lines[n - 1], file, n, true);
    }
  }

  void walk(std::string_view story_path) {
    std::string path(story_path);
    const std::size_t slash = path.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    std::vector<std::string> segments;
    visit(path, name, segments, true);
  }

  // The ranks of `places` in the order of file, line and column.
  std::vector<std::size_t> ranks(const std::vector<FilePlace>& places) const {
    std::vector<std::size_t> order(places.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return before(places[a], places[b]);
    });
    std::vector<std::size_t> rank(places.size());
    for (std::size_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
    return rank;
  }
  bool before(const FilePlace& a, const FilePlace& b) const {
    return std::tie(files_[a.file], a.line, a.column) < std::tie(files_[b.file], b.line, b.column);
  }

  ScanResult finish() {
    report_duplicate_events();
    for (std::uint32_t a = 0; a < aspects_.size(); ++a) {
      const AspectInfo& aspect = aspects_[a];
      std::vector<FilePlace> firsts;
      for (const ValueInfo& value : aspect.values) firsts.push_back(value.first);
      const std::vector<std::size_t> rank = ranks(firsts);
      std::vector<NameUse> values;
      values.reserve(aspect.values.size());
      for (std::size_t v = 0; v < aspect.values.size(); ++v) {
        values.push_back(NameUse{aspect.values[v].name, aspect.values[v].uses,
                                 aspect.declared && v == 0, rank[v]});
      }
      for (const auto& [once, meant] : similar_names(values)) {
        const ValueInfo& value = aspect.values[once];
        const ValueInfo& other = aspect.values[meant];
        warn(CodeId::SimilarName, value.first,
             fmt::format("value `{}` of `{}` is used only here; `{}` is used {}", value.name,
                         aspect.name, other.name, times(other.uses)),
             fmt::format("did you mean `{}`?", other.name));
      }
      if (aspect.empty_use && aspect.declared && !aspect.values.front().name.empty()) {
        warn(CodeId::EmptyValue, *aspect.empty_use,
             fmt::format("the condition names the empty value of `{}`, whose default is `{}`",
                         aspect.name, aspect.values.front().name),
             fmt::format("a value is missing after the colon: name the value meant, for "
                         "example `{}: {}`",
                         aspect.name, aspect.values.front().name));
      }
      if (aspect.from_aspect_file && aspect.uses == 0) {
        warn(CodeId::UnusedAspect, aspect.first,
             fmt::format("aspect `{}` of the aspect file is mentioned by no event", aspect.name),
             "remove it from the aspect file, or check how the events spell it");
      }
    }
    std::vector<FilePlace> firsts;
    for (const AspectInfo& aspect : aspects_) firsts.push_back(aspect.first);
    const std::vector<std::size_t> rank = ranks(firsts);
    std::vector<NameUse> names;
    names.reserve(aspects_.size());
    for (std::size_t a = 0; a < aspects_.size(); ++a) {
      const AspectInfo& aspect = aspects_[a];
      names.push_back(NameUse{aspect.name, aspect.uses + (aspect.declared ? 1 : 0),
                              aspect.declared, rank[a]});
    }
    for (const auto& [once, meant] : similar_names(names)) {
      warn(CodeId::SimilarName, aspects_[once].first,
           fmt::format("aspect `{}` is used only here; `{}` is used {}", aspects_[once].name,
                       aspects_[meant].name, times(names[meant].uses)),
           fmt::format("did you mean `{}`?", aspects_[meant].name));
    }
    for (const Mistyped& mistyped : mistyped_) {
      const AspectInfo& aspect = aspects_[mistyped.aspect];
      const ValueInfo& value = aspect.values[mistyped.value];
      warn(CodeId::MistypedChange, value.first,
           fmt::format("value `{}` of `{}` looks like a change mistyped", value.name, aspect.name),
           mistyped.meant.empty()
               ? std::string("a change is written `from > to`, with one greater-than sign")
               : fmt::format("a change is written `from > to`: did you mean `{}`?",
                             mistyped.meant));
    }
    result_.definition_files = definition_files_;
    return std::move(result_);
  }

 private:
  static std::string times(std::uint64_t uses) {
    return uses == 1 ? "once" : fmt::format("{} times", uses);
  }

  std::uint32_t add_file(std::string_view path) {
    files_.emplace_back(path);
    return static_cast<std::uint32_t>(files_.size() - 1);
  }

  void warn(CodeId code, FilePlace place, std::string message, std::string hint,
            std::vector<RelatedPlace> related = {}) {
    result_.warnings.push_back(Diagnostic{code, Place{files_[place.file], place.line, place.column},
                                          std::move(message), std::move(hint),
                                          std::move(related)});
  }
  void warn_at(CodeId code, Place place, std::string message, std::string hint) {
    result_.warnings.push_back(
        Diagnostic{code, std::move(place), std::move(message), std::move(hint), {}});
  }

  void check_bom(std::string_view text, std::uint32_t file) {
    if (!text.starts_with(kBom)) return;
    warn(CodeId::ByteOrderMark, FilePlace{file, 1, 1}, "the file starts with a byte order mark",
         "save the file as UTF-8 without a byte order mark (often called \"UTF-8\", not "
         "\"UTF-8 with BOM\"): the mark becomes part of the first line");
  }

  void check_script(std::string_view name, FilePlace place, std::string_view what) {
    const char32_t odd = first_mixed_script_letter(name);
    if (odd == 0) return;
    std::size_t pos = 0;
    char32_t first = 0;
    while (pos < name.size() && first == 0) {
      const char32_t c = loader::next_character(name, pos);
      if (script_name(c) != script_name(odd) && u_isalpha(static_cast<UChar32>(c))) first = c;
    }
    warn(CodeId::ConfusableCharacter, place,
         fmt::format("{} `{}` mixes scripts: {} among {} letters", what, name,
                     describe_character(odd), script_name(first)),
         "it looks like a letter of the other script but makes a different name: retype it");
  }

  // ----- the walk, as the loader walks ---------------------------------------

  void visit(const std::string& path, std::string_view name, std::vector<std::string>& segments,
             bool root) {
    const auto status = file_system_.status(path);
    if (!status) return;  // the load reports it
    switch (status->kind) {
      case loader::EntryKind::RegularFile: {
        if (loader::extension(name) == std::optional<std::string_view>("pvd")) {
          ++definition_files_;
          scan_definition_file(path, segments, root);
          return;
        }
        if (root) {
          result_.story_is_other_file = true;
          return;
        }
        std::string meant;
        if (looks_like_definition_file(name, meant)) {
          warn_at(CodeId::PassedOverFile, Place{path, 0, 0},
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
        directories_.emplace_back(status->device, status->inode);
        for (;;) {
          auto next = (*listing)->next();
          if (!next || !*next) break;  // a listing that breaks off is the load's error
          const loader::ListedEntry& entry = **next;
          if (!entry) continue;
          const std::string entry_name(*entry);
          const std::string entry_path = join_path(path, entry_name);
          const std::string_view entry_stem = loader::stem(entry_name);
          if (!loader::is_valid_utf8(entry_stem)) {
            const auto entry_status = file_system_.status(entry_path);
            const bool matters =
                loader::extension(entry_name) == std::optional<std::string_view>("pvd") ||
                (entry_status && entry_status->kind == loader::EntryKind::Directory);
            if (matters) {
              warn_at(CodeId::PassedOverFile, Place{entry_path, 0, 0},
                      fmt::format("`{}` is passed over: its name is not UTF-8",
                                  support::display_text(entry_name)),
                      "rename it with a name in UTF-8 for its events to be read");
            }
            continue;
          }
          segments.emplace_back(entry_stem);
          visit(entry_path, entry_name, segments, false);
          segments.pop_back();
        }
        directories_.pop_back();
        return;
      }
      case loader::EntryKind::Other:
        return;
    }
  }

  // ----- definition files -----------------------------------------------------

  struct OpenHeader {
    std::uint32_t line = 0;
    std::size_t level = 0;
    bool has_lines = false;
  };

  void scan_definition_file(const std::string& path, const std::vector<std::string>& segments,
                            bool single_file) {
    const auto text = read_whole_file(file_system_, path);
    if (!text) return;
    const std::uint32_t file = add_file(path);
    check_bom(*text, file);
    const std::vector<std::string_view> lines = split_lines(*text);
    syntax::HeaderStack stack;
    std::optional<OpenHeader> header;
    std::uint32_t event_lines = 0;
    std::uint32_t event_line = 1;
    for (std::uint32_t n = 1; n <= lines.size(); ++n) {
      const std::string_view line = lines[n - 1];
      if (!loader::is_valid_utf8(line)) return;  // the load drops the file
      if (syntax::trim(line).empty()) continue;
      if (line.front() == '#') {
        const std::size_t level = std::min(line.find_first_not_of('#'), line.size());
        finish_event(segments, stack, event_lines, FilePlace{file, event_line, 0});
        if (header && !header->has_lines && level <= header->level) opens_nothing(file, *header);
        auto parsed = syntax::parse_header_line(line, stack);
        const std::string_view name = syntax::trim(line.substr(level));
        if (auto* change = std::get_if<syntax::HeaderChange>(&parsed)) {
          syntax::apply(std::move(*change));
        } else {
          stack.emplace_back(name);  // as the recovering load keeps it
        }
        if (!loader::find_invalid_character(name)) {
          check_script(name, FilePlace{file, n, column_at(line, static_cast<std::size_t>(
                                                                    name.data() - line.data()))},
                       "header");
        }
        header = OpenHeader{n, level, false};
        event_lines = 0;
        event_line = n;
        continue;
      }
      if (single_file && !header) {
        declaration(line, file, n, false);
        continue;
      }
      ++event_lines;
      if (header) header->has_lines = true;
      conditions(line, file, n);
    }
    finish_event(segments, stack, event_lines, FilePlace{file, event_line, 0});
    if (header && !header->has_lines) opens_nothing(file, *header);
  }

  void opens_nothing(std::uint32_t file, const OpenHeader& header) {
    warn(CodeId::HeaderOpensNothing, FilePlace{file, header.line, 1},
         "this header opens no event and nests no header below it",
         "headers are never comments: a line that begins with a number sign is a header; put "
         "a comment after a condition on its line (`door: open # note`), or give the header "
         "lines of conditions");
  }

  void finish_event(const std::vector<std::string>& segments, const syntax::HeaderStack& stack,
                    std::uint32_t event_lines, FilePlace place) {
    if (event_lines == 0) return;
    std::vector<std::string_view> parts(segments.begin(), segments.end());
    parts.insert(parts.end(), stack.begin(), stack.end());
    std::string key;
    for (const std::string_view part : parts) {
      key += part;
      key += '\0';
    }
    auto [found, inserted] = event_names_.try_emplace(std::move(key), EventPlaces{});
    EventPlaces& events = found->second;
    if (events.places.size() == 1) events.shown = join_name(parts);
    events.places.push_back(place);
  }

  // Every event after the first of its name, in the order of file and line,
  // whatever the order of the walk.
  void report_duplicate_events() {
    std::vector<const EventPlaces*> duplicates;
    for (const auto& [key, events] : event_names_) {
      if (events.places.size() > 1) duplicates.push_back(&events);
    }
    for (const EventPlaces* events : duplicates) {
      std::vector<FilePlace> places = events->places;
      std::sort(places.begin(), places.end(),
                [&](const FilePlace& a, const FilePlace& b) { return before(a, b); });
      const FilePlace first = places.front();
      for (std::size_t i = 1; i < places.size(); ++i) {
        std::string hint = "give one of them another name";
        if (places[i].file != first.file) {
          hint +=
              ": names of files and folders lose everything from their last full stop, so "
              "`part.1` and `part.2` both give `part`";
        }
        warn(CodeId::DuplicateEventName, places[i],
             fmt::format("event `{}` has the same name as another event", events->shown), hint,
             {RelatedPlace{Place{files_[first.file], first.line, first.column},
                           "the other event of that name"}});
      }
    }
  }

  // ----- names ------------------------------------------------------------------

  std::uint32_t aspect(std::string_view name, FilePlace place) {
    const auto found = aspect_index_.find(name);
    if (found != aspect_index_.end()) return found->second;
    const auto id = static_cast<std::uint32_t>(aspects_.size());
    aspects_.emplace_back();
    aspects_.back().name = std::string(name);
    aspects_.back().first = place;
    aspect_index_.emplace(std::string(name), id);
    check_script(name, place, "aspect");
    return id;
  }

  std::uint32_t use_value(std::uint32_t aspect_id, std::string_view name, FilePlace place) {
    AspectInfo& info = aspects_[aspect_id];
    const auto found = info.value_index.find(name);
    if (found != info.value_index.end()) {
      ++info.values[found->second].uses;
      return found->second;
    }
    const auto id = static_cast<std::uint32_t>(info.values.size());
    info.values.push_back(ValueInfo{std::string(name), 1, place});
    info.value_index.emplace(std::string(name), id);
    if (!name.empty()) check_script(name, place, "value");
    return id;
  }

  void declaration(std::string_view line, std::uint32_t file, std::uint32_t n, bool aspect_file) {
    const std::string_view text = syntax::trim(line);
    const std::size_t colon = text.find(':');
    if (text.empty() || colon == std::string_view::npos) return;
    const std::string_view name = syntax::trim(text.substr(0, colon));
    const std::string_view fallback = syntax::trim(text.substr(colon + 1));
    if (loader::find_invalid_character(name) || loader::find_invalid_character(fallback)) return;
    if (aspect_index_.contains(name)) return;  // the load refuses it
    const FilePlace place{file, n, column_at(line, static_cast<std::size_t>(name.data() - line.data()))};
    const std::uint32_t id = aspect(name, place);
    aspects_[id].declared = true;
    aspects_[id].from_aspect_file = aspect_file;
    (void)use_value(id, fallback,
                    FilePlace{file, n,
                              column_at(line, static_cast<std::size_t>(fallback.data() - line.data()))});
  }

  struct NotReadable {};

  void conditions(std::string_view line, std::uint32_t file, std::uint32_t n) {
    const std::string_view text = line.substr(0, line.find('#'));
    const auto place_of = [&](std::string_view name) {
      return FilePlace{file, n, column_at(line, static_cast<std::size_t>(name.data() - line.data()))};
    };
    const auto read = [&](std::string_view condition,
                          syntax::LeafCount& out) -> tl::expected<void, NotReadable> {
      const std::size_t colon = condition.find(':');
      if (colon == std::string_view::npos) return tl::unexpected(NotReadable{});
      const std::string_view aspect_name = syntax::trim(condition.substr(0, colon));
      if (loader::find_invalid_character(aspect_name)) return tl::unexpected(NotReadable{});
      const std::uint32_t id = aspect(aspect_name, place_of(aspect_name));
      ++aspects_[id].uses;
      std::string_view values = condition.substr(colon + 1);
      std::size_t pieces = 0;
      for (;;) {
        const std::size_t semicolon = values.find(';');
        const std::string_view piece = values.substr(0, semicolon);
        const std::size_t arrow = piece.find('>');
        const std::string_view from = syntax::trim(piece.substr(0, arrow));
        const std::string_view to =
            arrow == std::string_view::npos ? from : syntax::trim(piece.substr(arrow + 1));
        if (loader::find_invalid_character(from) || loader::find_invalid_character(to)) {
          return tl::unexpected(NotReadable{});
        }
        const std::size_t known = aspects_[id].values.size();
        const std::uint32_t from_id = use_value(id, from, place_of(from));
        if (from_id == known && mistyped(from)) {
          std::string meant;
          if (arrow != std::string_view::npos) {
            std::string_view stripped = from;
            while (!stripped.empty() && (stripped.back() == '-' || stripped.back() == '=')) {
              stripped.remove_suffix(1);
            }
            meant = fmt::format("{}: {} > {}", aspect_name, syntax::trim(stripped), to);
          }
          mistyped_.push_back(Mistyped{id, from_id, std::move(meant)});
        }
        if (arrow != std::string_view::npos) {
          const std::size_t before = aspects_[id].values.size();
          const std::uint32_t to_id = use_value(id, to, place_of(to));
          if (to_id == before && mistyped(to)) mistyped_.push_back(Mistyped{id, to_id, {}});
        }
        if ((from.empty() || to.empty()) && !aspects_[id].empty_use) {
          aspects_[id].empty_use = place_of(from.empty() ? from : to);
        }
        out.push_leaf();
        ++pieces;
        if (semicolon == std::string_view::npos) break;
        values = values.substr(semicolon + 1);
      }
      if (pieces >= 2) out.push_group(syntax::ExpressionKind::Or, pieces);
      return {};
    };
    syntax::LeafCount count;
    (void)syntax::parse_expression_into(text, read, count);
  }

  static bool mistyped(std::string_view value) {
    return value.ends_with('-') || value.ends_with('=') || value.starts_with('>');
  }

  const loader::FileSystem& file_system_;
  ScanResult result_;
  std::uint64_t definition_files_ = 0;
  std::vector<std::string> files_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> directories_;
  std::vector<AspectInfo> aspects_;
  TextMap<std::uint32_t> aspect_index_;
  struct EventPlaces {
    std::vector<FilePlace> places;
    std::string shown;  // the name as messages show it, once it is needed
  };
  TextMap<EventPlaces> event_names_;
  std::vector<Mistyped> mistyped_;
};

}  // namespace

ScanResult scan_story(const loader::FileSystem& file_system, std::string_view story_path,
                      std::optional<std::string_view> aspect_path) {
  Scanner scanner(file_system);
  if (aspect_path) scanner.scan_aspect_file(*aspect_path);
  scanner.walk(story_path);
  return scanner.finish();
}

}  // namespace plotweave::lint
