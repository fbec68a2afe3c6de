// Character names, properties and normalization from ICU.
#include "lint/unicode_names.h"

#include <fmt/format.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <array>
#include <optional>

#include "support/utf8.h"

namespace plotweave::lint {

// Answers questions about single code points and names by asking ICU. Where ICU reports a failure,
// the functions fall back instead of passing the error on: to the bare code point, the text
// unchanged, a skipped character or the word unknown. They share no state and can be called in any
// order.
std::string describe_character(char32_t character) {
  // Controls have no name of their own; these are their usual aliases.
  switch (character) {
    case 0x09:
      return "U+0009 CHARACTER TABULATION";
    case 0x0A:
      return "U+000A LINE FEED";
    case 0x0B:
      return "U+000B LINE TABULATION";
    case 0x0C:
      return "U+000C FORM FEED";
    case 0x0D:
      return "U+000D CARRIAGE RETURN";
    default:
      break;
  }
  std::array<char, 128> name{};
  UErrorCode status = U_ZERO_ERROR;
  const auto c = static_cast<UChar32>(character);
  std::int32_t length = u_charName(c, U_UNICODE_CHAR_NAME, name.data(), name.size(), &status);
  // The test at the top of the first round judges the plain name looked up above; ICU reports a
  // missing name as length 0, not as a failure. The result of the last choice is judged after the
  // loop.
  for (const UCharNameChoice choice : {U_CHAR_NAME_ALIAS, U_EXTENDED_CHAR_NAME}) {
    if (U_SUCCESS(status) && length > 0) break;
    // ICU functions return at once when handed a failed status, so it is cleared before each
    // retry.
    status = U_ZERO_ERROR;
    length = u_charName(c, choice, name.data(), name.size(), &status);
  }
  if (U_FAILURE(status) || length <= 0) return fmt::format("U+{:04X}", static_cast<unsigned>(c));
  return fmt::format("U+{:04X} {}", static_cast<unsigned>(c),
                     std::string_view(name.data(), length));
}

bool is_invisible(char32_t character) {
  const auto c = static_cast<UChar32>(character);
  const auto type = static_cast<UCharCategory>(u_charType(c));
  // The category tests add what the two properties miss: U+0001 is a control, but neither white
  // space nor ignorable by default.
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) ||
         u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || type == U_CONTROL_CHAR ||
         type == U_FORMAT_CHAR;
}

bool is_combining_mark(char32_t character) {
  const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(character)));
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool is_virama_or_joiner(char32_t character) {
  // The joiners are compared by value because their combining class is 0, not 9.
  return character == 0x200C || character == 0x200D ||
         u_getCombiningClass(static_cast<UChar32>(character)) == 9;
}

std::string to_nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance; it must not be deleted.
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  const icu::UnicodeString composed = nfc->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  composed.toUTF8String(out);
  return out;
}

namespace {

bool is_look_alike_script(UScriptCode script) {
  return script == USCRIPT_LATIN || script == USCRIPT_GREEK || script == USCRIPT_CYRILLIC;
}

}  // namespace

char32_t first_mixed_script_letter(std::string_view name) {
  std::optional<UScriptCode> first;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const char32_t c = support::next_character(name, pos);
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
    // Digits, punctuation and letters of other scripts neither set the first script nor count as a
    // mix. In a name of Latin p followed by U+0430, p sets Latin and U+0430 is returned.
    if (U_FAILURE(status) || !is_look_alike_script(script)) continue;
    if (!first) {
      first = script;
    } else if (script != *first) {
      return c;
    }
  }
  // Cannot be taken for a letter found, since U+0000 belongs to none of the three scripts.
  return 0;
}

std::string script_name(char32_t character) {
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(static_cast<UChar32>(character), &status);
  if (U_FAILURE(status)) return "unknown";
  const char* name = uscript_getName(script);
  return name != nullptr ? name : "unknown";
}

}  // namespace plotweave::lint
