// One story of the workspace: reading it, and answering the editor about it.
#include "lsp/workspace.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "explore/compact_story.h"
#include "explore/explore.h"
#include "loader/condition_names.h"
#include "lsp/uri.h"
#include "model/relations.h"
#include "support/display_text.h"
#include "support/utf8.h"
#include "syntax/white_space.h"

namespace plotweave::lsp {

using nlohmann::json;

namespace {

constexpr int kSymbolNamespace = 3;
constexpr int kSymbolEvent = 24;
constexpr int kCompletionEnumMember = 20;
constexpr int kCompletionVariable = 6;
constexpr std::size_t kMaxCompletions = 1000;
// Stories of at most this many alternatives are also searched exactly as
// they are checked (within the states of the setting); larger ones get the
// fixpoint alone, which is linear.
constexpr std::size_t kSearchAlternatives = 2000;

std::string joined(const std::vector<std::string>& segments) {
  std::string text;
  for (const auto& segment : segments) {
    if (!text.empty()) text += " \u25B6 ";
    text += support::display_text(segment);
  }
  return text;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// The bytes of the first `characters` characters of `line`.
std::size_t byte_of_character(std::string_view line, std::uint32_t characters) {
  std::size_t pos = 0;
  for (std::uint32_t i = 0; i < characters && pos < line.size(); ++i) {
    ++pos;
    while (pos < line.size() && (static_cast<unsigned char>(line[pos]) & 0xC0U) == 0x80U) ++pos;
  }
  return pos;
}

// Where the name or character at `begin` ends: a name runs to the next
// character that ends names (":;>&|()#") or the line's end, trimmed; any other
// character is one alone.
std::size_t name_end(std::string_view line, std::size_t begin) {
  if (begin >= line.size()) return line.size();
  const auto c = static_cast<unsigned char>(line[begin]);
  const bool name = c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                    (c >= 'a' && c <= 'z') || c == '_' || c == '-';
  if (!name) return byte_of_character(line.substr(begin), 1) + begin;
  std::size_t end = line.find_first_of(":;>&|()#", begin);
  if (end == std::string_view::npos) end = line.size();
  const std::string_view run = syntax::trim(line.substr(begin, end - begin));
  return begin + run.size();
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

std::string shown(std::string_view name) {
  if (name.empty()) return "(empty)";
  return "`" + support::display_text(name) + "`";
}

}  // namespace

bool Workspace::owns(std::string_view path) const {
  if (path == root_) return true;
  if (aspect_path_ && path == *aspect_path_) return true;
  if (path.size() > root_.size() && path.starts_with(root_)) {
    return root_.ends_with('/') || path[root_.size()] == '/';
  }
  return false;
}

void Workspace::check(const loader::FileSystem& file_system, const Settings& settings) {
  ++checks_;
  // The aspect file: the setting's, or the root folder's "*.aspects".
  aspect_path_.reset();
  if (settings.aspects && !settings.aspects->empty()) {
    aspect_path_ = settings.aspects->front() == '/' ? *settings.aspects
                                                    : root_ + "/" + *settings.aspects;
  } else if (auto listing = file_system.list(root_)) {
    std::vector<std::string> candidates;
    for (auto entry = (*listing)->next(); entry && *entry; entry = (*listing)->next()) {
      if (**entry && (**entry)->size() > 8 && (**entry)->ends_with(".aspects")) {
        candidates.emplace_back(***entry);
      }
    }
    std::sort(candidates.begin(), candidates.end());
    if (!candidates.empty()) aspect_path_ = root_ + "/" + candidates.front();
  }

  snapshot_ = std::make_unique<Snapshot>(file_system, root_, aspect_path_);
  std::map<std::string, IndexedFile, std::less<>> previous;
  for (auto& file : files_) previous.emplace(file.file.path, std::move(file));
  files_.clear();
  file_by_path_.clear();
  for (const StoryFile& file : snapshot_->files()) {
    IndexedFile indexed{file, nullptr, nullptr};
    if (file.text) {
      const auto old = previous.find(file.path);
      if (old != previous.end() && old->second.file.text && old->second.file.role == file.role &&
          old->second.file.segments == file.segments && *old->second.file.text == *file.text) {
        indexed.file.text = old->second.file.text;
        indexed.index = old->second.index;
        indexed.lines = old->second.lines;
      } else {
        indexed.index = std::make_shared<const FileIndex>(
            index_file(*file.text, file.role, file.segments));
        indexed.lines = std::make_shared<const LineIndex>(*file.text);
      }
    } else {
      indexed.index = std::make_shared<const FileIndex>();
    }
    file_by_path_.emplace(file.path, files_.size());
    files_.push_back(std::move(indexed));
  }

  check_ = check_story(*snapshot_, root_, aspect_path_);
  // The index's events are the model's where file and line agree.
  event_ids_.assign(files_.size(), {});
  for (std::size_t i = 0; i < files_.size(); ++i) {
    event_ids_[i].assign(files_[i].index->events.size(), std::nullopt);
  }
  if (check_.story) {
    // Events come file by file: the file found for one serves the next.
    std::string_view last_path;
    auto file = file_by_path_.end();
    for (std::size_t e = 0; e < check_.story->model().event_count(); ++e) {
      const loader::SourceLocation location = check_.story->event_location(e);
      if (location.file.data() != last_path.data() || location.file != last_path) {
        file = file_by_path_.find(location.file);
        last_path = location.file;
      }
      if (file == file_by_path_.end()) continue;
      const auto& events = files_[file->second].index->events;
      const auto found = std::lower_bound(
          events.begin(), events.end(), location.line,
          [](const IndexedEvent& event, std::uint32_t line) { return event.line < line; });
      if (found != events.end() && found->line == location.line) {
        event_ids_[file->second][static_cast<std::size_t>(found - events.begin())] = e;
      }
    }
  }
  {
    // A story with errors adds its names to those of the last whole one.
    if (check_.loaded) last_names_.clear();
    const loader::SymbolTable& names = check_.story->names();
    for (std::size_t a = 0; a < check_.story->model().aspect_count(); ++a) {
      std::vector<std::string>& values = last_names_[std::string(names.aspect_name(a))];
      if (check_.loaded) values.clear();
      for (std::size_t v = 0; v < names.value_count(a); ++v) {
        const std::string_view value = names.value_name(a, v);
        if (check_.loaded || std::find(values.begin(), values.end(), value) == values.end()) {
          values.emplace_back(value);
        }
      }
    }
  }
  analyzed_ = false;
  reset_verdicts();
}

void Workspace::analyze(const Settings& settings) {
  if (!snapshot_) return;
  findings_ = story_warnings(check_);
  if (check_.loaded) find_unused(findings_);
  explore(settings);
  analyzed_texts_.clear();
  for (const IndexedFile& file : files_) analyzed_texts_[file.file.path] = file.file.text;
  warnings_json_.clear();
  for (const Problem& problem : findings_) {
    warnings_json_[uri_from_path(problem.path)].push_back(diagnostic_of(problem));
  }
  ++analysis_generation_;
  analyzed_ = true;
}

void Workspace::reset_verdicts() {
  // The exploration fills them in; until then an event shows its ways alone.
  verdicts_.assign(check_.story->model().event_count(), EventVerdict{});
}

const Workspace::EventVerdict& Workspace::verdict(std::uint64_t event) const {
  EventVerdict& verdict = verdicts_[event];
  if (verdict.lens.empty()) {
    verdict.ways = check_.story->model().event(event).alternative_count();
    verdict.lens = plural(verdict.ways, "way", "ways");
    verdict.hover = verdict.lens;
  }
  return verdict;
}

std::vector<std::string> Workspace::watched_paths() const {
  std::vector<std::string> paths{root_};
  if (aspect_path_) paths.push_back(*aspect_path_);
  if (snapshot_) {
    for (const StoryFile& file : snapshot_->files()) paths.push_back(file.path);
    for (const std::string& directory : snapshot_->directories()) paths.push_back(directory);
  }
  return paths;
}

void Workspace::find_unused(std::vector<Problem>& problems) const {
  const loader::Story& story = *check_.story;
  // First the unused names, from the model; then one pass over the text
  // finds where each is first written.
  std::vector<Target> unused;
  const model::Relations relations(story.model());
  for (std::size_t a = 0; a < story.model().aspect_count(); ++a) {
    const model::EventIdList mentioned_by = relations.mentioned_by(a);
    // Aspects that no event mentions are the lint's to report.
    if (mentioned_by.empty()) continue;
    std::vector<bool> used(story.value_count(a), false);
    for (const model::EventId event : mentioned_by) {
      const model::Event e = story.model().event(event);
      for (std::size_t k = 0; k < e.alternative_count(); ++k) {
        for (const model::Entry change : e.alternative(k)) {
          if (change.aspect != a) continue;
          used[change.from] = true;
          used[change.to] = true;
        }
      }
    }
    // The default (value 0) is where every play starts: always in use.
    for (std::size_t v = 1; v < used.size(); ++v) {
      if (!used[v]) {
        unused.push_back(Target{Mention::Kind::Value, std::string(story.aspect_name(a)),
                                std::string(story.value_name(a, v))});
      }
    }
  }
  if (unused.empty()) return;
  std::map<std::string_view, std::vector<std::size_t>> by_aspect;
  for (std::size_t i = 0; i < unused.size(); ++i) by_aspect[unused[i].aspect].push_back(i);
  std::vector<std::optional<Place>> places(unused.size());
  for (const IndexedFile& file : files_) {
    for (const Mention& mention : file.index->mentions) {
      const auto it = by_aspect.find(mention.aspect);
      if (it == by_aspect.end()) continue;
      for (const std::size_t i : it->second) {
        if (!places[i] && unused[i].kind == mention.kind &&
            (mention.kind == Mention::Kind::Aspect || unused[i].value == mention.value)) {
          places[i] = Place{&file.file, &mention};
        }
      }
    }
  }
  for (std::size_t i = 0; i < unused.size(); ++i) {
    if (!places[i]) continue;
    const Target& target = unused[i];
    const bool is_aspect = target.kind == Mention::Kind::Aspect;
    Problem problem;
    problem.path = places[i]->file->path;
    problem.line = places[i]->mention->line;
    problem.column = 0;
    problem.subject = is_aspect ? target.aspect : target.value;
    problem.message = is_aspect ? fmt::format("No event uses the aspect {}", shown(target.aspect))
                                : fmt::format("No event uses the value {} of {}",
                                              shown(target.value), shown(target.aspect));
    problem.code = is_aspect ? "unused-aspect" : "unused-value";
    problem.severity = Severity::Hint;
    problem.unnecessary = true;
    problem.begin = places[i]->mention->begin;
    problem.end = places[i]->mention->end;
    problems.push_back(std::move(problem));
  }
}

void Workspace::explore(const Settings& settings) {
  const loader::Story& story = *check_.story;
  reset_verdicts();
  // A story with errors is only part of itself: what it could reach says
  // nothing of the whole.
  if (!check_.loaded) return;

  const explore::CompactStory compact = explore::compact_story(story);
  explore::ExploreOptions options;
  // The exact search only where it stays quick: small stories, a bounded
  // number of states; the fixpoint always.
  options.max_states =
      compact.alternative_count() <= kSearchAlternatives ? settings.search_states : 0;
  options.examples = 3;
  const explore::Exploration exploration = explore::explore_story(compact, options);
  const bool complete = exploration.search.complete;

  const auto condition_text = [&](const explore::Condition& c) {
    return fmt::format("{}: {}", support::display_text(story.aspect_name(c.aspect)),
                       support::display_text(story.value_name(c.aspect, c.value)));
  };
  // What brings each blocked condition about, for the why of a never.
  const std::vector<std::uint64_t> starts = compact.condition_starts();
  std::vector<std::vector<std::uint64_t>> bringers(starts.back());
  for (std::size_t e = 0; e < compact.event_count(); ++e) {
    for (std::uint32_t alt = compact.event_starts[e]; alt < compact.event_starts[e + 1]; ++alt) {
      for (const explore::CompactEntry& entry : compact.entries_of(alt)) {
        if (entry.from == entry.to) continue;
        auto& list = bringers[starts[entry.aspect] + entry.to];
        if (list.empty() || list.back() != e) list.push_back(e);
      }
    }
  }
  const auto why = [&](const explore::Condition& c) {
    const auto& list = bringers[starts[c.aspect] + c.value];
    if (list.empty()) return std::string("nothing brings it about");
    std::string out = "only ";
    for (std::size_t i = 0; i < list.size() && i < 3; ++i) {
      if (i > 0) out += ", ";
      std::vector<std::string> name;
      for (const std::string_view segment : story.event_name(list[i])) name.emplace_back(segment);
      out += "\"" + joined(name) + "\"";
    }
    if (list.size() > 3) out += fmt::format(" and {} more", list.size() - 3);
    out += list.size() == 1 ? " brings it about, and it can never happen itself"
                            : " bring it about, and they can never happen themselves";
    return out;
  };

  for (std::size_t e = 0; e < exploration.events.size() && e < verdicts_.size(); ++e) {
    const explore::EventResult& result = exploration.events[e];
    (void)verdict(e);
    EventVerdict& verdict = verdicts_[e];
    if (result.verdict == explore::Verdict::Reachable) {
      const std::uint64_t steps = exploration.paths.distance(result.at.node);
      const std::string reach = steps == 0 ? "possible at the start"
                                           : "reachable in " + plural(steps, "step", "steps");
      verdict.lens += " \u00B7 " + reach;
      verdict.hover += " \u00B7 " + reach;
      continue;
    }
    if (result.verdict == explore::Verdict::Unknown) {
      verdict.hover += complete || options.max_states == 0
                           ? " \u00B7 not proved impossible (the story is too large to search as you type)"
                           : fmt::format(" \u00B7 not found within {} states", options.max_states);
      continue;
    }
    // Never: what blocks it, from the fixpoint; or the search alone.
    std::string needs;
    std::string whys;
    for (const explore::AlternativeResult& alternative : result.alternatives) {
      std::string one;
      for (const explore::Condition& c : alternative.blocked_by) {
        if (!one.empty()) one += " & ";
        one += condition_text(c);
        whys += fmt::format("\n- `{}`: {}", condition_text(c), why(c));
      }
      if (one.empty()) continue;
      if (!needs.empty()) needs += " or ";
      needs += one;
    }
    const std::string text = result.alternatives.empty() ? "never possible: it has no way"
                             : needs.empty() ? "never possible: no reachable state allows it"
                                             : "never possible: needs " + needs;
    verdict.lens = text;
    verdict.hover = plural(verdict.ways, "way", "ways") + " \u00B7 " + text + whys;
    const loader::SourceLocation place = story.event_location(e);
    Problem problem;
    problem.path = std::string(place.file);
    problem.line = place.line;
    problem.message = result.alternatives.empty()
                          ? "This event can never happen: it has no way"
                          : needs.empty() ? "This event can never happen: no reachable state allows it"
                                          : "This event can never happen: it needs " + needs;
    problem.code = "never-possible";
    problem.severity = Severity::Warning;
    problem.whole_header = true;
    findings_.push_back(std::move(problem));
  }
  for (const explore::ConditionResult& result : exploration.conditions) {
    if (result.verdict != explore::Verdict::Never) continue;
    const explore::Condition& c = result.condition;
    const loader::SourceLocation place = story.value_location(c.aspect, c.value);
    if (place.line == 0) continue;
    Problem problem;
    problem.path = std::string(place.file);
    problem.line = place.line;
    problem.subject = story.value_name(c.aspect, c.value);
    // The exact place of the name, from the index of the text.
    if (const IndexedFile* file = find_file(place.file)) {
      const auto& mentions = file->index->mentions;
      for (const Mention& m : mentions) {
        if (m.line == place.line && m.kind == Mention::Kind::Value &&
            m.aspect == story.aspect_name(c.aspect) && m.value == problem.subject) {
          problem.begin = m.begin;
          problem.end = m.end;
          break;
        }
      }
    }
    problem.message = fmt::format("`{}` can never hold: {}", condition_text(c),
                                  result.proof == explore::Proof::Fixpoint
                                      ? why(c)
                                      : std::string("no reachable state has it"));
    problem.code = "never-holds";
    problem.severity = Severity::Warning;
    findings_.push_back(std::move(problem));
  }
  for (const explore::StateExample& example : exploration.stuck.examples) {
    const explore::Path path = exploration.paths.path_to(example.node);
    if (path.empty()) continue;
    const loader::SourceLocation place = story.event_location(path.back().event);
    std::string values;
    for (const explore::Condition& c : example.values) {
      if (!values.empty()) values += ", ";
      values += condition_text(c);
    }
    Problem problem;
    problem.path = std::string(place.file);
    problem.line = place.line;
    problem.message = fmt::format(
        "Play can get stuck after this event ({} from the start): no step leads on{}",
        plural(path.size(), "step", "steps"), values.empty() ? "" : " with " + values);
    problem.code = "stuck";
    problem.severity = Severity::Warning;
    problem.whole_header = true;
    findings_.push_back(std::move(problem));
  }
}

std::optional<std::uint64_t> Workspace::event_id(std::size_t file, std::size_t event) const {
  return event_ids_[file][event];
}

const Workspace::IndexedFile* Workspace::find_file(std::string_view path) const {
  const auto it = file_by_path_.find(path);
  return it == file_by_path_.end() ? nullptr : &files_[it->second];
}

std::optional<std::uint32_t> Workspace::byte_at(const IndexedFile& file, std::uint32_t line,
                                                std::uint32_t character) const {
  if (!file.lines || line >= file.lines->line_count()) return std::nullopt;
  return static_cast<std::uint32_t>(byte_offset(file.lines->line(line), character));
}

const Mention* Workspace::mention_at(const IndexedFile& file, std::uint32_t line,
                                     std::size_t byte) const {
  const auto& mentions = file.index->mentions;
  const auto first = std::lower_bound(
      mentions.begin(), mentions.end(), line + 1,
      [](const Mention& m, std::uint32_t l) { return m.line < l; });
  for (auto it = first; it != mentions.end() && it->line == line + 1; ++it) {
    if (it->begin <= byte && byte <= it->end && it->end > it->begin) return &*it;
  }
  return nullptr;
}

Workspace::Pointed Workspace::mention_under(std::string_view path, std::uint32_t line,
                                            std::uint32_t character) const {
  Pointed pointed;
  pointed.file = find_file(path);
  if (pointed.file == nullptr) return pointed;
  if (const auto byte = byte_at(*pointed.file, line, character)) {
    pointed.mention = mention_at(*pointed.file, line, *byte);
  }
  return pointed;
}

const Header* Workspace::header_at(const IndexedFile& file, std::uint32_t line) const {
  for (const Header& header : file.index->headers) {
    if (header.line == line + 1) return &header;
  }
  return nullptr;
}

std::vector<Place> Workspace::mentions_of(const Target& target) const {
  std::vector<Place> places;
  for (const IndexedFile& file : files_) {
    for (const Mention& mention : file.index->mentions) {
      if (mention.kind == target.kind && mention.aspect == target.aspect &&
          (target.kind == Mention::Kind::Aspect || mention.value == target.value)) {
        places.push_back(Place{&file.file, &mention});
      }
    }
  }
  return places;
}

json Workspace::range_of(const IndexedFile& file, std::uint32_t line, std::uint32_t begin,
                         std::uint32_t end) const {
  const std::string_view text = file.lines ? file.lines->line(line) : std::string_view();
  return json{{"start", {{"line", line}, {"character", utf16_column(text, begin)}}},
              {"end", {{"line", line}, {"character", utf16_column(text, end)}}}};
}

json Workspace::location_of(const Place& place) const {
  const IndexedFile& file = *find_file(place.file->path);
  return json{{"uri", uri_from_path(place.file->path)},
              {"range", range_of(file, place.mention->line - 1, place.mention->begin,
                                 place.mention->end)}};
}

json Workspace::diagnostic_of(const Problem& problem) const {
  const IndexedFile* file = find_file(problem.path);
  const std::uint32_t line = problem.line == 0 ? 0 : problem.line - 1;
  std::string_view text;
  if (file != nullptr && file->lines) text = file->lines->line(line);
  std::size_t begin = 0;
  std::size_t end = text.size();
  if (problem.end > problem.begin) {
    begin = std::min<std::size_t>(problem.begin, text.size());
    end = std::min<std::size_t>(problem.end, text.size());
  } else if (problem.column > 0) {
    begin = byte_of_character(text, problem.column - 1);
    if (!problem.subject.empty()) {
      end = std::min(text.size(), begin + problem.subject.size());
    } else {
      end = name_end(text, begin);
    }
  } else if (!problem.subject.empty() && problem.line > 0) {
    // The first occurrence of the name as a whole name, else anywhere.
    const std::size_t found = text.find(problem.subject);
    if (found != std::string_view::npos) {
      begin = found;
      end = found + problem.subject.size();
    }
  }
  if (problem.whole_header && text.starts_with('#')) {
    const std::size_t level = std::min(text.find_first_not_of('#'), text.size());
    const std::string_view name = syntax::trim(text.substr(level));
    if (!name.empty()) {
      begin = static_cast<std::size_t>(name.data() - text.data());
      end = begin + name.size();
    }
  } else if (problem.column == 0 && problem.end == 0 && begin == 0 && end == text.size()) {
    // The whole line, without its indentation.
    const std::string_view trimmed = syntax::trim(text);
    if (!trimmed.empty()) {
      begin = static_cast<std::size_t>(trimmed.data() - text.data());
      end = begin + trimmed.size();
    }
  }
  json diagnostic{
      {"range",
       {{"start", {{"line", line}, {"character", utf16_column(text, begin)}}},
        {"end", {{"line", line}, {"character", utf16_column(text, end)}}}}},
      {"severity", static_cast<int>(problem.severity)},
      {"source", "plotweave"},
      {"message", support::display_text(problem.message) +
                      (problem.hint.empty() ? "" : "\n" + support::display_text(problem.hint))}};
  if (!problem.code.empty()) diagnostic["code"] = problem.code;
  for (const RelatedProblem& related : problem.related) {
    const IndexedFile* other = find_file(related.path);
    const std::uint32_t other_line = related.line == 0 ? 0 : related.line - 1;
    const std::string_view other_text =
        other != nullptr && other->lines ? other->lines->line(other_line) : std::string_view();
    const std::size_t at = related.column == 0 ? 0 : byte_of_character(other_text, related.column - 1);
    const std::size_t to = related.column == 0 ? other_text.size() : name_end(other_text, at);
    diagnostic["relatedInformation"].push_back(json{
        {"location",
         {{"uri", uri_from_path(related.path)},
          {"range",
           {{"start", {{"line", other_line}, {"character", utf16_column(other_text, at)}}},
            {"end", {{"line", other_line}, {"character", utf16_column(other_text, to)}}}}}}},
        {"message", support::display_text(related.message)}});
  }
  if (problem.unnecessary) diagnostic["tags"] = json::array({1});
  return diagnostic;
}

std::vector<std::pair<std::string, json>> Workspace::diagnostic_updates() {
  // The errors are few and made anew; the warnings were made once by the
  // analysis, per file, and are shown while their file is unchanged.
  std::map<std::string, json> errors;
  for (const Problem& problem : check_.problems) {
    errors[uri_from_path(problem.path)].push_back(diagnostic_of(problem));
  }
  std::map<std::string, Published> current;
  for (const IndexedFile& file : files_) {
    Published& state = current[uri_from_path(file.file.path)];
    const auto read = analyzed_texts_.find(file.file.path);
    if (read != analyzed_texts_.end() && read->second == file.file.text) {
      state.warnings = analysis_generation_;
    }
  }
  for (auto& [uri, list] : errors) current[uri].errors = std::move(list);
  std::vector<std::pair<std::string, json>> updates;
  const auto whole = [&](const std::string& uri, const Published& state) {
    json list = state.errors.is_array() ? state.errors : json::array();
    if (state.warnings != 0) {
      const auto found = warnings_json_.find(uri);
      if (found != warnings_json_.end()) list.insert(list.end(), found->second.begin(), found->second.end());
    }
    return list;
  };
  for (auto& [uri, state] : current) {
    state.empty = state.errors.is_null() &&
                  (state.warnings == 0 || !warnings_json_.contains(uri));
    const auto old = published_.find(uri);
    const bool changed = old == published_.end()
                             ? !state.empty
                             : old->second.errors != state.errors ||
                                   (old->second.warnings != state.warnings &&
                                    !(old->second.empty && state.empty));
    if (changed) updates.emplace_back(uri, whole(uri, state));
  }
  for (const auto& [uri, state] : published_) {
    if (!current.contains(uri) && !state.empty) updates.emplace_back(uri, json::array());
  }
  published_ = std::move(current);
  return updates;
}

std::vector<std::string> Workspace::withdraw_diagnostics() {
  std::vector<std::string> uris;
  for (const auto& [uri, state] : published_) {
    if (!state.empty) uris.push_back(uri);
  }
  published_.clear();
  return uris;
}

json Workspace::document_symbols(std::string_view path) const {
  json result = json::array();
  const IndexedFile* file = find_file(path);
  if (file == nullptr) return result;
  const FileIndex& index = *file->index;
  const std::size_t file_number = static_cast<std::size_t>(file - files_.data());
  const auto last_line = static_cast<std::uint32_t>(file->lines ? file->lines->line_count() : 1);
  const auto symbol_of_event = [&](std::size_t e) -> std::string {
    const auto id = event_id(file_number, e);
    if (!id) return {};
    return verdict(*id).lens;
  };
  // The event before the first header, named by the file's stem.
  for (std::size_t e = 0; e < index.events.size(); ++e) {
    const IndexedEvent& event = index.events[e];
    if (event.header >= 0) continue;
    const std::string name = event.name.empty() ? "(story)" : joined({event.name.back()});
    result.push_back(json{{"name", name},
                          {"detail", symbol_of_event(e)},
                          {"kind", kSymbolEvent},
                          {"range", range_of(*file, event.line - 1, 0, 0)},
                          {"selectionRange", range_of(*file, event.line - 1, 0, 0)}});
    result.back()["range"]["end"] = json{{"line", event.last_line - 1}, {"character", 0}};
  }
  // Headers nest by level: each ends where the next one of its level or
  // shallower begins.
  struct Open {
    std::uint32_t level;
    json symbol;
  };
  std::vector<Open> stack;
  const auto close = [&](std::uint32_t end_line) {
    Open open = std::move(stack.back());
    stack.pop_back();
    open.symbol["range"]["end"] = json{{"line", end_line}, {"character", 0}};
    json& parent = stack.empty() ? result : stack.back().symbol["children"];
    parent.push_back(std::move(open.symbol));
  };
  for (const Header& header : index.headers) {
    while (!stack.empty() && stack.back().level >= header.level) close(header.line - 1);
    json symbol{{"name", header.name.empty() ? std::string("(unnamed)")
                                              : support::display_text(header.name)},
                {"kind", header.event >= 0 ? kSymbolEvent : kSymbolNamespace},
                {"range", range_of(*file, header.line - 1, 0, header.name_end)},
                {"selectionRange",
                 range_of(*file, header.line - 1, header.name_begin, header.name_end)},
                {"children", json::array()}};
    if (header.event >= 0) {
      const std::string detail = symbol_of_event(static_cast<std::size_t>(header.event));
      if (!detail.empty()) symbol["detail"] = detail;
    }
    stack.push_back(Open{header.level, std::move(symbol)});
  }
  while (!stack.empty()) close(last_line);
  return result;
}

void Workspace::workspace_symbols(std::string_view query, std::size_t limit, json& out) const {
  const std::string needle = lower_ascii(query);
  for (const IndexedFile& file : files_) {
    for (const IndexedEvent& event : file.index->events) {
      if (out.size() >= limit) return;
      const std::string name = joined(event.name);
      if (!needle.empty() && lower_ascii(name).find(needle) == std::string::npos) continue;
      std::uint32_t begin = 0;
      std::uint32_t end = 0;
      if (event.header >= 0) {
        const Header& header = file.index->headers[static_cast<std::size_t>(event.header)];
        begin = header.name_begin;
        end = header.name_end;
      }
      out.push_back(json{{"name", name.empty() ? std::string("(unnamed)") : name},
                         {"kind", kSymbolEvent},
                         {"location",
                          {{"uri", uri_from_path(file.file.path)},
                           {"range", range_of(file, event.line - 1, begin, end)}}}});
    }
  }
}

json Workspace::completion(std::string_view path, std::string_view line_text,
                           std::size_t byte) const {
  json items = json::array();
  json result{{"isIncomplete", false}, {"items", items}};
  byte = std::min(byte, line_text.size());
  const std::string_view before = line_text.substr(0, byte);
  const bool aspect_file = aspect_path_ && path == *aspect_path_;
  if (!aspect_file && !before.empty() && before.front() == '#') return result;  // a header
  if (!aspect_file && before.find('#') != std::string_view::npos) return result;  // a comment
  std::string_view segment = before;
  if (!aspect_file) {
    const std::size_t cut = before.find_last_of("&|()");
    if (cut != std::string_view::npos) segment = before.substr(cut + 1);
  }
  const std::size_t colon = segment.find(':');
  std::set<std::string, std::less<>> names;
  std::string_view word;
  bool values = false;
  if (colon == std::string_view::npos) {
    word = syntax::trim(segment);
    for (const auto& [aspect, list] : last_names_) names.insert(aspect);
    // A story that loads holds every name of its text; one that does not
    // adds what its text (the open buffers' among it) mentions.
    for (const IndexedFile& f : check_.loaded ? std::span<const IndexedFile>() : std::span<const IndexedFile>(files_)) {
      for (const Mention& m : f.index->mentions) {
        if (m.kind == Mention::Kind::Aspect) names.insert(m.aspect);
      }
    }
  } else {
    values = true;
    const std::string_view aspect = syntax::trim(segment.substr(0, colon));
    const std::string_view rest = segment.substr(colon + 1);
    const std::size_t cut = rest.find_last_of(";>");
    word = syntax::trim(cut == std::string_view::npos ? rest : rest.substr(cut + 1));
    if (const auto it = last_names_.find(aspect); it != last_names_.end()) {
      names.insert(it->second.begin(), it->second.end());
    }
    for (const IndexedFile& f : check_.loaded ? std::span<const IndexedFile>() : std::span<const IndexedFile>(files_)) {
      for (const Mention& m : f.index->mentions) {
        if (m.kind == Mention::Kind::Value && m.aspect == aspect) names.insert(m.value);
      }
    }
  }
  const std::string prefix = lower_ascii(word);
  for (const std::string& name : names) {
    if (name.empty() || !support::is_valid_utf8(name)) continue;
    if (!prefix.empty() && !lower_ascii(name).starts_with(prefix)) continue;
    if (result["items"].size() >= kMaxCompletions) {
      result["isIncomplete"] = true;
      break;
    }
    result["items"].push_back(
        json{{"label", name},
             {"kind", values ? kCompletionEnumMember : kCompletionVariable},
             {"detail", values ? "value" : "aspect"}});
  }
  return result;
}

std::string Workspace::aspect_hover(const Target& target) const {
  std::string text;
  const std::vector<Place> places = mentions_of(target);
  const loader::Story* story = check_.story.get();
  std::optional<std::size_t> id;
  if (story != nullptr) id = story->find_aspect(target.aspect);
  if (target.kind == Mention::Kind::Value) {
    text = fmt::format("**{}**: value of the aspect {}", shown(target.value), shown(target.aspect));
  } else {
    text = fmt::format("**{}**: aspect", shown(target.aspect));
  }
  if (!id) {
    text += fmt::format("\n\n{} in the text (the story does not load)",
                        plural(places.size(), "mention", "mentions"));
    return text;
  }
  const loader::SymbolTable& names = story->names();
  const std::size_t value_count = names.value_count(*id);
  std::vector<std::size_t> required(value_count, 0);
  std::vector<std::size_t> changed(value_count, 0);
  const model::Relations relations(story->model());
  const model::EventIdList mentioned_by = relations.mentioned_by(*id);
  for (const model::EventId event : mentioned_by) {
    std::vector<bool> requires_value(value_count, false);
    std::vector<bool> changes_value(value_count, false);
    const model::Event e = story->model().event(event);
    for (std::size_t k = 0; k < e.alternative_count(); ++k) {
      for (const model::Entry change : e.alternative(k)) {
        if (change.aspect != *id) continue;
        requires_value[change.from] = true;
        if (change.to != change.from) changes_value[change.to] = true;
      }
    }
    for (std::size_t v = 0; v < value_count; ++v) {
      required[v] += requires_value[v] ? 1 : 0;
      changed[v] += changes_value[v] ? 1 : 0;
    }
  }
  text += fmt::format("\n\ndefault {}; {} events mention it", shown(names.value_name(*id, 0)),
                      mentioned_by.size());
  text += "\n";
  for (std::size_t v = 0; v < value_count; ++v) {
    if (target.kind == Mention::Kind::Value && names.value_name(*id, v) != target.value) continue;
    text += fmt::format("\n- {}: required by {}, set by {}", shown(names.value_name(*id, v)),
                        plural(required[v], "event", "events"),
                        plural(changed[v], "event", "events"));
  }
  return text;
}

json Workspace::hover(std::string_view path, std::uint32_t line, std::uint32_t character) const {
  const IndexedFile* file = find_file(path);
  if (file == nullptr) return nullptr;
  const auto byte = byte_at(*file, line, character);
  if (!byte) return nullptr;
  if (const Mention* mention = mention_at(*file, line, *byte)) {
    const Target target{mention->kind, mention->aspect, mention->value};
    return json{{"contents", {{"kind", "markdown"}, {"value", aspect_hover(target)}}},
                {"range", range_of(*file, line, mention->begin, mention->end)}};
  }
  if (const Header* header = header_at(*file, line); header != nullptr && header->event >= 0) {
    const auto e = static_cast<std::size_t>(header->event);
    const IndexedEvent& event = file->index->events[e];
    std::string text = "**" + joined(event.name) + "**";
    const auto id = event_id(static_cast<std::size_t>(file - files_.data()), e);
    if (id) {
      text += "\n\n" + verdict(*id).hover;
    } else {
      text += "\n\n" + plural(event.paragraphs, "paragraph", "paragraphs") +
              " (the story does not load)";
    }
    return json{{"contents", {{"kind", "markdown"}, {"value", text}}},
                {"range", range_of(*file, line, header->name_begin, header->name_end)}};
  }
  return nullptr;
}

json Workspace::definition(std::string_view path, std::uint32_t line,
                           std::uint32_t character) const {
  const auto [file, mention] = mention_under(path, line, character);
  if (mention == nullptr) return nullptr;
  const std::vector<Place> places =
      mentions_of(Target{mention->kind, mention->aspect, mention->value});
  if (places.empty()) return nullptr;
  return location_of(places.front());
}

json Workspace::references(std::string_view path, std::uint32_t line, std::uint32_t character,
                           bool include_declaration) const {
  json result = json::array();
  const auto [file, mention] = mention_under(path, line, character);
  if (mention == nullptr) return result;
  const std::vector<Place> places =
      mentions_of(Target{mention->kind, mention->aspect, mention->value});
  for (std::size_t i = include_declaration ? 0 : 1; i < places.size(); ++i) {
    result.push_back(location_of(places[i]));
  }
  return result;
}

json Workspace::prepare_rename(std::string_view path, std::uint32_t line,
                               std::uint32_t character) const {
  const auto [file, mention] = mention_under(path, line, character);
  if (mention == nullptr) return nullptr;
  return json{{"range", range_of(*file, line, mention->begin, mention->end)},
              {"placeholder", support::display_text(mention->kind == Mention::Kind::Aspect
                                                          ? mention->aspect
                                                          : mention->value)}};
}

tl::expected<json, std::string> Workspace::rename(std::string_view path, std::uint32_t line,
                                                  std::uint32_t character,
                                                  std::string_view new_name) const {
  const auto [file, mention] = mention_under(path, line, character);
  if (mention == nullptr) return tl::unexpected(std::string("No aspect or value here to rename"));
  const bool is_aspect = mention->kind == Mention::Kind::Aspect;
  if (new_name.empty()) return tl::unexpected(std::string("A new name may not be empty"));
  if (!support::is_valid_utf8(new_name) || syntax::trim(new_name) != new_name) {
    return tl::unexpected(std::string("A name may not begin or end with white space"));
  }
  if (const auto bad = loader::find_invalid_character(new_name)) {
    return tl::unexpected(fmt::format(
        "\"{}\" breaks the name rule: the character '{}' (U+{:04X}) is not allowed; names hold "
        "letters, digits, spaces, '-' and '_'",
        new_name, support::display_text(loader::to_utf8(*bad)),
        static_cast<std::uint32_t>(*bad)));
  }
  const Target target{mention->kind, mention->aspect, mention->value};
  const std::string_view old_name = is_aspect ? std::string_view(target.aspect) : target.value;
  if (new_name == old_name) return json{{"changes", json::object()}};
  // A collision merges two names into one: refused.
  bool taken = false;
  if (is_aspect) {
    taken = last_names_.contains(new_name);
    for (const IndexedFile& f : files_) {
      for (const Mention& m : f.index->mentions) {
        taken = taken || m.aspect == new_name;
      }
    }
  } else {
    if (const auto it = last_names_.find(target.aspect); it != last_names_.end()) {
      taken = std::find(it->second.begin(), it->second.end(), new_name) != it->second.end();
    }
    for (const IndexedFile& f : files_) {
      for (const Mention& m : f.index->mentions) {
        taken = taken || (m.kind == Mention::Kind::Value && m.aspect == target.aspect &&
                          m.value == new_name);
      }
    }
  }
  if (taken) {
    return tl::unexpected(
        is_aspect ? fmt::format("An aspect named \"{}\" already exists", new_name)
                  : fmt::format("The aspect \"{}\" already has a value named \"{}\"",
                                support::display_text(target.aspect), new_name));
  }
  json changes = json::object();
  for (const IndexedFile& f : files_) {
    json edits = json::array();
    for (const Mention& m : f.index->mentions) {
      const bool hit = is_aspect ? m.kind == Mention::Kind::Aspect && m.aspect == target.aspect
                                 : m.kind == Mention::Kind::Value && m.aspect == target.aspect &&
                                       m.value == target.value;
      if (!hit) continue;
      edits.push_back(json{{"range", range_of(f, m.line - 1, m.begin, m.end)},
                           {"newText", std::string(new_name)}});
    }
    if (!edits.empty()) changes[uri_from_path(f.file.path)] = std::move(edits);
  }
  return json{{"changes", std::move(changes)}};
}

json Workspace::code_lens(std::string_view path) const {
  json result = json::array();
  const IndexedFile* file = find_file(path);
  if (file == nullptr) return result;
  const auto file_number = static_cast<std::size_t>(file - files_.data());
  for (std::size_t e = 0; e < file->index->events.size(); ++e) {
    const IndexedEvent& event = file->index->events[e];
    const auto id = event_id(file_number, e);
    if (!id) continue;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    if (event.header >= 0) {
      const Header& header = file->index->headers[static_cast<std::size_t>(event.header)];
      begin = header.name_begin;
      end = header.name_end;
    }
    result.push_back(json{{"range", range_of(*file, event.line - 1, begin, end)},
                          {"command", {{"title", verdict(*id).lens}, {"command", ""}}}});
  }
  return result;
}

}  // namespace plotweave::lsp
