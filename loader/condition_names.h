// Condition texts ("door: open > closed; ajar") resolved against the story's
// aspect table, and the name rule that aspect, value and header names obey.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>

#include "loader/load_error.h"
#include "loader/story.h"
#include "model/story_model.h"
#include "syntax/expression.h"

namespace plotweave::loader {

// The first character of `text` (valid UTF-8) that is none of: an ASCII letter
// or digit, space, hyphen-minus, low line, or a character above U+007F that
// is Alphabetic or a number (Nd, Nl, No). Nothing for a text that passes,
// the empty text among them.
[[nodiscard]] std::optional<char32_t> find_invalid_character(std::string_view text);

// The id of the aspect named `name` (trimmed), created in the model and the
// aspect table with the one empty-named value if there is none. Fails with
// the first character that breaks the name rule, before anything is created.
[[nodiscard]] tl::expected<model::AspectId, InvalidCharacter> resolve_aspect(std::string_view name,
                                                                             StoryDraft& story);

// For a name cut from a line that can be read SymbolTable::kPaddedBytes
// bytes past the name's start (SymbolTable::intern_padded) and that is
// trimmed already.
struct Padded {};
[[nodiscard]] tl::expected<model::AspectId, InvalidCharacter> resolve_aspect(std::string_view name,
                                                                             StoryDraft& story,
                                                                             Padded padded);

// The id of the value named `name` (trimmed) of `aspect`, appended to its
// value list if it is not there. Fails with the first character that breaks
// the name rule, before anything is added.
[[nodiscard]] tl::expected<model::ValueId, InvalidCharacter> resolve_value(std::string_view name,
                                                                           StoryDraft& story,
                                                                           model::AspectId aspect);
[[nodiscard]] tl::expected<model::ValueId, InvalidCharacter> resolve_value(std::string_view name,
                                                                           StoryDraft& story,
                                                                           model::AspectId aspect,
                                                                           Padded padded);

// Reads one trimmed condition text: the aspect's name, a colon, then values
// separated by semicolons, each alone or as "from > to". Appends one subtree
// to `out`: a Leaf for one value, an Or of the leaves for several. Fails with
// InvalidConditionFormat without a colon, or with the first bad character;
// `out` is then as it was, but aspects and values resolved before the
// failure stay in the story.
[[nodiscard]] tl::expected<void, ConditionNameError> read_condition(
    std::string_view text, StoryDraft& story, syntax::Expression<model::Entry>& out);

// As read_condition, with the same result and error, but without looking
// anything up or adding anything: the leaves are only counted in `out`.
[[nodiscard]] tl::expected<void, ConditionNameError> check_condition(std::string_view text,
                                                                     syntax::LeafCount& out);

// The names of one trimmed condition text, in the order read_condition
// resolves them, each a trimmed view into `text`: `aspect(name)` once, then
// `value(name)` for every value name (a change's from name, then its to
// name). Stops and fails where read_condition would, looking nothing up.
// For editors that show where each name stands.
[[nodiscard]] tl::expected<void, ConditionNameError> visit_condition_names(
    std::string_view text, const std::function<void(std::string_view)>& aspect,
    const std::function<void(std::string_view)>& value);

}  // namespace plotweave::loader
