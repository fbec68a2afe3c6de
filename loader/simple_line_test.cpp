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
// for a value, "a:b>c" for a change, joined by " & "; "refused" when the line
// is refused, and then `out` must be empty.
std::string scan(std::string_view line, std::vector<SimpleCondition>& out) {
  out.assign(3, SimpleCondition{LineSpan{1, 2}, LineSpan{3, 4}, LineSpan{5, 6}});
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
    if (!text.empty()) text += " & ";
    text += text_of(line, c.aspect);
    text += ':';
    text += text_of(line, c.from);
    if (c.is_change()) {
      text += '>';
      text += text_of(line, c.to);
    }
  }
  return text;
}

// One condition text cut as the condition reader cuts it: at its first colon
// and at the first greater-than sign after that, each part trimmed.
struct CutCondition {
  std::string_view aspect;
  std::string_view from;
  std::string_view to;
  bool change = false;
};

std::optional<CutCondition> cut(std::string_view condition) {
  const std::size_t colon = condition.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view rest = condition.substr(colon + 1);
  const std::size_t arrow = rest.find('>');
  CutCondition c;
  c.aspect = syntax::trim(condition.substr(0, colon));
  c.from = syntax::trim(rest.substr(0, arrow));
  c.change = arrow != std::string_view::npos;
  c.to = c.change ? syntax::trim(rest.substr(arrow + 1)) : c.from;
  return c;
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

// What is wrong with `out` as the conditions of an accepted line; empty when
// nothing is. The parser must give the same condition texts, joined by one
// And (a single one standing alone); the names must obey the name rule; and
// the real condition reader must build the tree that resolving the names
// in order builds.
std::string contract_problem(std::string_view line, const std::vector<SimpleCondition>& out) {
  if (out.empty()) return "accepted without conditions";
  const std::string_view expression = expression_of(line);
  for (const SimpleCondition& c : out) {
    if (!inside(expression, c.aspect) || !inside(expression, c.from) || !inside(expression, c.to)) {
      return "a span outside the expression";
    }
  }

  syntax::Expression<std::size_t> tree;
  const auto texts = recorded_conditions(line, tree);
  if (!texts) return "the expression parser refuses the line";
  if (texts->size() != out.size()) {
    return "the parser reads " + std::to_string(texts->size()) + " conditions";
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::optional<CutCondition> c = cut((*texts)[i]);
    if (!c) return "the parser's condition \"" + (*texts)[i] + "\" has no colon";
    const SimpleCondition& s = out[i];
    if (c->aspect != text_of(line, s.aspect) || c->from != text_of(line, s.from) ||
        c->to != text_of(line, s.to) || c->change != s.is_change()) {
      return "the parser's condition \"" + (*texts)[i] + "\" has other names";
    }
    for (const std::string_view name : {c->aspect, c->from, c->to}) {
      if (find_invalid_character(name)) {
        return "the name \"" + std::string(name) + "\" breaks the name rule";
      }
    }
  }
  const auto nodes = tree.nodes();
  const std::size_t n = out.size();
  if (nodes.size() != (n == 1 ? 1 : n + 1)) return "the tree has other nodes than the leaves";
  for (std::size_t i = 0; i < n; ++i) {
    if (nodes[i].kind != syntax::ExpressionKind::Leaf || nodes[i].leaf != i) {
      return "the tree does not begin with the leaves in order";
    }
  }
  if (n > 1 && (nodes[n].kind != syntax::ExpressionKind::And || nodes[n].arity != n)) {
    return "the leaves are not joined by one And";
  }

  StoryDraft parsed_story;
  syntax::Expression<model::Entry> parsed;
  const auto read = [&parsed_story](std::string_view text,
                                    syntax::Expression<model::Entry>& into) {
    return read_condition(text, parsed_story, into);
  };
  if (!syntax::parse_expression_into(expression, read, parsed)) {
    return "the condition reader refuses the line";
  }
  StoryDraft resolved_story;
  syntax::Expression<model::Entry> resolved;
  for (const SimpleCondition& c : out) {
    const auto aspect = resolve_aspect(text_of(line, c.aspect), resolved_story);
    if (!aspect) return "an aspect name does not resolve";
    const auto from = resolve_value(text_of(line, c.from), resolved_story, *aspect);
    if (!from) return "a value name does not resolve";
    auto to = from;
    if (c.is_change()) to = resolve_value(text_of(line, c.to), resolved_story, *aspect);
    if (!to) return "a value name does not resolve";
    resolved.push_leaf(model::Entry{.aspect = *aspect, .from = *from, .to = *to});
  }
  if (n > 1) resolved.push_group(syntax::ExpressionKind::And, n);
  if (!(parsed == resolved)) return "the condition reader builds another tree";
  if (testing::describe_aspects(parsed_story) != testing::describe_aspects(resolved_story)) {
    return "the condition reader builds other aspects";
  }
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
      // Empty conditions.
      {"a: b & & c: d", refused},
      {"a:b&&c:d", refused},
      {"& a: b", refused},
      {"a: b &", refused},
      {"a: b & # c: d", refused},
      // What only the expression parser and the condition reader handle.
      {"a: b | c: d", refused},
      {"a: b; c", refused},
      {"a: b;", refused},
      {"(a: b)", refused},
      {"a: b)", refused},
      {"a:\tb", refused},
      {"\ta: b", refused},
      {"a: b\r", refused},
      {"a: caf\xC3\xA9", refused},
      {"\xC3\xA9: b", refused},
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
      {"door: " + repeat(57, 'o') + ";", refused},              // 64, the last byte
      {"door: " + repeat(58, 'o') + ";", refused},              // 65, the first byte after
      {"door: " + repeat(56, 'o') + "\xC3\xA9", refused},       // 64, the last two bytes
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

// Random lines of the bytes that matter to the shape and to the parser,
// among them the two bytes of "é" alone or together. A third are drawn
// uniformly, a third mostly from names and the common signs, and a third
// are common lines cut at a random length with up to two bytes replaced.
std::vector<std::string> random_lines(std::size_t count) {
  constexpr std::string_view kAlphabet = "ab :>&#|;()\t\xC3\xA9";
  constexpr std::string_view kWeighted =
      "aaaaaaaabbbbbbbb        ::::>>>&&&#"
      "ab :>&#|;()\t\xC3\xA9";
  std::mt19937 rng(20240611);
  const auto pick = [&rng](std::string_view from) { return from[rng() % from.size()]; };
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t length = rng() % 141;
    std::string line;
    switch (i % 3) {
      case 0:
        while (line.size() < length) line += pick(kAlphabet);
        break;
      case 1:
        while (line.size() < length) line += pick(kWeighted);
        break;
      default: {
        const auto name = [&] {
          std::string text;
          for (std::size_t n = rng() % 6; n > 0; --n) text += pick("ab ");
          return text;
        };
        while (line.size() < length) {
          if (!line.empty()) line += rng() % 2 == 0 ? " & " : "&";
          line += name() + ":" + name();
          if (rng() % 3 == 0) line += ">" + name();
          if (rng() % 8 == 0) {
            line += '#';
            while (line.size() < length) line += pick(kAlphabet);
          }
        }
        line.resize(length);
        for (std::size_t n = rng() % 3; n > 0 && !line.empty(); --n) {
          line[rng() % line.size()] = pick(kAlphabet);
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
  std::vector<SimpleCondition> out;
  for (const std::string& line : random_lines(6000)) {
    SCOPED_TRACE(shown(line));
    const std::string scanned = scan(line, out);
    if (out.empty()) {
      ++refused;
    } else {
      ++(line.size() <= kShortLimit ? accepted_short : accepted_long);
      EXPECT_EQ(contract_problem(line, out), "");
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
}

// Whether every condition the parser read is one value or one change with
// names that obey the rule, as the common shape asks.
bool all_common(const std::vector<std::string>& conditions) {
  for (const std::string& text : conditions) {
    if (std::count(text.begin(), text.end(), ':') != 1) return false;
    if (text.find(';') != std::string::npos) return false;
    const std::optional<CutCondition> c = cut(text);
    if (!c) return false;
    const std::string_view rest = std::string_view(text).substr(text.find(':') + 1);
    if (std::count(rest.begin(), rest.end(), '>') > 1) return false;
    for (const std::string_view name : {c->aspect, c->from, c->to}) {
      if (find_invalid_character(name)) return false;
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
    const bool plain_ascii = std::all_of(expression.begin(), expression.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x80 && c != '|' && c != '(' && c != ')' && c != '\t';
    });
    if (!plain_ascii) continue;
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
