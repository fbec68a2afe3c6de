// Condition names: the name rule (ASCII decided here, the rest by ICU's
// character properties) and the resolution of names to ids.
#include "loader/condition_names.h"

#include <unicode/uchar.h>

#include <string>
#include <utility>

#include "loader/utf8.h"
#include "support/byte_class.h"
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
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if (!support::is_ascii_name_byte(byte)) return static_cast<char32_t>(byte);
      ++pos;
      continue;
    }
    const char32_t c = next_character(text, pos);
    if (!is_name_character_above_ascii(c)) return c;
  }
  return std::nullopt;
}

tl::expected<model::AspectId, InvalidCharacter> resolve_aspect(std::string_view name,
                                                               StoryDraft& story) {
  name = syntax::trim(name);
  // The index interns only names that obey the rule, so a name it knows needs
  // no check.
  const NameIndex::Lookup found = story.names.lookup_aspect(story.aspects, name);
  if (found.id) return *found.id;
  if (found.symbol == NameIndex::kNoSymbol) {
    if (const auto bad = find_invalid_character(name)) {
      return tl::unexpected(InvalidCharacter{*bad});
    }
  }
  const model::AspectId id = story.model.add_aspect();
  story.aspects.insert(id, AspectEntry{std::string(name), {story.mentioned_default}});
  story.sources.add_value(id, 0);
  story.names.add_aspect(story.aspects, id, name, found.symbol);
  return id;
}

tl::expected<model::ValueId, InvalidCharacter> resolve_value(std::string_view name, StoryDraft& story,
                                                             model::AspectId aspect) {
  name = syntax::trim(name);
  AspectEntry& entry = story.aspects[aspect];
  // As for aspects: only a name that no entry bears is checked against the
  // rule, and a bad one adds nothing.
  const NameIndex::Lookup found = story.names.lookup_value(aspect, entry, name);
  if (found.id) return *found.id;
  if (found.symbol == NameIndex::kNoSymbol) {
    if (const auto bad = find_invalid_character(name)) {
      return tl::unexpected(InvalidCharacter{*bad});
    }
  }
  entry.values.emplace_back(name);
  const model::ValueId id = entry.values.size() - 1;
  story.sources.add_value(aspect, id);
  story.names.add_value(aspect, entry, id, name, found.symbol);
  return id;
}

namespace {

// The names of an expression resolved into the story.
struct StoryNames {
  StoryDraft& story;
  [[nodiscard]] tl::expected<model::AspectId, InvalidCharacter> aspect(std::string_view name) const {
    return resolve_aspect(name, story);
  }
  [[nodiscard]] tl::expected<model::ValueId, InvalidCharacter> value(
      std::string_view name, model::AspectId aspect) const {
    return resolve_value(name, story, aspect);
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
  [[nodiscard]] tl::expected<std::string_view, InvalidCharacter> aspect(std::string_view name) const {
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
  return syntax::parse_expression_into(text, StoryNames{story}, out);
}

tl::expected<void, ConditionNameError> read_condition(std::string_view text, StoryDraft& story,
                                                      syntax::Expression<model::Entry>& out) {
  auto read = read_expression(text, story, out);
  if (read) return {};
  if (read.error().kind == syntax::ExpressionErrorKind::InvalidCondition) {
    return tl::unexpected(std::move(read.error().condition_error));
  }
  return tl::unexpected(InvalidConditionFormat{});  // only a text that is no condition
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
  return syntax::parse_expression_into(
      text,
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
