// Playthroughs as files hold them, in two forms that `play --replay` reads
// and `play` writes:
//
// - A JSON list of steps, each `[event, way]`, exactly as explore's JSON
//   writes a path with --inline-paths: the event's id and the way's index
//   (from 0). A step may also name its event by a string (as a line below)
//   and its way by a string (as the parentheses below hold it).
// - One step a line: the event's name in any spelling a goal accepts, and
//   for an event of several ways, after it in parentheses, what decides the
//   way ("find the longboat (day: second)"), or "alternative N". Without
//   the parentheses, the way that applies is taken (two ways of one event
//   never both apply). Blank lines and lines that begin with `#` are left
//   out.
//
// A file whose first character other than white space is `[` is JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "explore/exploration.h"
#include "findings/goals.h"
#include "findings/names.h"
#include "loader/story.h"

namespace plotweave::play {

// One step as written, and its line in the file (from 1).
struct WrittenStep {
  std::uint32_t line = 0;
  std::variant<std::uint64_t, std::string> event;  // an id, or a name
  std::optional<std::variant<std::uint64_t, std::string>> way;
};

// Why a file is not a playthrough, and the line where that shows.
struct PlaythroughSyntaxError {
  std::uint32_t line = 0;
  std::string message;
};

[[nodiscard]] tl::expected<std::vector<WrittenStep>, PlaythroughSyntaxError> parse_playthrough(
    std::string_view text);

// The events every printed name names, found by the name's hash and checked
// by printing, built once for a story.
class NameIndex {
 public:
  explicit NameIndex(const findings::Names& names);
  // The events whose printed name is exactly `name`.
  [[nodiscard]] std::vector<std::uint64_t> find(std::string_view name) const;

 private:
  const findings::Names& names_;
  std::vector<std::uint64_t> hashes_;  // sorted, beside their events
  std::vector<std::uint32_t> events_;
};

// What a written step names in the story: the ways it may take, or why it
// names none.
struct StepChoice {
  std::vector<explore::Step> ways;
  // When there are none: why, or the error of the goals' resolver for a name
  // (with the names nearest to it).
  std::string problem;
  std::optional<findings::GoalError> error;
};

// The ways a written step names: the events its name names (the printed name
// first, then any spelling a goal accepts), narrowed to the way its
// parentheses name. `index` may be null for a step that names its event by
// its id.
[[nodiscard]] StepChoice resolve_step(const WrittenStep& step, const loader::Story& story,
                                      const NameIndex* index);

// What a way's text names among the ways of `event`: "alternative N", or
// conditions joined by "&" that exactly one way requires all of; none
// otherwise.
[[nodiscard]] std::optional<std::uint32_t> resolve_way(const loader::Story& story,
                                                       std::uint64_t event, std::string_view text);

// A path as a file holds it: a line each, by name and deciding way, when
// every step's name reads back as its event alone; otherwise the JSON form.
// Ends with a line feed (nothing for an empty path in lines).
[[nodiscard]] std::string write_playthrough(const std::vector<explore::Step>& path,
                                            const findings::Names& names, const NameIndex& index);

}  // namespace plotweave::play
