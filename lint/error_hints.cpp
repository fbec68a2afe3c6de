// What each loading error means for the author, and what to do about it.
#include "lint/error_hints.h"

#include <fmt/format.h>

#include <variant>

#include "lint/unicode_names.h"
#include "loader/condition_names.h"
#include "support/display_text.h"
#include "support/utf8.h"
#include "syntax/white_space.h"

namespace plotweave::lint {
namespace {

// Spliced into the fallback and character-class hints of `character_hint`, so it reads as a clause
// after a colon or a comma and has no capital or full stop.
constexpr std::string_view kNameRule =
    "names hold letters and digits of any script, space, hyphen-minus and low line";

// The name around byte `at` of `line`: up to the nearest character that
// separates names in conditions, trimmed.
std::string_view name_around(std::string_view line, std::size_t at, bool in_header) {
  // A header's name may itself hold characters that separate names in conditions, so the whole
  // line after its leading number signs is taken and `at` is ignored. On a line of number signs
  // alone `find_first_not_of` gives npos; `std::min` turns that into the line's length, and the
  // name is empty.
  if (in_header) {
    const std::size_t signs = std::min(line.find_first_not_of('#'), line.size());
    return syntax::trim(line.substr(signs));
  }
  // Every separator is ASCII, so searching by bytes cannot cut a multi-byte UTF-8 character in
  // two.
  constexpr std::string_view kSeparators = ":;>&|()#";
  // With `at` = 8 in `mood: glad; x`, the colon at 4 gives `begin` = 5, the semicolon at 10 gives
  // `end` = 10, and trimming ` glad` leaves `glad`.
  std::size_t begin = line.find_last_of(kSeparators, at == 0 ? 0 : at - 1);
  // When `at` is 0 the search still looks at byte 0 and may find a separator there. That one is
  // not before `at`, so `begin >= at` sends the name back to the start of the line.
  begin = begin == std::string_view::npos || begin >= at ? 0 : begin + 1;
  std::size_t end = line.find_first_of(kSeparators, at);
  if (end == std::string_view::npos) end = line.size();
  return syntax::trim(line.substr(begin, end - begin));
}

// Picks the hint from the kind alone, except for an empty condition, where the line's text
// decides. The views returned point at string literals, so they outlive `line`.
std::string_view expression_hint(syntax::ExpressionErrorKind kind, std::string_view line) {
  using enum syntax::ExpressionErrorKind;
  // There is no default label, so a compiler that checks switches over enums can point out an
  // enumerator without a hint. The empty string after the switch serves values outside the listed
  // ones.
  switch (kind) {
    case InvalidCondition:
      return "a condition is written `aspect: value`, with a colon";
    case NoMatchingOpeningBracket:
      return "a closing bracket has no opening bracket before it";
    case NoMatchingClosingBracket:
      return "an opening bracket is never closed on this line";
    case MultipleOperators:
      return "two operators follow each other: a condition is missing between them";
    case EmptyCondition:
      // Both tests are needed. `  # note` has only blanks before its number sign and gets the
      // comment hint; a blank line also trims to nothing, but has no number sign and falls through
      // to the general hint.
      if (syntax::trim(line.substr(0, line.find('#'))).empty() &&
          line.find('#') != std::string_view::npos) {
        return "a line holding only a comment is read as an empty condition: put the comment "
               "after a condition on its line, or remove it (and a line that begins with a "
               "number sign is a header, never a comment)";
      }
      return "a condition is missing: between brackets, or on the whole line";
    case LeadingOperator:
      return "an operator stands before the first condition of the line or of a bracket";
    case TrailingOperator:
      return "an operator stands after the last condition of the line or of a bracket";
    case ConditionBeforeOpeningBracket:
      return "a condition stands right before an opening bracket: join them with `&` or `|`";
    case ConditionAfterClosingBracket:
      return "a condition stands right after a closing bracket: join them with `&` or `|`";
  }
  return "";
}

// Shared by three routes: a failed expression, a bad aspect declaration and a refused character.
// The mark can surface as any of them, and the author reads the same advice each time.
const std::string_view kBomHint =
    "the file starts with a byte order mark (U+FEFF), which editors do not show: save the "
    "file as UTF-8 without a byte order mark (often called \"UTF-8\", not \"UTF-8 with BOM\")";

// A visitor that walks the nested variants of one load error down to its innermost kind, where a
// handler sets the code and, where it can, the hint and related places. The outer overloads only
// pass control inward by visiting again with `*this`. The diagnostic's place must be filled before
// the visit, because handlers read its file, line and column. Both members are references, so the
// object must not outlive the error or the diagnostic.
class ErrorHints {
 public:
  ErrorHints(const loader::LoadDiagnostic& error, Diagnostic& diagnostic)
      : error_(error), diagnostic_(diagnostic) {}

  void operator()(const loader::DefinitionError& error) { std::visit(*this, error.kind); }
  void operator()(const loader::AspectFileError& error) {
    // Aspect file kinds go to the private `aspect_file` overloads, apart from the call operators,
    // so an error there gets its own codes and hints that say the story was read without the file.
    std::visit([this](const auto& kind) { aspect_file(kind); }, error.kind);
  }

  void operator()(const loader::PathDoesNotExist& /*kind*/) {
    set(CodeId::PathDoesNotExist);
    const std::string_view path = diagnostic_.place.file;
    // The last component of the path: `story/.#act.pvd` gives `.#act.pvd`, and a path without a
    // slash is taken whole. The `.#` is then dropped, so the hint names `act.pvd`.
    const std::string_view name =
        path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    if (name.starts_with(".#")) {
      diagnostic_.hint = fmt::format(
          "this is an editor's lock file (a link to nothing), left while `{}` is being edited: "
          "save or close that file in the editor, and the lock goes away",
          support::display_text(name.substr(2)));
    } else {
      diagnostic_.hint = "nothing is there, or it is a link to nothing: restore or remove it";
    }
  }
  void operator()(const loader::FailedToOpenDefinitionFile& /*kind*/) {
    set(CodeId::FailedToOpenDefinitionFile);
    diagnostic_.hint = "the file cannot be opened: check that it can be read";
  }
  void operator()(const loader::FailedToReadDirectory& /*kind*/) {
    set(CodeId::FailedToReadDirectory);
    // The kind carries nothing this handler uses to tell the causes apart, so the hint lists them
    // all.
    diagnostic_.hint =
        "it cannot be listed, it is neither a file nor a folder (a pipe, a device), or it is "
        "a link back into a folder that holds it";
  }
  // A parsing error wraps the error of one line; visiting that inner kind lands on the overloads
  // below.
  void operator()(const loader::Parsing& parsing) { std::visit(*this, parsing.line_error.kind); }

  void operator()(const loader::InputError& /*kind*/) {
    set(CodeId::InputError);
    diagnostic_.hint = "the line cannot be read or is not UTF-8: save the file as UTF-8";
  }
  void operator()(const loader::ExpressionFailed& kind) {
    set(CodeId::ExpressionFailed);
    const std::string_view line = line_text(diagnostic_.place.line);
    // The character counts only when the expression failed as an invalid condition; for other
    // kinds the hint comes from the kind, whatever `condition_error` holds.
    if (const auto* bad = std::get_if<loader::InvalidCharacter>(&kind.error.condition_error);
        bad != nullptr && kind.error.kind == syntax::ExpressionErrorKind::InvalidCondition) {
      diagnostic_.hint = character_hint(bad->character, line, diagnostic_.place.line,
                                        diagnostic_.place.column, false);
      return;
    }
    // These three bytes are U+FEFF in UTF-8. A mark before `# Act` keeps the line from beginning
    // with its number sign, so the error's kind would mislead; this test therefore comes before
    // `expression_hint`.
    if (diagnostic_.place.line == 1 && line.starts_with("\xEF\xBB\xBF")) {
      diagnostic_.hint = std::string(kBomHint);
      return;
    }
    diagnostic_.hint = std::string(expression_hint(kind.error.kind, line));
  }
  void operator()(const loader::ConflictingConditions& kind) {
    if (kind.error == model::ChangeError::ConflictingChanges) {
      set(CodeId::ConflictingChanges);
      if (error_.first_way_line != 0) {
        const bool before = error_.conflict == loader::ConflictReason::NoAspectDiffersBefore;
        // Two ways of one line are two values of a list: named by what they say.
        const std::string ways =
            error_.first_way_line == error_.second_way_line
                ? fmt::format("the ways `{}` and `{}` of line {}", error_.first_way,
                              error_.second_way, error_.first_way_line)
                : fmt::format("the ways at lines {} and {}", error_.first_way_line,
                              error_.second_way_line);
        diagnostic_.hint = fmt::format(
            "{} could be confused: no aspect that both mention has different values {} the "
            "event; {}",
            ways, before ? "before" : "after",
            before ? "make one of them require a value that the other does not allow"
                   : "make them lead to different values");
        // Column 0 stands for no column: only the lines of the two ways are known here. When both
        // ways come from one line, both related places name that line.
        related(error_.first_way_line, 0, "the earlier way");
        related(error_.second_way_line, 0, "the way that could be confused with it");
      }
    } else {
      set(CodeId::OneChangePerAspect);
      // As above, 0 means the line is unknown, and a general hint without a related place is
      // given.
      if (error_.repeated_aspect_line != 0) {
        diagnostic_.hint = fmt::format(
            "one way of this event names the same aspect again at line {}: each way tests or "
            "changes an aspect once (two plain tests of one aspect are refused too); write "
            "one condition, or `aspect: a; b` for either value",
            error_.repeated_aspect_line);
        related(error_.repeated_aspect_line, 0, "the second mention in the same way");
      } else {
        diagnostic_.hint =
            "one way names an aspect twice: each way tests or changes an aspect once";
      }
    }
  }
  void operator()(const loader::InvalidEventNameCharacter& kind) {
    set(CodeId::InvalidEventNameCharacter);
    diagnostic_.hint = character_hint(kind.character, line_text(diagnostic_.place.line),
                                      diagnostic_.place.line, diagnostic_.place.column, true);
  }
  void operator()(const loader::AspectDeclaration& kind) {
    set(CodeId::AspectDeclaration);
    diagnostic_.hint = declaration_hint(kind.error, true);
  }
  void operator()(const loader::SubheaderWithoutMatchingHeader& /*kind*/) {
    set(CodeId::SubheaderWithoutMatchingHeader);
    diagnostic_.hint =
        "a header may be one level deeper than the header above it, not more; the first "
        "header of every file has one number sign";
  }
  void operator()(const loader::TooManyAlternatives& /*kind*/) {
    set(CodeId::TooManyAlternatives);
    diagnostic_.hint =
        "every line with a list of values multiplies the ways of its paragraph: split the "
        "event into several";
  }

 private:
  void aspect_file(const loader::FailedToOpenAspectFile& /*kind*/) {
    set(CodeId::FailedToOpenAspectFile);
    diagnostic_.hint = "check the aspect file's path; the story was read without it";
  }
  void aspect_file(const loader::FailedToReadAspectFile& /*kind*/) {
    set(CodeId::FailedToReadAspectFile);
    diagnostic_.hint =
        "a line cannot be read or is not UTF-8: save the file as UTF-8; the story was read "
        "without it";
  }
  void aspect_file(const loader::Declaration& kind) {
    set(CodeId::AspectFileDeclaration);
    diagnostic_.hint = declaration_hint(kind.error, false);
  }

  // Serves declarations in a story and in an aspect file; `in_story` changes only the wording of
  // the invalid default's hint.
  std::string declaration_hint(const loader::AspectDeclarationError& error, bool in_story) {
    if (std::holds_alternative<loader::InvalidAspectDefault>(error)) {
      const std::string_view line = line_text(diagnostic_.place.line);
      if (diagnostic_.place.line == 1 && line.starts_with("\xEF\xBB\xBF")) {
        return std::string(kBomHint);
      }
      return in_story ? "a declaration is `name: default`; in a story of one file the lines "
                        "before the first header declare aspects"
                      : "a declaration is `name: default`, one to a line";
    }
    // `std::get` throws if the variant holds something else, so this relies on the two
    // alternatives being an invalid default and a failed addition.
    const auto& adding = std::get<loader::AddingDefaultAspect>(error);
    if (const auto* bad = std::get_if<loader::InvalidCharacter>(&adding.error)) {
      return character_hint(bad->character, line_text(diagnostic_.place.line),
                            diagnostic_.place.line, diagnostic_.place.column, false);
    }
    // Reached for every failed addition that is not an invalid character, so another kind of
    // failure would also be described as a duplicate.
    return "each aspect is declared once: remove or rename this declaration";
  }

  // Each innermost handler must call this: the diagnostic starts with `PathDoesNotExist`, and a
  // handler that left it out would report that code.
  void set(CodeId id) { diagnostic_.code = id; }
  // A related place is always in the diagnostic's own file; callers give only the line and column.
  void related(std::uint32_t line, std::uint32_t column, std::string message) {
    diagnostic_.related.push_back(
        RelatedPlace{Place{diagnostic_.place.file, line, column}, std::move(message)});
  }
  // The line of the error: every hint looks at that one.
  [[nodiscard]] std::string_view line_text(std::uint32_t /*number*/) const {
    return error_.line_text;
  }

  const loader::LoadDiagnostic& error_;
  Diagnostic& diagnostic_;
};

}  // namespace

// The tests run from the most specific to the general, and their order matters: a virama is itself
// a combining mark, so it must be caught before the advice to compose the name, which would not
// help.
std::string character_hint(char32_t character, std::string_view line, std::uint32_t line_number,
                           std::uint32_t column, bool in_header) {
  const std::string described = describe_character(character);
  // Only at the very start of the file is U+FEFF a byte order mark. Anywhere else it goes on to
  // the later tests as a stray character.
  if (character == 0xFEFF && line_number == 1 && column == 1) return std::string(kBomHint);
  if (is_virama_or_joiner(character)) {
    return fmt::format(
        "{} cannot stand in a name: {}, and the name rule cannot take a virama or a joiner, "
        "so this name cannot be written; spell it another way (in Latin letters, say)",
        described, kNameRule);
  }
  if (is_combining_mark(character)) {
    // `name_around` indexes bytes, so the column is converted first.
    const std::string_view name =
        name_around(line, support::byte_of_column(line, column), in_header);
    const std::string composed = to_nfc(name);
    // Composing is suggested only if it changes the name and leaves nothing invalid. `e` with
    // U+0301 becomes `é` and is offered; `q` with U+0301 has no composed form, stays as it was,
    // and gets the plain hint below.
    if (composed != name && !loader::find_invalid_character(composed)) {
      return fmt::format(
          "{} is a combining mark: the name is typed decomposed; type it composed (`{}`, "
          "the same on screen), which names can hold",
          described, composed);
    }
    return fmt::format("{} is a combining mark, which names cannot hold: {}", described, kNameRule);
  }
  if (is_invisible(character)) {
    return fmt::format(
        "{}, invisible here, cannot stand in a name: {}; replace it with a plain space or "
        "remove it",
        described, kNameRule);
  }
  if (in_header && character == '#') {
    return "a number sign inside a header's name is refused: only the number signs that begin "
           "the line count as its level";
  }
  if (character == '>') {
    return "a change is written `from > to`, with one greater-than sign";
  }
  if (character == '=') {
    return "`=>` and `=` are no arrows: a change is written `from > to`";
  }
  if (character == ':') {
    return "a condition holds one colon, after the aspect's name: `aspect: value`";
  }
  return fmt::format("{} cannot stand in a name: {}", described, kNameRule);
}

Diagnostic error_diagnostic(const loader::LoadDiagnostic& error) {
  // The code is a placeholder until the visit sets it, but the place is final, since the hints
  // depend on it.
  Diagnostic diagnostic{
      CodeId::PathDoesNotExist, Place{error.file, error.line, error.column}, {}, {}, {}};
  if (const auto* definition = std::get_if<loader::DefinitionError>(&error.error.error)) {
    // For a parsing error the text is taken from the inner line error, not from the wrapper, as
    // the diagnostic carries the file and line in its place.
    const auto* parsing = std::get_if<loader::Parsing>(&definition->kind);
    diagnostic.message = parsing != nullptr ? loader::to_string(parsing->line_error.kind)
                                            : loader::to_string(definition->kind);
  } else {
    diagnostic.message =
        loader::to_string(std::get<loader::AspectFileError>(error.error.error).kind);
  }
  // `hints` writes into `diagnostic` through a reference, so the visit must finish before the
  // return.
  ErrorHints hints(error, diagnostic);
  std::visit(hints, error.error.error);
  return diagnostic;
}

}  // namespace plotweave::lint
