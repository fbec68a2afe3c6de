// The common line's shape: a table of lines, each scanned as it is and again
// grown past 64 bytes so that the byte loop reads it as well as the bit masks,
// and random lines held against the expression parser and the condition
// reader.
#include "loader/simple_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "loader/condition_names.h"
#include "loader/test_support.h"
#include "loader/utf8.h"
#include "model/story_model.h"
#include "syntax/expression.h"
#include "syntax/expression_parser.h"
#include "syntax/white_space.h"

namespace plotweave::loader {
namespace {

// The longest line that the bit masks classify.
constexpr std::size_t kShortLimit = 64;

constexpr std::string_view kRefused = "refused";

// The line with every byte outside printable ASCII as \xNN, for traces.
std::string shown(std::string_view line) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string text = "\"";
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '"') {
      text += c;
    } else {
      text += "\\x";
      text += kHex[byte >> 4U];
      text += kHex[byte & 0xFU];
    }
  }
  text += "\" (";
  text += std::to_string(line.size());
  text += " bytes)";
  return text;
}

// The part of the line before its first number sign.
std::string_view expression_of(std::string_view line) { return line.substr(0, line.find('#')); }

bool inside(std::string_view line, LineSpan span) {
  return span.begin <= span.end && span.end <= line.size();
}

std::string_view text_of(std::string_view line, LineSpan span) {
  return line.substr(span.begin, span.end - span.begin);
}

// Scans the line into a vector that holds stale conditions beforehand. "a:b"
// for a value, "a:b>c" for a change, "a:b;c>d" for a list, conditions
// joined by " & "; "refused" when the line is refused, and then `out` must
// be empty.
std::string scan(std::string_view line, std::vector<SimpleCondition>& out) {
  out.assign(3, SimpleCondition{LineSpan{1, 2}, LineSpan{3, 4}, LineSpan{5, 6}, 7});
  if (!scan_simple_line(line, out)) {
    EXPECT_TRUE(out.empty()) << "a refused line leaves conditions behind";
    out.clear();
    return std::string(kRefused);
  }
  std::string text;
  for (const SimpleCondition& c : out) {
    if (!inside(line, c.aspect) || !inside(line, c.from) || !inside(line, c.to)) {
      ADD_FAILURE() << "a span outside the line";
      return "?";
    }
    if (c.values == 0) {
      text += ';';
    } else {
      if (!text.empty()) text += " & ";
      text += text_of(line, c.aspect);
      text += ':';
    }
    text += text_of(line, c.from);
    if (c.is_change()) {
      text += '>';
      text += text_of(line, c.to);
    }
  }
  return text;
}

// One value of a condition text, cut as the condition reader cuts it.
struct CutValue {
  std::string_view from;
  std::string_view to;
  bool change = false;
};

// One condition text cut as the condition reader cuts it: at its first
// colon, the rest at every semicolon, and each piece at its first
// greater-than sign, each name trimmed.
struct CutCondition {
  std::string_view aspect;
  std::vector<CutValue> values;
};

std::optional<CutCondition> cut(std::string_view condition) {
  const std::size_t colon = condition.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  CutCondition c;
  c.aspect = syntax::trim(condition.substr(0, colon));
  std::string_view rest = condition.substr(colon + 1);
  for (;;) {
    const std::string_view piece = rest.substr(0, rest.find(';'));
    const std::size_t arrow = piece.find('>');
    CutValue value;
    value.from = syntax::trim(piece.substr(0, arrow));
    value.change = arrow != std::string_view::npos;
    value.to = value.change ? syntax::trim(piece.substr(arrow + 1)) : value.from;
    c.values.push_back(value);
    if (piece.size() == rest.size()) return c;
    rest = rest.substr(piece.size() + 1);
  }
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

struct Refusal {};

// A condition reader that accepts every text, records it and appends a leaf
// holding its position among the records.
struct Recorder {
  std::vector<std::string>* texts;
  tl::expected<void, Refusal> operator()(std::string_view text,
                                         syntax::Expression<std::size_t>& out) const {
    out.push_leaf(texts->size());
    texts->emplace_back(text);
    return {};
  }
};

// The condition texts that the parser hands its reader for the line's
// expression, or nothing when the parser refuses it. `tree` receives the tree.
std::optional<std::vector<std::string>> recorded_conditions(std::string_view line,
                                                            syntax::Expression<std::size_t>& tree) {
  std::vector<std::string> texts;
  tree.clear();
  if (!syntax::parse_expression_into(expression_of(line), Recorder{&texts}, tree)) {
    return std::nullopt;
  }
  return texts;
}

// What reading a line leaves: the tree, or the error as printed, and the
// aspects of the story afterwards.
struct ReadResult {
  std::string outcome;
  std::vector<std::string> aspects;
  syntax::Expression<model::Entry> tree;
};

// The line read by the general path, the expression parser with the
// condition reader, into a story of its own.
ReadResult read_by_parser(std::string_view line) {
  StoryDraft story;
  ReadResult result;
  const auto read = [&story](std::string_view text, syntax::Expression<model::Entry>& into) {
    return read_condition(text, story, into);
  };
  const auto parsed = syntax::parse_expression_into(expression_of(line), read, result.tree);
  result.outcome = parsed ? "read" : syntax::to_string(parsed.error());
  result.aspects = testing::describe_aspects(story);
  return result;
}

// The scanner's leaves resolved in order into a story of their own, each
// condition's aspect before its values, as the common path resolves them.
ReadResult read_scanned(std::string_view line, const std::vector<SimpleCondition>& out) {
  StoryDraft story;
  ReadResult result;
  result.outcome = "read";
  const auto fail = [&](const InvalidCharacter& bad) {
    result.outcome = syntax::to_string(syntax::ExpressionError<ConditionNameError>{
        syntax::ExpressionErrorKind::InvalidCondition, ConditionNameError{bad}});
    result.tree.clear();
    result.aspects = testing::describe_aspects(story);
    return result;
  };
  std::size_t conditions = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto aspect = resolve_aspect(text_of(line, out[i].aspect), story);
    if (!aspect) return fail(aspect.error());
    const std::size_t values = out[i].values;
    for (std::size_t j = i; j < i + values; ++j) {
      const auto from = resolve_value(text_of(line, out[j].from), story, *aspect);
      if (!from) return fail(from.error());
      auto to = from;
      if (out[j].is_change()) to = resolve_value(text_of(line, out[j].to), story, *aspect);
      if (!to) return fail(to.error());
      result.tree.push_leaf(model::Entry{.aspect = *aspect, .from = *from, .to = *to});
    }
    if (values >= 2) result.tree.push_group(syntax::ExpressionKind::Or, values);
    ++conditions;
    i += values - 1;
  }
  if (conditions >= 2) result.tree.push_group(syntax::ExpressionKind::And, conditions);
  result.aspects = testing::describe_aspects(story);
  return result;
}

// What is wrong with `out` as the leaves of an accepted line; empty when
// nothing is. Each condition's first leaf counts its values; the parser must
// give the same condition texts, joined by one And (a single one standing
// alone), cut by the condition reader into the same names; names of ASCII
// bytes must obey the name rule; and resolving the names in order must
// build what the condition reader builds, the same tree or the same error
// with the same aspects.
std::string contract_problem(std::string_view line, const std::vector<SimpleCondition>& out) {
  if (out.empty()) return "accepted without conditions";
  const std::string_view expression = expression_of(line);
  std::vector<std::size_t> firsts;  // each condition's first leaf
  for (std::size_t i = 0; i < out.size(); ++i) {
    const SimpleCondition& c = out[i];
    if (!inside(expression, c.aspect) || !inside(expression, c.from) || !inside(expression, c.to)) {
      return "a span outside the expression";
    }
    if (c.values != 0) {
      if (i + c.values > out.size()) return "more values counted than there are leaves";
      firsts.push_back(i);
      for (std::size_t j = i + 1; j < i + c.values; ++j) {
        if (out[j].values != 0 || !(out[j].aspect == c.aspect)) return "a list's leaf differs";
      }
      i += c.values - 1;
    } else {
      return "a leaf without a condition";
    }
  }

  syntax::Expression<std::size_t> tree;
  const auto texts = recorded_conditions(line, tree);
  if (!texts) return "the expression parser refuses the line";
  const std::size_t n = firsts.size();
  if (texts->size() != n) {
    return "the parser reads " + std::to_string(texts->size()) + " conditions";
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<CutCondition> c = cut((*texts)[i]);
    if (!c) return "the parser's condition \"" + (*texts)[i] + "\" has no colon";
    const SimpleCondition& first = out[firsts[i]];
    bool same = c->aspect == text_of(line, first.aspect) && c->values.size() == first.values;
    for (std::size_t j = 0; same && j < c->values.size(); ++j) {
      const SimpleCondition& s = out[firsts[i] + j];
      const CutValue& v = c->values[j];
      same = v.from == text_of(line, s.from) && v.to == text_of(line, s.to) &&
             v.change == s.is_change();
    }
    if (!same) return "the parser's condition \"" + (*texts)[i] + "\" has other names";
    std::vector<std::string_view> names = {c->aspect};
    for (const CutValue& v : c->values) names.insert(names.end(), {v.from, v.to});
    for (const std::string_view name : names) {
      if (is_ascii(name) && find_invalid_character(name)) {
        return "the name \"" + std::string(name) + "\" breaks the name rule";
      }
    }
  }
  const auto nodes = tree.nodes();
  if (nodes.size() != (n == 1 ? 1 : n + 1)) return "the tree has other nodes than the leaves";
  for (std::size_t i = 0; i < n; ++i) {
    if (nodes[i].kind != syntax::ExpressionKind::Leaf || nodes[i].leaf != i) {
      return "the tree does not begin with the leaves in order";
    }
  }
  if (n > 1 && (nodes[n].kind != syntax::ExpressionKind::And || nodes[n].arity != n)) {
    return "the conditions are not joined by one And";
  }

  const ReadResult parsed = read_by_parser(line);
  const ReadResult resolved = read_scanned(line, out);
  if (parsed.outcome != resolved.outcome) {
    return "the condition reader gives \"" + parsed.outcome + "\", the leaves \"" +
           resolved.outcome + "\"";
  }
  if (!(parsed.tree == resolved.tree)) return "the condition reader builds another tree";
  if (parsed.aspects != resolved.aspects) return "the condition reader builds other aspects";
  return "";
}

// A variant of a line that says the same but is longer than 64 bytes, and
// what scanning it gives when the line itself gives `expected`.
struct Grown {
  std::string line;
  std::string expected;
};

// Spaces before the line's comment, or before a comment added at its end.
Grown with_spaces_before_comment(std::string_view line, std::string_view expected) {
  const std::size_t hash = std::min(line.find('#'), line.size());
  Grown grown{std::string(line.substr(0, hash)), std::string(expected)};
  grown.line.append(kShortLimit + 1 - std::min(hash, kShortLimit), ' ');
  if (hash < line.size()) {
    grown.line += line.substr(hash);
  } else {
    grown.line += "# grown";
  }
  return grown;
}

// Conditions added at the end of the line's expression. They keep a refused
// line refused: the conditions before them are unchanged but for trailing
// spaces, and an empty last one stays empty.
Grown with_more_conditions(std::string_view line, std::string_view expected) {
  constexpr std::string_view kMore = " & padding: more";
  const std::size_t hash = std::min(line.find('#'), line.size());
  Grown grown{std::string(line.substr(0, hash)), std::string(expected)};
  while (grown.line.size() + (line.size() - hash) <= kShortLimit) {
    grown.line += kMore;
    if (expected != kRefused) grown.expected += " & padding:more";
  }
  grown.line += line.substr(hash);
  return grown;
}

// Scans the line as it is and both grown variants: each gives what it
// should, and every accepted one keeps the contract with the parser.
void check_on_both_paths(std::string_view line, std::string_view expected) {
  std::vector<SimpleCondition> out;
  const std::vector<Grown> variants = {Grown{std::string(line), std::string(expected)},
                                       with_spaces_before_comment(line, expected),
                                       with_more_conditions(line, expected)};
  for (const Grown& variant : variants) {
    SCOPED_TRACE(shown(variant.line));
    EXPECT_EQ(scan(variant.line, out), variant.expected);
    if (!out.empty()) {
      EXPECT_EQ(contract_problem(variant.line, out), "");
    }
  }
}

struct LineCase {
  std::string line;
  std::string expected;  // "a:b & c:d>e" or "refused"
};

TEST(SimpleLine, AcceptsTheCommonShapeAndRefusesTheRestOnBothPaths) {
  const std::string refused(kRefused);
  const std::vector<LineCase> cases = {
      // One value, one change, several conditions.
      {"door: open", "door:open"},
      {"door:open", "door:open"},
      {"  big door :  wide open  ", "big door:wide open"},
      {"door: open > closed", "door:open>closed"},
      {"door: open > open", "door:open>open"},
      {"door: open>closed & key: found", "door:open>closed & key:found"},
      {"a:b&c:d>e&f:g", "a:b & c:d>e & f:g"},
      {"Door-2_b: X-y_09 > z", "Door-2_b:X-y_09>z"},
      {"AZaz09-_: _-90zaZA", "AZaz09-_:_-90zaZA"},
      // Comments, whatever they hold.
      {"door: open # the front door", "door:open"},
      {"door: open#", "door:open"},
      {"door: open # caf\xC3\xA9\t|;()", "door:open"},
      {"a: b & c: d # e: f & g", "a:b & c:d"},
      {"a: b #& c: d", "a:b"},
      // Empty names.
      {": x", ":x"},
      {"a:", "a:"},
      {"a: > b", "a:>b"},
      {"a: b >", "a:b>"},
      {":", ":"},
      {" : > ", ":>"},
      {"a:&:b", "a: & :b"},
      {"a: >", "a:>"},
      // Lists of values, empty ones among them, and changes in them.
      {"a: b; c", "a:b;c"},
      {"a: b;", "a:b;"},
      {"a:;", "a:;"},
      {"a: ; b", "a:;b"},
      {"a: b;; c", "a:b;;c"},
      {"a: b; c; d > e", "a:b;c;d>e"},
      {"a: b > c; d", "a:b>c;d"},
      {"a: > b; c >", "a:>b;c>"},
      {"a: b; c & d: e > f; g # h; i", "a:b;c & d:e>f;g"},
      {"a: b & c: d; e & f: g", "a:b & c:d;e & f:g"},
      // Names in other scripts, and characters above ASCII that the name
      // rule refuses (the scanner takes them; resolving them fails).
      {"Stra\xC3\x9F" "e: wei\xC3\x9F > gr\xC3\xBCn", "Stra\xC3\x9F" "e:wei\xC3\x9F>gr\xC3\xBCn"},
      {"\xD0\xB4\xD0\xB2\xD0\xB5\xD1\x80\xD1\x8C: \xD0\xBE\xD1\x82\xD0\xBA\xD1\x80\xD1\x8B\xD1\x82\xD0\xB0",
       "\xD0\xB4\xD0\xB2\xD0\xB5\xD1\x80\xD1\x8C:\xD0\xBE\xD1\x82\xD0\xBA\xD1\x80\xD1\x8B\xD1\x82\xD0\xB0"},
      {"\xE9\x97\xA8: \xE5\xBC\x80 & \xE7\x81\xAF: \xE5\x85\xB3; \xE6\x9A\x97",
       "\xE9\x97\xA8:\xE5\xBC\x80 & \xE7\x81\xAF:\xE5\x85\xB3;\xE6\x9A\x97"},
      {"\xCE\xB8\xCF\x8D\xCF\x81\xCE\xB1: x\xC2\xB2 > \xE2\x85\xA0", "\xCE\xB8\xCF\x8D\xCF\x81\xCE\xB1:x\xC2\xB2>\xE2\x85\xA0"},
      {"a: b\xC2\xA0" "c", "a:b\xC2\xA0" "c"},       // a no-break space inside
      {"a: \xCC\x81" "b", "a:\xCC\x81" "b"},         // a combining mark first
      {"a: b\xCC\x81", "a:b\xCC\x81"},               // and last
      {"a: \xF0\x9F\x98\x80", "a:\xF0\x9F\x98\x80"},  // an emoji
      {"a: b\xE3\x80\x80" "c", "a:b\xE3\x80\x80" "c"},  // an ideographic space inside
      {"a: b\xC2\x85" "c", "a:b\xC2\x85" "c"},       // a control character inside
      // White space above ASCII at a name's ends is trimmed, as the
      // condition reader trims it.
      {"\xC2\xA0" "a: b", "a:b"},
      {"a \xC2\xA0: b", "a:b"},
      {"a: \xC2\xA0 b \xE3\x80\x80", "a:b"},
      {"a: b\xC2\x85 > \xE2\x80\xA8 c", "a:b>c"},
      {"a: \xE2\x80\xA9", "a:"},
      {"a: \xC2\xA0 > \xC2\xA0; \xC2\xA0", "a:>;"},
      {"\xC2\xA0: b", ":b"},
      {"a: b\xE1\x9A\x80 > \xE2\x81\x9F" "c", "a:b>c"},
      {"a: \xE2\x80\x8A" "b\xE2\x80\x80", "a:b"},
      {"a: b\xE2\x80\xAF; \xE2\x80\xAF" "c", "a:b;c"},
      // Names ending in the bytes of white space without being it.
      {"a: b\xC3\x82\xC2\xA9", "a:b\xC3\x82\xC2\xA9"},
      {"a: \xE2\x80\xA6 > \xE1\x9A\xA0", "a:\xE2\x80\xA6>\xE1\x9A\xA0"},
      // No condition, or one without a colon.
      {"", refused},
      {"   ", refused},
      {"door", refused},
      {"door open", refused},
      {"a: b & c", refused},
      {"   # note", refused},
      {"#a: b", refused},
      {"#", refused},
      // Too many colons or greater-than signs, or one in the wrong place.
      {"a: b > c > d", refused},
      {"a: b >> c", refused},
      {"a > b: c", refused},
      {"a: b: c", refused},
      {"a: b > c: d", refused},
      {"a; b: c", refused},
      {"a > b; c: d", refused},
      {"a: b > c > d; e", refused},
      {"a: b; c > d > e", refused},
      {"a: b; c: d", refused},
      {";: b", refused},
      // Empty conditions.
      {"a: b & & c: d", refused},
      {"a:b&&c:d", refused},
      {"& a: b", refused},
      {"a: b &", refused},
      {"a: b & # c: d", refused},
      // What only the expression parser and the condition reader handle.
      {"a: b | c: d", refused},
      {"(a: b)", refused},
      {"a: (b; c)", refused},
      {"a: b)", refused},
      {"a:\tb", refused},
      {"\ta: b", refused},
      {"a: b\r", refused},
      {"a: b\x7F", refused},
      {"a: b!", refused},
      {"a.b: c", refused},
      {std::string("a: b\0c", 6), refused},
      {std::string("\0a: b", 5), refused},
      // The neighbours of letters, digits and the signs among ASCII bytes.
      {"a@: b", refused},
      {"a[: b", refused},
      {"a`: b", refused},
      {"a{: b", refused},
      {"a/: b", refused},
      {"a: b=", refused},
      {"a: b<", refused},
      {"a: b\"", refused},
      {"a: b%", refused},
      {"a: b'", refused},
      {"a: b,", refused},
      {"a: b.", refused},
      {"a: b^", refused},
      {"a: b\x1F", refused},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(shown(c.line));
    check_on_both_paths(c.line, c.expected);
  }
}

TEST(SimpleLine, LinesAroundSixtyFourBytes) {
  const std::string refused(kRefused);
  const auto repeat = [](std::size_t n, char c) { return std::string(n, c); };
  const std::string b60 = repeat(60, 'b');
  const std::string b61 = repeat(61, 'b');
  const std::vector<LineCase> cases = {
      {"door: " + repeat(57, 'o'), "door:" + repeat(57, 'o')},  // 63 bytes
      {"door: " + repeat(58, 'o'), "door:" + repeat(58, 'o')},  // 64
      {"door: " + repeat(59, 'o'), "door:" + repeat(59, 'o')},  // 65
      {"door: " + repeat(57, 'o') + ";", "door:" + repeat(57, 'o') + ";"},  // 64, the last byte
      {"door: " + repeat(58, 'o') + ";", "door:" + repeat(58, 'o') + ";"},  // 65, the first after
      {"door: " + repeat(56, 'o') + "\xC3\xA9", "door:" + repeat(56, 'o') + "\xC3\xA9"},  // 64
      {"door: " + repeat(56, 'o') + "\xC2\xA0", "door:" + repeat(56, 'o')},  // white space
      {"door: " + repeat(57, 'o') + "\xC2\xA0", "door:" + repeat(57, 'o')},  // across 64
      {"door: " + repeat(57, 'o') + "!", refused},              // 64, the last byte
      {"door: " + repeat(58, 'o') + "!", refused},              // 65, the first byte after
      // Signs at byte 63, the last of the masks, and at byte 64.
      {repeat(63, 'a') + ":", repeat(63, 'a') + ":"},
      {repeat(64, 'a') + ":", repeat(64, 'a') + ":"},
      {repeat(63, 'a') + ": b", repeat(63, 'a') + ":b"},
      {"a: " + b60 + ">", "a:" + b60 + ">"},
      {"a: " + b61 + ">", "a:" + b61 + ">"},
      {"a: " + b60 + "&", refused},
      {"a: " + b61 + "&", refused},
      {"a: " + b60 + "&c:d", "a:" + b60 + " & c:d"},
      {"a: " + b61 + "&c:d", "a:" + b61 + " & c:d"},
      {"a: " + b60 + "#", "a:" + b60},
      {"a: " + b61 + "#", "a:" + b61},
      {"a: " + b60 + "#\t\xC3\xA9|", "a:" + b60},
      {"a: " + b61 + "#\t\xC3\xA9|", "a:" + b61},
      {"a: " + repeat(59, 'b') + "#;", "a:" + repeat(59, 'b')},
      {repeat(62, ' ') + "#", refused},
      {repeat(63, ' ') + "#", refused},
      {repeat(64, ' ') + "#", refused},
      {repeat(60, ' ') + "a: b", "a:b"},
      {repeat(61, ' ') + "a: b", "a:b"},
      {"a: b" + repeat(60, ' '), "a:b"},
      {"a: b" + repeat(61, ' '), "a:b"},
      {"a: b" + repeat(59, ' ') + "c", "a:b" + repeat(59, ' ') + "c"},
      {"a: b" + repeat(60, ' ') + "c", "a:b" + repeat(60, ' ') + "c"},
      // Conditions across the 16-byte chunks of the masks.
      {"aaaaaaaaaaaaaa:bbbbbbbbbbbbbbb>ccccccccccccccc&ddddddddddddddd:e",
       "aaaaaaaaaaaaaa:bbbbbbbbbbbbbbb>ccccccccccccccc & ddddddddddddddd:e"},
      {"aaaaaaaaaaaaaaa:bbbbbbbbbbbbbbb:ccccccccccccccc&ddddddddddddddd", refused},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(shown(c.line));
    check_on_both_paths(c.line, c.expected);
  }
}

// Random lines of the characters that matter to the shape and to the
// parser, among them letters above ASCII and characters above ASCII that
// are white space or that the name rule refuses. A third are drawn
// uniformly, a third mostly from names and the common signs, and a third
// are common lines cut at a random length with up to two characters
// replaced. Every line is valid UTF-8, as a line reader's lines are.
std::vector<std::string> random_lines(std::size_t count) {
  const std::vector<std::string_view> alphabet = {
      "a", "b", " ", ":", ">", "&", "#", "|", ";", "(", ")", "\t",
      "\xC3\xA9",          // e with acute, a letter
      "\xC2\xA0",          // no-break space, white space
      "\xCC\x81",          // combining acute accent
      "\xE3\x80\x80",      // ideographic space
      "\xE2\x85\xA0",      // Roman numeral one, a number
      "\xF0\x9F\x98\x80",  // an emoji
  };
  std::vector<std::string_view> weighted;
  for (const char* common : {"a", "b", " ", ":", ">", "&", ";", "\xC3\xA9"}) {
    weighted.insert(weighted.end(), 5, common);
  }
  weighted.insert(weighted.end(), alphabet.begin(), alphabet.end());
  std::mt19937 rng(20240611);
  const auto pick = [&rng](const std::vector<std::string_view>& from) {
    return from[rng() % from.size()];
  };
  // The line cut to at most `length` bytes, at a character's start.
  const auto cut_to = [](std::string& line, std::size_t length) {
    line.resize(std::min(line.size(), length));
    while (!is_valid_utf8(line)) line.pop_back();
  };
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t length = rng() % 141;
    std::string line;
    switch (i % 3) {
      case 0:
        while (line.size() < length) line += pick(alphabet);
        break;
      case 1:
        while (line.size() < length) line += pick(weighted);
        break;
      default: {
        const auto name = [&] {
          std::string text;
          for (std::size_t n = rng() % 6; n > 0; --n) text += pick({"a", "b", " ", "\xC3\xA9"});
          return text;
        };
        while (line.size() < length) {
          if (!line.empty()) line += rng() % 2 == 0 ? " & " : "&";
          line += name() + ":" + name();
          if (rng() % 3 == 0) line += ">" + name();
          while (rng() % 4 == 0) line += ";" + name() + (rng() % 2 == 0 ? ">" + name() : "");
          if (rng() % 8 == 0) {
            line += '#';
            while (line.size() < length) line += pick(alphabet);
          }
        }
        cut_to(line, length);
        // Characters replaced, at a character's start.
        for (std::size_t n = rng() % 3; n > 0 && !line.empty(); --n) {
          std::size_t at = rng() % line.size();
          while (at > 0 && (static_cast<unsigned char>(line[at]) & 0xC0U) == 0x80U) --at;
          std::size_t after = at + 1;
          while (after < line.size() && (static_cast<unsigned char>(line[after]) & 0xC0U) == 0x80U) {
            ++after;
          }
          line.replace(at, after - at, pick(alphabet));
        }
        break;
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

TEST(SimpleLine, RandomLinesKeepTheContractOnBothPaths) {
  std::size_t accepted_short = 0;
  std::size_t accepted_long = 0;
  std::size_t refused = 0;
  std::size_t lists = 0;        // accepted lines with a list of values
  std::size_t broken_names = 0;  // accepted lines with a name the rule refuses
  std::vector<SimpleCondition> out;
  for (const std::string& line : random_lines(6000)) {
    SCOPED_TRACE(shown(line));
    const std::string scanned = scan(line, out);
    if (out.empty()) {
      ++refused;
    } else {
      ++(line.size() <= kShortLimit ? accepted_short : accepted_long);
      EXPECT_EQ(contract_problem(line, out), "");
      lists += std::any_of(out.begin(), out.end(),
                           [](const SimpleCondition& c) { return c.values >= 2; });
      broken_names += read_by_parser(line).outcome != "read";
    }
    // The grown variants say the same through the byte loop.
    if (line.size() <= kShortLimit) {
      for (const Grown& grown :
           {with_spaces_before_comment(line, scanned), with_more_conditions(line, scanned)}) {
        SCOPED_TRACE(shown(grown.line));
        EXPECT_EQ(scan(grown.line, out), grown.expected);
      }
    }
  }
  // Enough of each, or the contract was hardly tested.
  EXPECT_GE(accepted_short, 300U);
  EXPECT_GE(accepted_long, 500U);
  EXPECT_GE(refused, 3000U);
  EXPECT_GE(lists, 300U) << "of " << accepted_short + accepted_long;
  EXPECT_GE(broken_names, 50U) << "of " << accepted_short + accepted_long;
}

// Whether every condition the parser read is values and changes with names
// that obey the rule, as the common shape asks.
bool all_common(const std::vector<std::string>& conditions) {
  for (const std::string& text : conditions) {
    if (std::count(text.begin(), text.end(), ':') != 1) return false;
    const std::optional<CutCondition> c = cut(text);
    if (!c) return false;
    if (find_invalid_character(c->aspect)) return false;
    for (const CutValue& value : c->values) {
      if (find_invalid_character(value.from) || find_invalid_character(value.to)) return false;
      // A second greater-than sign stays in the name, which the rule refuses.
    }
  }
  return true;
}

TEST(SimpleLine, RandomLinesOfTheCommonShapeAreAccepted) {
  std::size_t common = 0;
  std::vector<SimpleCondition> out;
  syntax::Expression<std::size_t> tree;
  for (const std::string& line : random_lines(6000)) {
    const std::string_view expression = expression_of(line);
    // Brackets, "|" and white space other than spaces take the general path.
    if (expression.find_first_of("|()\t") != std::string_view::npos) continue;
    const auto conditions = recorded_conditions(line, tree);
    if (!conditions || !all_common(*conditions)) continue;
    ++common;
    SCOPED_TRACE(shown(line));
    EXPECT_NE(scan(line, out), kRefused);
  }
  EXPECT_GE(common, 1000U);
}

// A text of plain name bytes is one that the name rule cannot refuse; the
// answer is read from padded text only, as a line reader's lines are.
TEST(SimpleLine, PlainNameTextIsOnlyWhatTheNameRuleAccepts) {
  struct Case {
    std::string text;
    bool plain;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"arrival 999900", true},
      {"  by-day_2  ", true},
      {std::string(64, 'x'), true},
      {std::string(65, 'x'), false},  // not looked at
      {"a.b", false},
      {"a\tb", false},
      {"caf\xC3\xA9", false},
      {"A #", false},
      {std::string(63, 'x') + ".", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string padded = c.text + std::string(64, 'z');
    const std::string_view text(padded.data(), c.text.size());
    EXPECT_EQ(is_plain_name_text(text, /*padded=*/true), c.plain);
    EXPECT_FALSE(is_plain_name_text(text, /*padded=*/false));
    if (c.plain) {
      EXPECT_FALSE(find_invalid_character(c.text).has_value());
    }
  }
}

}  // namespace
}  // namespace plotweave::loader
