// Goals and endings as authors write them, resolved against a loaded story:
// conditions (`crew: escaped`), events by their full name with " ▶ ", " > "
// or " / " between segments or by any trailing part of it that names one
// event (`launch the longboat`), and goals of several parts joined by "&"
// that must hold in one state. What names nothing, or a trailing part that
// names several events, is an error that lists the names nearest to it, for
// the command line's usage errors and the server's settings alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "explore/explore.h"
#include "loader/story.h"

namespace plotweave::findings {

enum class GoalErrorReason : std::uint8_t {
  EmptyPart,     // the goal, or one of its parts between "&", is empty
  NamesNothing,  // no condition and no event has that name
  NamesSeveral,  // a trailing part shared by events of different names
};

struct GoalError {
  GoalErrorReason reason = GoalErrorReason::NamesNothing;
  std::string text;  // the goal as given
  // The part that fails, trimmed, when the goal has several parts; empty
  // when the goal is that one part.
  std::string part;
  // NamesNothing: the nearest names (events in quotes, conditions bare, as
  // the report prints them), nearest first; NamesSeveral: the first of the
  // names it could mean, in the story's order.
  std::vector<std::string> names;
  std::uint64_t named = 0;  // NamesSeveral: how many names it could mean
};

// At most this many names are listed in a GoalError.
inline constexpr std::size_t kListedNames = 5;

// `what` is "goal" or "ending": `goal "lauch the boat" names nothing in the
// story; nearest: "sea ▶ launch the boat"`, `ending "sea" names 3 events;
// name one of them: "a ▶ sea", "b ▶ sea", "c ▶ sea"`. Display text.
[[nodiscard]] std::string to_string(const GoalError& error, std::string_view what);

// A goal's text resolved against `story`: every part between "&" (trimmed)
// is a condition when it holds a colon and its aspect and value are the
// story's (each name trimmed and matched exactly, as the files match them),
// and otherwise an event. An event part names the events whose name, segment
// by segment (each trimmed, in display text), is the part split at " ▶ ", or
// at any of "▶", ">" and "/"; or, when none has that whole name, whose
// name ends in those segments, if they all share one name. A text without
// "&" that is a condition is that condition; otherwise a text that as a whole
// names an event (a file's name may hold "&" or a colon) is that event. The
// target's text is `text` as given.
[[nodiscard]] tl::expected<explore::GoalTarget, GoalError> resolve_goal(const loader::Story& story,
                                                                        std::string_view text);

}  // namespace plotweave::findings
