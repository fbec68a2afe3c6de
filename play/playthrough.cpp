// Reading and writing playthroughs.
#include "play/playthrough.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

#include "findings/command.h"
#include "play/random.h"
#include "support/display_text.h"
#include "support/fatal.h"
#include "support/utf8.h"
#include "syntax/white_space.h"

namespace plotweave::play {
namespace {

using Value = std::variant<std::uint64_t, std::string>;

// The JSON form, token by token, keeping the line. Only what a playthrough
// holds: one list of lists of two numbers or strings.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // Stops at the first error and then returns no steps at all. An empty list is accepted, but
  // after a comma the loop insists on another step, so "[[3,0],]" fails.
  tl::expected<std::vector<WrittenStep>, PlaythroughSyntaxError> read() {
    std::vector<WrittenStep> steps;
    skip_space();
    if (!take('[')) return fail("a JSON playthrough is a list of steps");
    skip_space();
    if (!take(']')) {
      for (;;) {
        skip_space();
        WrittenStep step;
        // Taken after the white space, so it is the line where the step opens, even when its event
        // and way stand on later lines.
        step.line = line_;
        if (!take('[')) return fail("a step is a list of its event and its way: [event, way]");
        auto event = value();
        if (!event) return tl::unexpected(event.error());
        step.event = std::move(*event);
        skip_space();
        if (!take(',')) return fail("a step is a list of its event and its way: [event, way]");
        auto way = value();
        if (!way) return tl::unexpected(way.error());
        step.way = std::move(*way);
        skip_space();
        if (!take(']')) return fail("a step is a list of its event and its way: [event, way]");
        steps.push_back(std::move(step));
        skip_space();
        if (take(']')) break;
        if (!take(',')) return fail("steps are separated by commas");
      }
    }
    skip_space();
    if (at_ != text_.size()) return fail("nothing may follow the list of steps");
    return steps;
  }

 private:
  // Reports the line reached so far, which may lie below the one where the step began.
  tl::unexpected<PlaythroughSyntaxError> fail(std::string message) const {
    return tl::unexpected(PlaythroughSyntaxError{line_, std::move(message)});
  }
  // The one place that advances line_. That is enough, since string() refuses a raw line feed and
  // no other token can contain one.
  void skip_space() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '\n') {
        ++line_;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return;
      }
      ++at_;
    }
  }
  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  // Yields a number or a string, leaving at_ just behind it. The caller checks the comma or
  // bracket that must follow.
  tl::expected<Value, PlaythroughSyntaxError> value() {
    skip_space();
    if (at_ < text_.size() && text_[at_] == '"') return string();
    const std::size_t begin = at_;
    std::uint64_t number = 0;
    bool overflow = false;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
      // Tested before multiplying, as the unsigned product would wrap silently. With number at
      // 1844674407370955161, digit 5 still fits and gives the largest 64-bit value, while digit 6
      // sets the flag. Scanning goes on, and the wrapped number is discarded below.
      if (number > (~std::uint64_t{0} - digit) / 10) overflow = true;
      number = number * 10 + digit;
      ++at_;
    }
    // Catches "1.5" and "1e3" here, so that the message speaks of whole numbers instead of a
    // missing comma or bracket.
    const bool more = at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' ||
                                             text_[at_] == 'E' || text_[at_] == '-');
    // No digits at all, as with "-1" or a bare word, also ends here. A leading zero is refused as
    // in JSON: "0" passes, "07" does not.
    if (at_ == begin || more || overflow || (at_ - begin > 1 && text_[begin] == '0')) {
      return fail("an event or a way is a whole number (an id or an index) or a name in quotes");
    }
    return number;
  }

  // Expects at_ on the opening quote, and on success leaves it behind the closing one.
  tl::expected<Value, PlaythroughSyntaxError> string() {
    ++at_;  // the opening quote
    std::string out;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return out;
      // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 text, would
      // otherwise be negative and be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) {
        return fail("a string in a playthrough must end on its line");
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last character leaves the loop and is reported as an unfinished string.
      if (at_ == text_.size()) break;
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto unit = hex4();
          if (!unit) return tl::unexpected(unit.error());
          std::uint32_t code = *unit;
          if (code >= 0xD800 && code < 0xDC00 && text_.substr(at_, 2) == "\\u") {
            at_ += 2;
            auto low = hex4();
            if (!low) return tl::unexpected(low.error());
            if (*low >= 0xDC00 && *low < 0xE000) {
              code = 0x10000 + ((code - 0xD800) << 10U) + (*low - 0xDC00);
            } else {
              // The second escape has already been consumed, so a high surrogate and a wrong
              // partner together become one replacement character.
              code = 0xFFFD;
            }
          } else if (code >= 0xD800 && code < 0xE000) {
            // A surrogate standing alone is no character and has no valid UTF-8 form, so it is
            // replaced too.
            code = 0xFFFD;
          }
          out += support::encode_utf8(code);
          break;
        }
        default:
          return fail("a string holds an escape JSON does not know");
      }
    }
    return fail("a string in a playthrough must end on its line");
  }

  tl::expected<std::uint32_t, PlaythroughSyntaxError> hex4() {
    // at_ never passes the end of the text, so the unsigned subtraction cannot wrap.
    if (text_.size() - at_ < 4) return fail("\\u takes four hexadecimal digits");
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[at_++];
      code <<= 4U;
      if (h >= '0' && h <= '9') {
        code |= static_cast<std::uint32_t>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        code |= static_cast<std::uint32_t>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        code |= static_cast<std::uint32_t>(h - 'A' + 10);
      } else {
        return fail("\\u takes four hexadecimal digits");
      }
    }
    return code;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::uint32_t line_ = 1;
};

// Hashes eight bytes at a time, then the remainder: an 11-byte name gives one full word and a last
// one of three bytes. Words are put together by shifting, so the result does not depend on the
// machine's byte order. The length enters at the start because the padding of the last word looks
// like zero bytes of the name. Equal hashes do not prove equal names; NameIndex::find compares the
// text as well.
std::uint64_t name_hash(std::string_view name) {
  std::uint64_t h = 0x243F6A8885A308D3ULL ^ name.size();
  std::size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    std::uint64_t word = 0;
    for (std::size_t b = 0; b < 8; ++b) {
      word |= std::uint64_t{static_cast<unsigned char>(name[i + b])} << (8 * b);
    }
    h = mix64(h ^ word);
  }
  std::uint64_t last = 0;
  for (std::size_t b = 0; i + b < name.size(); ++b) {
    last |= std::uint64_t{static_cast<unsigned char>(name[i + b])} << (8 * b);
  }
  return mix64(h ^ last);
}

// The conditions of a way's text ("a: x & b: y"), or none when one of them
// names nothing.
std::optional<std::vector<explore::Condition>> conditions_of(const loader::Story& story,
                                                             std::string_view text) {
  std::vector<explore::Condition> out;
  for (;;) {
    const std::size_t amp = text.find('&');
    const std::string_view part = syntax::trim(text.substr(0, amp));
    const std::size_t colon = part.find(':');
    // An empty part has no colon either, so empty text and a trailing '&' both give none.
    if (colon == std::string_view::npos) return std::nullopt;
    const auto aspect = story.find_aspect(syntax::trim(part.substr(0, colon)));
    if (!aspect) return std::nullopt;
    // Just the first colon separates, so in "a: x: y" the value looked up is "x: y".
    const auto value = story.find_value(*aspect, syntax::trim(part.substr(colon + 1)));
    if (!value) return std::nullopt;
    out.push_back({*aspect, *value});
    if (amp == std::string_view::npos) return out;
    text.remove_prefix(amp + 1);
  }
}

}  // namespace

tl::expected<std::vector<WrittenStep>, PlaythroughSyntaxError> parse_playthrough(
    std::string_view text) {
  // The first character that is not white space decides the form. JsonReader still gets the whole
  // text, so that leading blank lines count in its line numbers.
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && text[first] == '[') return JsonReader(text).read();
  std::vector<WrittenStep> steps;
  std::uint32_t line = 0;
  while (!text.empty()) {
    // Counted before blank lines and '#' comments are skipped, so a step's line matches the text
    // as written.
    ++line;
    const std::size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::string_view trimmed = syntax::trim(raw);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    // The line is kept whole as the event; resolve_step later splits off a way in parentheses,
    // because that takes the story's names.
    steps.push_back({line, std::string(trimmed), std::nullopt});
  }
  return steps;
}

// Builds two parallel arrays sorted by hash: hashes_ for the binary search in find, and events_
// with the event behind each hash. The names themselves are not kept but printed again when
// needed, so `names` must outlive the index.
NameIndex::NameIndex(const findings::Names& names) : names_(names) {
  const std::size_t events = names.story().event_count();
  std::vector<std::uint64_t> hashes(events);
  std::string name;
  for (std::size_t e = 0; e < events; ++e) {
    name.clear();
    names.append_event(name, e);
    hashes[e] = name_hash(name);
  }
  events_.resize(events);
  std::iota(events_.begin(), events_.end(), 0U);
  // Stable, so events with equal hashes stay in ascending order and find returns its matches in
  // that order.
  std::stable_sort(events_.begin(), events_.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return hashes[a] < hashes[b]; });
  hashes_.resize(events);
  for (std::size_t i = 0; i < events; ++i) hashes_[i] = hashes[events_[i]];
}

std::vector<std::uint64_t> NameIndex::find(std::string_view name) const {
  std::vector<std::uint64_t> out;
  const std::uint64_t h = name_hash(name);
  std::string printed;
  for (auto it = std::lower_bound(hashes_.begin(), hashes_.end(), h);
       it != hashes_.end() && *it == h; ++it) {
    const std::uint32_t event = events_[static_cast<std::size_t>(it - hashes_.begin())];
    printed.clear();
    names_.append_event(printed, event);
    // Different names may share a hash, so the printed text has the last word. Several events may
    // also print alike, and then all of them are returned.
    if (printed == name) out.push_back(event);
  }
  return out;
}

std::optional<std::uint32_t> resolve_way(const loader::Story& story, std::uint64_t event,
                                         std::string_view text) {
  const model::Event ways = story.model().event(event);
  text = syntax::trim(text);
  // The prefix is 12 characters long. Numbers in this form start at 1 while the result starts at
  // 0: "alternative 3" gives 2, and "alternative 0" gives none.
  if (text.starts_with("alternative ")) {
    const auto number = findings::parse_count(syntax::trim(text.substr(12)));
    if (!number || !number->value || *number->value == 0 ||
        *number->value > ways.alternative_count()) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(*number->value - 1);
  }
  const auto conditions = conditions_of(story, text);
  if (!conditions) return std::nullopt;
  std::optional<std::uint32_t> found;
  for (std::size_t w = 0; w < ways.alternative_count(); ++w) {
    const model::Alternative way = ways.alternative(w);
    // The text may name fewer conditions than the way has; it needs to single out one way, not
    // describe it completely. The values are compared with what the way requires, its `from` side.
    const bool all =
        std::all_of(conditions->begin(), conditions->end(), [&](const explore::Condition& c) {
          const auto entry = way.find(c.aspect);
          return entry && entry->from == c.value;
        });
    if (!all) continue;
    if (found) return std::nullopt;  // it does not decide between them
    found = static_cast<std::uint32_t>(w);
  }
  return found;
}

// Works in two stages: first the events the step may mean, then the ways of those events. The
// result may hold several ways when the name or the missing way leaves the choice open. When an
// event or way cannot be found, `ways` stays empty and `problem` or `error` tells why.
StepChoice resolve_step(const WrittenStep& step, const loader::Story& story,
                        const NameIndex* index) {
  StepChoice choice;
  std::vector<std::uint64_t> events;
  std::optional<std::string> way_text;
  if (const auto* id = std::get_if<std::uint64_t>(&step.event)) {
    if (*id >= story.event_count()) {
      choice.problem =
          fmt::format("the story has no event {} (it has {})", *id, story.event_count());
      return choice;
    }
    events.push_back(*id);
  } else {
    support::require(index != nullptr, "resolve_step: a step by name needs the index of names");
    const std::string_view name = syntax::trim(std::get<std::string>(step.event));
    // The printed name, then any spelling of one event a goal accepts; a
    // goal's error (the nearest names) for what names nothing.
    std::optional<findings::GoalError> error;
    // Besides returning events, this records in `error` or `problem` why a text gave none. The
    // index is asked first, so an exact printed name wins over whatever the goal syntax would make
    // of it.
    const auto named = [&](std::string_view text) {
      std::vector<std::uint64_t> found = index->find(text);
      if (!found.empty()) return found;
      auto goal = findings::resolve_goal(story, text);
      if (!goal) {
        error = std::move(goal.error());
        return found;
      }
      // A failure kept from an earlier try would otherwise hide the problem set just below, since
      // `error` is looked at first.
      error.reset();
      if (goal->parts.size() != 1 || goal->parts.front().condition) {
        choice.problem = fmt::format("\"{}\" is not an event", support::display_text(text));
        return found;
      }
      return goal->parts.front().events;
    };
    events = named(name);
    // "name (way)": the parentheses hold the way, unless the whole is a name.
    const std::size_t open = name.rfind('(');
    // In "leave (door: open)" the last '(' is at 6 and the size is 18, so the event is "leave" and
    // the way the 10 characters "door: open". A step that brings its own way is not split.
    if (events.empty() && !step.way && name.ends_with(')') && open != std::string_view::npos &&
        open > 0) {
      // The message about the whole text gives way to whatever the shorter name yields.
      choice.problem.clear();
      events = named(syntax::trim(name.substr(0, open)));
      if (!events.empty()) way_text = std::string(name.substr(open + 1, name.size() - open - 2));
    }
    if (events.empty()) {
      if (error) choice.error = std::move(error);
      if (!choice.error && choice.problem.empty()) {
        choice.problem =
            fmt::format("\"{}\" names no event of the story", support::display_text(name));
      }
      return choice;
    }
    choice.problem.clear();
  }
  if (step.way) {
    if (const auto* way = std::get_if<std::uint64_t>(&*step.way)) {
      // The index is tried on every event the name may mean; events with too few ways drop out,
      // and it is a problem only when none remains.
      for (const std::uint64_t e : events) {
        if (*way < story.model().event(e).alternative_count()) {
          choice.ways.push_back({e, static_cast<std::uint32_t>(*way)});
        }
      }
      if (choice.ways.empty()) {
        const findings::Names names(story);
        const std::size_t ways = story.model().event(events.front()).alternative_count();
        choice.problem = ways == 1 ? fmt::format("\"{}\" has no way {} (its one way is 0)",
                                                 names.event(events.front()), *way)
                                   : fmt::format("\"{}\" has no way {} (its ways are 0 to {})",
                                                 names.event(events.front()), *way, ways - 1);
      }
      return choice;
    }
    way_text = std::get<std::string>(*step.way);
  }
  for (const std::uint64_t e : events) {
    const std::size_t ways = story.model().event(e).alternative_count();
    if (!way_text) {
      // With no way given, each way of the event is a candidate.
      for (std::uint32_t w = 0; w < ways; ++w) choice.ways.push_back({e, w});
    } else if (const auto w = resolve_way(story, e, *way_text)) {
      choice.ways.push_back({e, *w});
    }
  }
  if (choice.ways.empty()) {
    const findings::Names names(story);
    choice.problem = fmt::format("no way of \"{}\" is decided by \"{}\"",
                                 names.event(events.front()), support::display_text(*way_text));
  }
  return choice;
}

// Checks every step before writing anything, because the two forms cannot be mixed: one step that
// would not read back by name puts the whole path into numbers. An empty path passes the check and
// gives empty text, which parse_playthrough reads as no steps.
std::string write_playthrough(const std::vector<explore::Step>& path, const findings::Names& names,
                              const NameIndex& index) {
  std::string out;
  bool by_name = true;
  std::string name;
  for (const explore::Step& step : path) {
    name.clear();
    names.append_event(name, step.event);
    const std::vector<std::uint64_t> found = index.find(name);
    // The name reads back as this event alone, and as a whole name: one
    // that ends in parentheses could be read as a name and a way.
    if (found.size() != 1 || found.front() != step.event || syntax::trim(name) != name ||
        name.empty() || name.front() == '#' || name.front() == '[') {
      by_name = false;
      break;
    }
    const std::string way = names.way(step.event, step.alternative);
    // An undecided text resolves to an empty optional, which compares unequal to any number, so
    // ambiguity and a wrong match both count as failure.
    if (!way.empty() && resolve_way(names.story(), step.event, way) != step.alternative) {
      by_name = false;
      break;
    }
  }
  if (by_name) {
    for (const explore::Step& step : path) {
      names.append_decided_step(out, step);
      out += '\n';
    }
    return out;
  }
  // Numbers need no names to be unique: steps (4, 0) and (7, 2) become [[4,0],[7,2]], with ways
  // counted from 0 as resolve_step expects.
  out += '[';
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += ',';
    out += fmt::format("[{},{}]", path[i].event, path[i].alternative);
  }
  out += "]\n";
  return out;
}

}  // namespace plotweave::play
