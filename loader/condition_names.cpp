// Condition names: the name rule (ASCII decided here, the rest by ICU's
// character properties) and the resolution of names to ids.
#include "loader/condition_names.h"

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <string>
#include <utility>

#include "support/byte_class.h"
#include "support/fatal.h"
#include "support/utf8.h"
#include "syntax/expression_parser.h"
#include "syntax/white_space.h"

namespace plotweave::loader {

namespace {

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
#if defined(__SSE2__)
  // Runs of ASCII letters, digits, spaces, hyphen-minus and low line, 16
  // bytes at a time: a byte from 0x80 on is negative, and in none of the ranges.
  const auto in_range = [](__m128i bytes, char low, char high) {
    return _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(high + 1))));
  };
  while (pos + 16 <= text.size()) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
    const __m128i lower = _mm_or_si128(bytes, _mm_set1_epi8(0x20));  // A-Z as a-z
    const __m128i good =
        _mm_or_si128(_mm_or_si128(in_range(lower, 'a', 'z'), in_range(bytes, '0', '9')),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                  _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')),
                                               _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')))));
    if (_mm_movemask_epi8(good) != 0xFFFF) break;
    pos += 16;
  }
#endif
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if (!support::is_ascii_name_byte(byte)) return static_cast<char32_t>(byte);
      ++pos;
      continue;
    }
    const char32_t c = support::next_character(text, pos);
    if (!is_name_character_above_ascii(c)) return c;
  }
  return std::nullopt;
}

model::AspectId add_aspect(StoryDraft& story, SymbolTable::Symbol name,
                           SymbolTable::Symbol default_value) {
  const model::AspectId id = story.model.add_aspect();
  const std::uint64_t added = story.names.add_aspect(name, default_value);
  support::require(added == id, "the name table and the model disagree on an aspect's id");
  story.sources.add_value(id, 0);
  return id;
}

namespace {

// The aspect that `name`, as interned, stands for, created with the draft's
// default for an aspect first mentioned if there is none. The symbol table
// decided the name rule when it interned the name.
tl::expected<model::AspectId, InvalidCharacter> aspect_of(const SymbolTableBuilder::Name& name,
                                                          StoryDraft& story) {
  if (name.aspect != SymbolTable::kNoAspect) return name.aspect;
  if (!name.obeys_rule)
    return tl::unexpected(InvalidCharacter{*story.names.invalid_character(name.symbol)});
  return add_aspect(story, name.symbol, story.mentioned_default);
}

// The value of `aspect` that `name`, as interned, stands for, appended if the
// aspect does not have it.
tl::expected<model::ValueId, InvalidCharacter> value_of(const SymbolTableBuilder::Name& name,
                                                        StoryDraft& story, model::AspectId aspect) {
  if (!name.obeys_rule)
    return tl::unexpected(InvalidCharacter{*story.names.invalid_character(name.symbol)});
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
                                                               StoryDraft& story,
                                                               Padded /*padded*/) {
  return aspect_of(story.names.intern_padded(name), story);
}

tl::expected<model::ValueId, InvalidCharacter> resolve_value(std::string_view name,
                                                             StoryDraft& story,
                                                             model::AspectId aspect) {
  return value_of(story.names.intern(syntax::trim(name)), story, aspect);
}

tl::expected<model::ValueId, InvalidCharacter> resolve_value(std::string_view name,
                                                             StoryDraft& story,
                                                             model::AspectId aspect,
                                                             Padded /*padded*/) {
  return value_of(story.names.intern_padded(name), story, aspect);
}

namespace {

// The names of an expression resolved into the story; `padded`: the text can
// be read past its end as a LineReader's lines can (the parser trims names).
struct StoryNames {
  StoryDraft& story;
  bool padded;
  [[nodiscard]] tl::expected<model::AspectId, InvalidCharacter> aspect(
      std::string_view name) const {
    return padded ? resolve_aspect(name, story, Padded{}) : resolve_aspect(name, story);
  }
  [[nodiscard]] tl::expected<model::ValueId, InvalidCharacter> value(std::string_view name,
                                                                     model::AspectId aspect) const {
    return padded ? resolve_value(name, story, aspect, Padded{})
                  : resolve_value(name, story, aspect);
  }
  static void leaf(syntax::Expression<model::Entry>& out, model::AspectId aspect,
                   model::ValueId from, model::ValueId to) {
    out.push_leaf(model::Entry{.aspect = aspect, .from = from, .to = to});
  }
  [[nodiscard]] static ConditionNameError missing_colon() { return InvalidConditionFormat{}; }
};

// The names only checked against the rule, which finds the first one that
// resolving it would refuse: a name that a table holds obeys the rule. Each
// name that passes goes to `seen` (a view into the text) as aspect or value.
template <class Seen>
struct CheckedNames {
  Seen seen;
  [[nodiscard]] tl::expected<std::string_view, InvalidCharacter> aspect(
      std::string_view name) const {
    return check(name, true);
  }
  [[nodiscard]] tl::expected<std::string_view, InvalidCharacter> value(
      std::string_view name, std::string_view /*aspect*/) const {
    return check(name, false);
  }
  template <class Out>
  static void leaf(Out& out, std::string_view /*aspect*/, std::string_view /*from*/,
                   std::string_view /*to*/) {
    out.push_leaf();
  }
  [[nodiscard]] static ConditionNameError missing_colon() { return InvalidConditionFormat{}; }

 private:
  [[nodiscard]] tl::expected<std::string_view, InvalidCharacter> check(std::string_view name,
                                                                       bool is_aspect) const {
    if (const auto bad = find_invalid_character(name)) {
      return tl::unexpected(InvalidCharacter{*bad});
    }
    seen(name, is_aspect);
    return name;
  }
};

template <class Seen>
CheckedNames(Seen) -> CheckedNames<Seen>;

}  // namespace

tl::expected<void, ExpressionNameError> read_expression(std::string_view text, StoryDraft& story,
                                                        syntax::Expression<model::Entry>& out) {
  return syntax::parse_expression_into(text, StoryNames{story, false}, out);
}

tl::expected<void, ExpressionNameError> read_expression(std::string_view text, StoryDraft& story,
                                                        syntax::Expression<model::Entry>& out,
                                                        Padded /*padded*/) {
  return syntax::parse_expression_into(text, StoryNames{story, true}, out, /*padded=*/true);
}

tl::expected<void, ExpressionNameError> check_condition(std::string_view text,
                                                        syntax::LeafCount& out) {
  return syntax::parse_expression_into(
      text, CheckedNames{[](std::string_view /*name*/, bool /*is_aspect*/) {}}, out);
}

tl::expected<void, ExpressionNameError> visit_condition_names(
    std::string_view text, const std::function<void(std::string_view)>& aspect,
    const std::function<void(std::string_view)>& value) {
  syntax::LeafCount count;
  return syntax::parse_expression_into(text,
                                       CheckedNames{[&](std::string_view name, bool is_aspect) {
                                         if (is_aspect) {
                                           aspect(name);
                                         } else {
                                           value(name);
                                         }
                                       }},
                                       count);
}

}  // namespace plotweave::loader
