// Condition names: the name rule (ASCII decided here, the rest by ICU's
// character properties) and the resolution of names to ids.
#include "loader/condition_names.h"

#include <unicode/uchar.h>

#include <array>
#include <string>
#include <utility>

#include "loader/utf8.h"
#include "support/fatal.h"
#include "syntax/white_space.h"

namespace plotweave::loader {

namespace {

// Whether each ASCII byte may stand in a name, looked up rather than compared.
constexpr std::array<bool, 128> kAsciiNameCharacters = [] {
  std::array<bool, 128> table{};
  for (int c = 0; c < 128; ++c) {
    table[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == ' ' || c == '-' || c == '_';
  }
  return table;
}();

bool is_name_character_above_ascii(char32_t c) {
  const auto code_point = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code_point, UCHAR_ALPHABETIC) != 0) return true;
  const auto category = static_cast<UCharCategory>(u_charType(code_point));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

}  // namespace

std::optional<char32_t> find_invalid_character(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if (!kAsciiNameCharacters[byte]) return static_cast<char32_t>(byte);
      ++pos;
      continue;
    }
    const char32_t c = next_character(text, pos);
    if (!is_name_character_above_ascii(c)) return c;
  }
  return std::nullopt;
}

namespace {

// The aspect that `name`, as interned, stands for, created with the draft's
// default for an aspect first mentioned if there is none. The symbol table
// decided the name rule when it interned the name.
tl::expected<model::AspectId, InvalidCharacter> aspect_of(const SymbolTable::Name& name,
                                                          StoryDraft& story) {
  if (name.aspect != SymbolTable::kNoAspect) return name.aspect;
  if (!name.obeys_rule) return tl::unexpected(InvalidCharacter{*story.names.invalid_character(name.symbol)});
  const model::AspectId id = story.model.add_aspect();
  const std::uint64_t added = story.names.add_aspect(name.symbol, story.mentioned_default);
  support::require(added == id, "the name table and the model disagree on an aspect's id");
  story.sources.add_value(id, 0);
  return id;
}

// The value of `aspect` that `name`, as interned, stands for, appended if the
// aspect does not have it.
tl::expected<model::ValueId, InvalidCharacter> value_of(const SymbolTable::Name& name,
                                                        StoryDraft& story,
                                                        model::AspectId aspect) {
  if (!name.obeys_rule) return tl::unexpected(InvalidCharacter{*story.names.invalid_character(name.symbol)});
  if (const auto found = story.names.find_value(aspect, name.symbol)) return *found;
  const model::ValueId id = story.names.add_value(aspect, name.symbol);
  story.sources.add_value(aspect, id);
  return id;
}

}  // namespace

tl::expected<model::AspectId, InvalidCharacter> resolve_aspect(std::string_view name,
                                                               StoryDraft& story) {
  return aspect_of(story.names.intern(syntax::trim(name)), story);
}

tl::expected<model::AspectId, InvalidCharacter> resolve_aspect(std::string_view name,
                                                               StoryDraft& story, Padded /*padded*/) {
  return aspect_of(story.names.intern_padded(name), story);
}

tl::expected<model::ValueId, InvalidCharacter> resolve_value(std::string_view name, StoryDraft& story,
                                                             model::AspectId aspect) {
  return value_of(story.names.intern(syntax::trim(name)), story, aspect);
}

tl::expected<model::ValueId, InvalidCharacter> resolve_value(std::string_view name, StoryDraft& story,
                                                             model::AspectId aspect,
                                                             Padded /*padded*/) {
  return value_of(story.names.intern_padded(name), story, aspect);
}

namespace {

// The steps of reading a condition text, whatever its names turn into:
// `aspect(name)` resolves the text before the first colon, `value(name,
// aspect)` each value name in order, and `leaf(aspect, from, to)` appends
// the leaf of one piece; several pieces are joined by an Or.
template <class Out, class Aspect, class Value, class Leaf>
tl::expected<void, ConditionNameError> walk_condition(std::string_view text, Out& out,
                                                      Aspect&& aspect_of, Value&& value_of,
                                                      Leaf&& leaf) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return tl::unexpected(InvalidConditionFormat{});
  const auto aspect = aspect_of(text.substr(0, colon));
  if (!aspect) return tl::unexpected(aspect.error());

  const std::size_t mark = out.node_count();
  std::size_t leaves = 0;
  std::string_view rest = text.substr(colon + 1);
  // Every semicolon ends a piece; an empty value part is one empty piece.
  for (;;) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view piece = rest.substr(0, semicolon);
    const std::size_t arrow = piece.find('>');
    auto from = value_of(arrow == std::string_view::npos ? piece : piece.substr(0, arrow), *aspect);
    auto to = from;
    if (from && arrow != std::string_view::npos) to = value_of(piece.substr(arrow + 1), *aspect);
    if (!to) {
      out.truncate(mark);
      return tl::unexpected(to.error());
    }
    leaf(*aspect, *from, *to);
    ++leaves;
    if (semicolon == std::string_view::npos) break;
    rest = rest.substr(semicolon + 1);
  }
  if (leaves >= 2) out.push_group(syntax::ExpressionKind::Or, leaves);
  return {};
}

}  // namespace

tl::expected<void, ConditionNameError> read_condition(std::string_view text, StoryDraft& story,
                                                      syntax::Expression<model::Entry>& out) {
  return walk_condition(
      text, out, [&](std::string_view name) { return resolve_aspect(name, story); },
      [&](std::string_view name, model::AspectId aspect) {
        return resolve_value(name, story, aspect);
      },
      [&](model::AspectId aspect, model::ValueId from, model::ValueId to) {
        out.push_leaf(model::Entry{.aspect = aspect, .from = from, .to = to});
      });
}

tl::expected<void, ConditionNameError> check_condition(std::string_view text,
                                                       syntax::LeafCount& out) {
  // A name that a table holds obeys the rule, so checking every name finds
  // the first one that resolving it would refuse.
  const auto check = [](std::string_view name) -> tl::expected<std::uint64_t, InvalidCharacter> {
    if (const auto bad = find_invalid_character(syntax::trim(name))) {
      return tl::unexpected(InvalidCharacter{*bad});
    }
    return 0;
  };
  return walk_condition(
      text, out, check, [&](std::string_view name, std::uint64_t /*aspect*/) { return check(name); },
      [&](std::uint64_t /*aspect*/, std::uint64_t /*from*/, std::uint64_t /*to*/) {
        out.push_leaf();
      });
}

tl::expected<void, ConditionNameError> visit_condition_names(
    std::string_view text, const std::function<void(std::string_view)>& aspect,
    const std::function<void(std::string_view)>& value) {
  const auto check = [](std::string_view name) -> tl::expected<std::string_view, InvalidCharacter> {
    name = syntax::trim(name);
    if (const auto bad = find_invalid_character(name)) {
      return tl::unexpected(InvalidCharacter{*bad});
    }
    return name;
  };
  syntax::LeafCount count;
  return walk_condition(
      text, count,
      [&](std::string_view name) {
        auto checked = check(name);
        if (checked) aspect(*checked);
        return checked;
      },
      [&](std::string_view name, std::string_view /*aspect*/) {
        auto checked = check(name);
        if (checked) value(*checked);
        return checked;
      },
      [&](std::string_view /*aspect*/, std::string_view /*from*/, std::string_view /*to*/) {
        count.push_leaf();
      });
}

}  // namespace plotweave::loader
