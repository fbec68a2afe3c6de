// Goals named in the author's words, resolved against the loaded story.
#include <string>
#include <string_view>

#include "explore/explore.h"
#include "loader/story.h"
#include "syntax/white_space.h"

namespace plotweave::explore {
namespace {

// The event names as the report prints them, joined by " ▶ ".
std::string joined_name(const loader::Story& story, std::uint64_t event) {
  std::string out;
  for (const std::string_view segment : story.event_name(event)) {
    if (!out.empty()) out += " \xE2\x96\xB6 ";
    out += segment;
  }
  return out;
}

}  // namespace

// Returns nothing when the text names no known condition or event. The target keeps the text as
// given; only the lookup trims it.
std::optional<GoalTarget> resolve_goal(const loader::Story& story, const std::string& text) {
  GoalTarget target;
  target.text = text;
  const std::string_view trimmed = syntax::trim(text);
  // The first colon decides: "lamp: lit" splits into "lamp" and "lit", later colons stay in the
  // value, and text with a colon is not tried as an event name.
  if (const std::size_t colon = trimmed.find(':'); colon != std::string_view::npos) {
    const std::string_view aspect = syntax::trim(trimmed.substr(0, colon));
    const std::string_view value = syntax::trim(trimmed.substr(colon + 1));
    const auto a = story.find_aspect(aspect);
    if (!a) return std::nullopt;
    const auto v = story.find_value(*a, value);
    if (!v) return std::nullopt;
    target.parts.push_back({Condition{*a, *v}, {}});
    return target;
  }
  GoalPart& part = target.parts.emplace_back();
  for (std::size_t e = 0; e < story.model().event_count(); ++e) {
    // Events sharing the same joined name all go into one part, as alternatives: any one of them
    // can satisfy it.
    if (joined_name(story, e) == trimmed) part.events.push_back(e);
  }
  if (part.events.empty()) return std::nullopt;
  return target;
}

}  // namespace plotweave::explore
