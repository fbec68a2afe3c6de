// Goals resolved as authors write them, and what is said when one names
// nothing.
#include "findings/goals.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <variant>

#include "findings/names.h"
#include "findings/nearest.h"
#include "support/display_text.h"
#include "syntax/white_space.h"

namespace plotweave::findings {
namespace {

constexpr std::string_view kTriangle = "\xE2\x96\xB6";  // U+25B6, as the report joins segments

// `text` cut at every one of `separators` (each a whole UTF-8 sequence),
// each piece trimmed.
std::vector<std::string_view> split(std::string_view text,
                                    std::initializer_list<std::string_view> separators) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = 0;
    for (const std::string_view separator : separators) {
      if (text.substr(at, separator.size()) == separator) {
        length = separator.size();
        break;
      }
    }
    if (length == 0) {
      ++at;
      continue;
    }
    pieces.push_back(syntax::trim(text.substr(start, at - start)));
    at += length;
    start = at;
  }
  pieces.push_back(syntax::trim(text.substr(start)));
  return pieces;
}

// A segment of an event's name against one typed: trimmed, as it is or as
// the report shows it.
bool same_segment(std::string_view segment, std::string_view typed) {
  const std::string_view trimmed = syntax::trim(segment);
  if (trimmed == typed) return true;
  const bool printable = std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
  });
  return !printable && syntax::trim(support::display_text(segment)) == typed;
}

// What an event part names: the events of one name, or the names it could mean.
struct EventMatch {
  std::vector<std::uint64_t> events;  // of one name
  std::vector<std::string> names;     // several: the first kListedNames, printed
  std::uint64_t named = 0;            // several: how many names
};

EventMatch match_segments(const loader::Story& story, const std::vector<std::string_view>& typed) {
  EventMatch whole;
  std::vector<std::uint64_t> trailing;
  std::vector<std::string_view> segments;
  const std::size_t k = typed.size();
  for (std::uint64_t e = 0; e < story.event_count(); ++e) {
    segments.clear();
    story.event_name(e, segments);
    if (segments.size() < k) continue;
    bool same = true;
    for (std::size_t i = 0; i < k && same; ++i) {
      same = same_segment(segments[segments.size() - k + i], typed[i]);
    }
    if (!same) continue;
    if (segments.size() == k) {
      whole.events.push_back(e);
    } else if (whole.events.empty()) {
      trailing.push_back(e);
    }
  }
  if (!whole.events.empty()) return whole;
  // A trailing part names an event when the events that end in it share one
  // name (two events of one name are one goal, as a whole name makes them).
  const Names names(story);
  EventMatch match;
  std::vector<std::string> seen;
  for (const std::uint64_t e : trailing) {
    std::string name = names.event(e);
    if (seen.empty() || std::find(seen.begin(), seen.end(), name) == seen.end()) {
      seen.push_back(std::move(name));
    }
    if (seen.size() == 1) match.events.push_back(e);
  }
  if (seen.size() > 1) {
    match.events.clear();
    match.named = seen.size();
    for (std::size_t i = 0; i < seen.size() && i < kListedNames; ++i) {
      match.names.push_back(fmt::format("\"{}\"", seen[i]));
    }
  }
  return match;
}

// The part as the report prints an event's name: split at " ▶ " alone, and
// then at any of the three separators.
EventMatch match_event(const loader::Story& story, std::string_view part) {
  const std::vector<std::string_view> exact = split(part, {kTriangle});
  EventMatch match = match_segments(story, exact);
  if (!match.events.empty() || match.named > 0) return match;
  const std::vector<std::string_view> any = split(part, {kTriangle, ">", "/"});
  if (any.size() == exact.size()) return match;
  return match_segments(story, any);
}

std::optional<explore::Condition> match_condition(const loader::Story& story,
                                                  std::string_view part) {
  const std::size_t colon = part.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto aspect = story.find_aspect(syntax::trim(part.substr(0, colon)));
  if (!aspect) return std::nullopt;
  const auto value = story.find_value(*aspect, syntax::trim(part.substr(colon + 1)));
  if (!value) return std::nullopt;
  return explore::Condition{*aspect, *value};
}

// The names nearest to a part that names nothing: conditions for a part with
// a colon; otherwise the events that end in its last segment, or else the
// events nearest to it (set against as many trailing segments as were
// typed) and the conditions whose value is near it, or else the events whose
// last segment holds the part's.
std::vector<std::string> nearest_names(const loader::Story& story, std::string_view part) {
  const Names names(story);
  std::string shown;
  if (const std::size_t colon = part.find(':'); colon != std::string_view::npos) {
    const std::string typed = fmt::format("{}: {}", syntax::trim(part.substr(0, colon)),
                                          syntax::trim(part.substr(colon + 1)));
    Nearest nearest(typed);
    for (std::uint64_t a = 0; a < story.aspect_count(); ++a) {
      for (std::uint64_t v = 0; v < story.value_count(a); ++v) {
        shown.clear();
        names.append_condition(shown, {a, v});
        nearest.offer(shown, shown);
      }
    }
    return nearest.names();
  }
  const std::vector<std::string_view> typed = split(part, {kTriangle, ">", "/"});
  std::string joined;
  for (const std::string_view segment : typed) {
    if (!joined.empty()) joined += " \xE2\x96\xB6 ";
    joined += segment;
  }
  Nearest nearest(joined);
  const std::u32string typed_end = folded(typed.back());
  std::vector<std::string> same_end;
  std::vector<std::uint64_t> within;  // events whose last segment holds the typed one
  std::u32string last;
  std::vector<std::string_view> segments;
  std::string compared;
  const auto append_segment = [](std::string& out, std::string_view segment) {
    const std::string_view trimmed = syntax::trim(segment);
    const bool printable = std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
      return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    });
    if (printable) {
      out += trimmed;
    } else {
      out += syntax::trim(support::display_text(segment));
    }
  };
  for (std::uint64_t e = 0; e < story.event_count(); ++e) {
    segments.clear();
    story.event_name(e, segments);
    if (segments.empty()) continue;
    if (same_segment(segments.back(), typed.back())) {
      shown = fmt::format("\"{}\"", names.event(e));
      if (same_end.size() < kListedNames &&
          std::find(same_end.begin(), same_end.end(), shown) == same_end.end()) {
        same_end.push_back(shown);
      }
      continue;
    }
    if (!same_end.empty()) continue;
    if (within.size() < kListedNames && !typed_end.empty() &&
        segments.back().size() >= typed.back().size()) {
      fold_into(segments.back(), last);
      if (last.find(typed_end) != std::u32string::npos) within.push_back(e);
    }
    const std::size_t first = segments.size() > typed.size() ? segments.size() - typed.size() : 0;
    compared.clear();
    for (std::size_t i = first; i < segments.size(); ++i) {
      if (i > first) compared += " \xE2\x96\xB6 ";
      append_segment(compared, segments[i]);
    }
    if (const auto distance = nearest.distance_of(compared)) {
      nearest.keep(*distance, fmt::format("\"{}\"", names.event(e)));
    }
  }
  if (!same_end.empty()) return same_end;
  if (typed.size() == 1) {
    for (std::uint64_t a = 0; a < story.aspect_count(); ++a) {
      for (std::uint64_t v = 0; v < story.value_count(a); ++v) {
        shown.clear();
        names.append_condition(shown, {a, v});
        nearest.offer(support::display_text(story.value_name(a, v)), shown);
      }
    }
  }
  std::vector<std::string> found = nearest.names();
  if (found.empty()) {
    for (const std::uint64_t e : within) found.push_back(fmt::format("\"{}\"", names.event(e)));
  }
  return found;
}

using PartResult = std::variant<explore::GoalPart, GoalError>;

PartResult resolve_part(const loader::Story& story, std::string_view part) {
  GoalError error;
  error.part = std::string(part);
  if (part.empty()) {
    error.reason = GoalErrorReason::EmptyPart;
    return error;
  }
  if (auto condition = match_condition(story, part)) return explore::GoalPart{*condition, {}};
  EventMatch match = match_event(story, part);
  if (!match.events.empty()) return explore::GoalPart{std::nullopt, std::move(match.events)};
  if (match.named > 0) {
    error.reason = GoalErrorReason::NamesSeveral;
    error.names = std::move(match.names);
    error.named = match.named;
    return error;
  }
  error.reason = GoalErrorReason::NamesNothing;
  error.names = nearest_names(story, part);
  return error;
}

}  // namespace

std::string to_string(const GoalError& error, std::string_view what) {
  std::string out = fmt::format("{} \"{}\"", what, support::display_text(error.text));
  if (!error.part.empty()) out += fmt::format(": \"{}\"", support::display_text(error.part));
  const auto list = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
      if (!text.empty()) text += ", ";
      text += name;
    }
    return text;
  };
  switch (error.reason) {
    case GoalErrorReason::EmptyPart:
      out += error.part.empty() && !syntax::trim(error.text).empty() ? " has an empty part"
                                                                     : " is empty";
      break;
    case GoalErrorReason::NamesNothing:
      out += " names nothing in the story";
      if (!error.names.empty()) out += "; nearest: " + list(error.names);
      break;
    case GoalErrorReason::NamesSeveral:
      out += fmt::format(" names {} events; name one of them: {}", error.named, list(error.names));
      if (error.named > error.names.size()) {
        out += fmt::format(", and {} more", error.named - error.names.size());
      }
      break;
  }
  return out;
}

tl::expected<explore::GoalTarget, GoalError> resolve_goal(const loader::Story& story,
                                                          std::string_view text) {
  explore::GoalTarget target;
  target.text = std::string(text);
  const std::string_view trimmed = syntax::trim(text);
  const auto failed = [&](GoalError error) {
    error.text = std::string(text);
    return tl::unexpected(std::move(error));
  };
  // A condition alone needs no look at the events.
  if (trimmed.find('&') == std::string_view::npos) {
    if (auto condition = match_condition(story, trimmed)) {
      target.parts.push_back({*condition, {}});
      return target;
    }
  }
  // A name that holds "&" or ":" (a file's, say) is still the event's.
  if (trimmed.find_first_of("&:") != std::string_view::npos) {
    EventMatch whole = match_event(story, trimmed);
    if (!whole.events.empty()) {
      target.parts.push_back({std::nullopt, std::move(whole.events)});
      return target;
    }
  }
  const std::vector<std::string_view> parts = split(trimmed, {"&"});
  for (const std::string_view part : parts) {
    PartResult resolved = resolve_part(story, part);
    if (auto* error = std::get_if<GoalError>(&resolved)) {
      // The part is named only when there are others beside it.
      if (parts.size() == 1) error->part.clear();
      return failed(std::move(*error));
    }
    target.parts.push_back(std::move(std::get<explore::GoalPart>(resolved)));
  }
  return target;
}

}  // namespace plotweave::findings
