// The ways of one refused event, read again with the expression parser and the
// expansion of the syntax library.
#include "lint/event_ways.h"

#include <map>
#include <string>
#include <utility>

#include "lint/source_text.h"
#include "loader/condition_names.h"
#include "syntax/expansion.h"
#include "syntax/expression_parser.h"
#include "syntax/white_space.h"

namespace plotweave::lint {
namespace {

// One condition of a way: names by small numbers of this event, and its place.
struct WayCondition {
  // Ids from `Names`. `from` and `to` are numbered within their aspect, so they mean something
  // only when compared between conditions whose `aspect` is equal.
  std::uint32_t aspect = 0;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::uint32_t way_line = 0;  // the first line of its paragraph
};

// Carries no detail, because `explain_refusal` answers a failed parse with an empty result
// whatever the cause.
struct NotReadable {};

// Turns names into small integers, so that the pairwise checks compare numbers instead of text.
// Each aspect has its own table of values: value 0 of `door` and value 0 of `light` have nothing
// to do with each other.
class Names {
 public:
  std::uint32_t aspect(std::string_view name) { return intern(aspects_, name); }
  std::uint32_t value(std::uint32_t aspect, std::string_view name) {
    return intern(values_[aspect], name);
  }

 private:
  static std::uint32_t intern(std::map<std::string, std::uint32_t, std::less<>>& table,
                              std::string_view name) {
    const auto found = table.find(name);
    if (found != table.end()) return found->second;
    // The id is the size before the insertion, so ids run 0, 1, 2 in order of first appearance:
    // `door: closed > open` makes closed 0 and open 1, and a later `ajar` gets 2.
    const auto id = static_cast<std::uint32_t>(table.size());
    table.emplace(std::string(name), id);
    return id;
  }
  std::map<std::string, std::uint32_t, std::less<>> aspects_;
  std::map<std::uint32_t, std::map<std::string, std::uint32_t, std::less<>>> values_;
};

}  // namespace

// Builds one tree for the whole event in postfix order: operands are pushed first, then a group
// that takes the last n of them. Values are joined by Or, the lines of a paragraph by And, the
// paragraphs by Or. The counters must therefore match what was pushed.
std::optional<WayRefusal> explain_refusal(const std::vector<std::string_view>& lines,
                                          std::uint32_t first, std::uint32_t last) {
  using Tree = syntax::Expression<WayCondition>;
  Names names;
  Tree event;
  std::size_t paragraphs = 0;
  std::size_t paragraph_lines = 0;
  std::uint32_t way_line = 0;
  const auto close_paragraph = [&] {
    // A group is pushed only for two or more lines; a single line already stands as the
    // paragraph's entry. Several blank lines in a row find `paragraph_lines` at 0 and add nothing.
    if (paragraph_lines >= 2) event.push_group(syntax::ExpressionKind::And, paragraph_lines);
    if (paragraph_lines > 0) ++paragraphs;
    paragraph_lines = 0;
  };
  for (std::uint32_t n = first; n <= last && n <= lines.size(); ++n) {
    const std::string_view line = lines[n - 1];
    // The test is on the whole line, so a line that holds just a comment does not end a paragraph.
    if (syntax::trim(line).empty()) {
      close_paragraph();
      continue;
    }
    if (paragraph_lines == 0) way_line = n;
    const std::string_view text = line.substr(0, line.find('#'));
    const auto read = [&](std::string_view condition,
                          Tree& out) -> tl::expected<void, NotReadable> {
      const std::size_t colon = condition.find(':');
      if (colon == std::string_view::npos) return tl::unexpected(NotReadable{});
      // The pointer difference is a byte offset, which needs `condition` to be a view into the
      // same buffer as `line`; `column_at` turns it into a column in characters.
      const auto column =
          column_at(line, static_cast<std::size_t>(condition.data() - line.data()));
      const std::uint32_t aspect = names.aspect(syntax::trim(condition.substr(0, colon)));
      std::string_view values = condition.substr(colon + 1);
      std::size_t pieces = 0;
      for (;;) {
        const std::size_t semicolon = values.find(';');
        const std::string_view piece = values.substr(0, semicolon);
        const std::size_t arrow = piece.find('>');
        // Without an arrow the whole piece is both `from` and `to`: the value holds before and
        // after. `light: on; off > on` thus gives two leaves, on to on and off to on.
        const std::string_view from = syntax::trim(piece.substr(0, arrow));
        const std::string_view to =
            arrow == std::string_view::npos ? from : syntax::trim(piece.substr(arrow + 1));
        out.push_leaf(WayCondition{aspect, names.value(aspect, from), names.value(aspect, to), n,
                                   column, way_line});
        ++pieces;
        if (semicolon == std::string_view::npos) break;
        values = values.substr(semicolon + 1);
      }
      // Leaves the condition as one entry, however many values it lists, so the parser can count
      // it as a single operand.
      if (pieces >= 2) out.push_group(syntax::ExpressionKind::Or, pieces);
      return {};
    };
    if (!syntax::parse_expression_into(text, read, event)) return std::nullopt;
    ++paragraph_lines;
  }
  close_paragraph();
  if (paragraphs == 0) return std::nullopt;
  if (paragraphs >= 2) event.push_group(syntax::ExpressionKind::Or, paragraphs);
  // Measured before expanding, because alternatives multiply: two lines with three values each
  // already make nine ways. Past either limit the event stays unexplained.
  const syntax::ExpansionSize size = syntax::expansion_size(event);
  if (size.alternatives > syntax::kMaxAlternatives || size.leaves > syntax::kMaxExpandedLeaves) {
    return std::nullopt;
  }
  const syntax::Alternatives<WayCondition> ways = syntax::expand(event);

  // The model's rule: one entry per aspect; and a way may join the earlier
  // ones only if, with each, some shared aspect differs before and some after.
  for (std::size_t index = 0; index < ways.size(); ++index) {
    const auto way = ways[index];
    // Runs before the comparison with earlier ways, so a way that repeats an aspect is refused for
    // that first. As j stays below i, `way[i]` is the later mention, and the way lines keep their
    // 0.
    for (std::size_t i = 0; i < way.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (way[j].aspect == way[i].aspect) {
          WayRefusal refusal;
          refusal.second_mention_line = way[i].line;
          refusal.second_mention_column = way[i].column;
          return refusal;
        }
      }
    }
    // The earlier ways have passed their own checks by now. `closed > open` against `ajar > open`
    // differs before but not after. Two ways that share no aspect leave both flags false and are
    // refused too.
    for (std::size_t earlier = 0; earlier < index; ++earlier) {
      bool from_differs = false;
      bool to_differs = false;
      for (const WayCondition& a : ways[earlier]) {
        for (const WayCondition& b : way) {
          if (a.aspect != b.aspect) continue;
          from_differs |= a.from != b.from;
          to_differs |= a.to != b.to;
        }
      }
      if (!from_differs || !to_differs) {
        WayRefusal refusal;
        // Paragraphs are joined by Or alone, so all conditions of one alternative come from the
        // same paragraph and the front one can speak for it. Both lines are equal when one
        // paragraph yields both ways.
        refusal.first_way_line = ways[earlier].front().way_line;
        refusal.second_way_line = way.front().way_line;
        // When neither side differs, the missing difference before is the one reported.
        refusal.nothing_differs_before = !from_differs;
        return refusal;
      }
    }
  }
  return std::nullopt;
}

}  // namespace plotweave::lint
