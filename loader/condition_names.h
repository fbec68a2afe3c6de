// Condition texts ("door: open > closed; ajar") resolved against the story's
// aspect table, and the name rule that aspect, value and header names obey.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>

#include "loader/load_error.h"
#include "loader/load_observer.h"
#include "loader/story.h"
#include "model/story_model.h"
#include "syntax/expression.h"

namespace plotweave::loader {

// The first character of `text` (valid UTF-8) that is none of: an ASCII letter
// or digit, space, hyphen-minus, low line, or a character above U+007F that
// is Alphabetic or a number (Nd, Nl, No). Nothing for a text that passes,
// the empty text among them.
[[nodiscard]] std::optional<char32_t> find_invalid_character(std::string_view text);

// A new aspect named by the interned `name` with the interned default
// `default_value`, in the model, the name table and the places (at the
// current line); both names obey the rule and no aspect bears `name`.
model::AspectId add_aspect(StoryDraft& story, SymbolTable::Symbol name,
                           SymbolTable::Symbol default_value);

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

// Why an expression line could not be read: its syntax, or a condition's
// names (InvalidCondition).
using ExpressionNameError = syntax::ExpressionError<ConditionNameError>;

// Reads an expression line (see syntax::parse_expression_into; a number sign
// starts a comment) into `out` as one more subtree, each condition's aspect
// and values resolved in order as they are read, a leaf per value. Fails with
// the first problem from the left: InvalidConditionFormat for a condition
// without a colon, the first bad character of a name; `out` is then as it
// was, but aspects and values resolved before the failure stay in the story.
[[nodiscard]] tl::expected<void, ExpressionNameError> read_expression(
    std::string_view text, StoryDraft& story, syntax::Expression<model::Entry>& out);
// The same for a line that can be read past its end (see Padded).
[[nodiscard]] tl::expected<void, ExpressionNameError> read_expression(
    std::string_view text, StoryDraft& story, syntax::Expression<model::Entry>& out, Padded padded);

// read_expression of a line that can be read past its end, with every name
// it resolves reported to `observer` as a name of line `number`, in the order
// read (see load_observer.h).
[[nodiscard]] tl::expected<void, ExpressionNameError> read_expression(
    std::string_view text, StoryDraft& story, syntax::Expression<model::Entry>& out, Padded padded,
    LoadObserver& observer, std::uint64_t number);

// The names of an expression line that the load does not resolve (one the
// recovering load passes over after an error in its event, or one of an
// event past the limit on conditions), reported to `observer` as those of
// line `number`: each name read_expression would read, in its order, with
// the ids the story already holds for it. Adds nothing to the story.
void observe_names(std::string_view text, const StoryDraft& story, LoadObserver& observer,
                   std::uint64_t number);

// As read_expression, with the same result and error, but without looking
// anything up or adding anything: the leaves are only counted in `out`.
[[nodiscard]] tl::expected<void, ExpressionNameError> check_condition(std::string_view text,
                                                                      syntax::LeafCount& out);

// The names of an expression line, in the order read_expression resolves
// them, each a trimmed view into `text`: for each condition `aspect(name)`
// once, then `value(name)` for every value name (a change's from name, then
// its to name). Stops and fails where read_expression would, looking nothing
// up. For editors that show where each name stands.
[[nodiscard]] tl::expected<void, ExpressionNameError> visit_condition_names(
    std::string_view text, const std::function<void(std::string_view)>& aspect,
    const std::function<void(std::string_view)>& value);

}  // namespace plotweave::loader
