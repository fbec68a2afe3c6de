// For tests only: a plain parser of expression lines to hold the one-pass
// parser against. It works in two levels, as the grammar reads: the text up
// to its first number sign is cut into trimmed condition texts between the
// operators and brackets, and each condition text into its names at its first
// colon, its semicolons and each value's first greater-than sign. The reader
// interface, the trees, the calls and the errors are parse_expression_into's.
#pragma once

#include <cstddef>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "syntax/expression.h"
#include "syntax/expression_parser.h"
#include "syntax/white_space.h"

namespace plotweave::syntax::reference {

// Reads one trimmed, non-empty condition text.
template <class Out, class Reader>
auto read_condition(std::string_view text, Reader& reader, Out& out)
    -> tl::expected<void, detail::ReaderError<Reader>> {
  using E = detail::ReaderError<Reader>;
  // Only the first colon separates, so later ones stay in the value: "a:b:c" has the aspect "a"
  // and the value "b:c". Without a colon the reader is asked for neither an aspect nor a value.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return tl::unexpected(reader.missing_colon());
  auto aspect = reader.aspect(trim(text.substr(0, colon)));
  if (!aspect) return tl::unexpected(E(std::move(aspect.error())));
  std::size_t leaves = 0;
  std::string_view rest = text.substr(colon + 1);
  // Each round reads one value and pushes one leaf, from left to right. "a: 1; 2>3" gives a leaf
  // from 1 to 1, then one from 2 to 3, and the two are joined by an Or group. After a final
  // semicolon the rest is empty and one more round passes an empty name to the reader.
  for (;;) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view piece = rest.substr(0, semicolon);
    const std::size_t arrow = piece.find('>');
    auto from = reader.value(trim(piece.substr(0, arrow)), *aspect);
    if (!from) return tl::unexpected(E(std::move(from.error())));
    // Without an arrow both ends are the same value, copied so that the reader is called only once
    // for it. "1>2>3" splits at its first arrow into "1" and "2>3".
    auto to = from;
    if (arrow != std::string_view::npos) {
      to = reader.value(trim(piece.substr(arrow + 1)), *aspect);
      if (!to) return tl::unexpected(E(std::move(to.error())));
    }
    reader.leaf(out, *aspect, *from, *to);
    ++leaves;
    if (semicolon == std::string_view::npos) break;
    rest = rest.substr(semicolon + 1);
  }
  if (leaves >= 2) out.push_group(ExpressionKind::Or, leaves);
  return {};
}

// Operands are pushed before the group that joins them, so only counts need to be kept. In "a:1 &
// b:2 | c:3" the bar finds and_count at 2, pushes an And of 2 and sets or_count to 1. At the end
// the lone c:3 needs no And, or_count becomes 2, and an Or of 2 is pushed.
template <class Out, class Reader>
auto parse_expression_into(std::string_view text, Reader&& reader, Out& out)
    -> tl::expected<void, ExpressionError<detail::ReaderError<Reader>>> {
  using Error = ExpressionError<detail::ReaderError<Reader>>;
  using Kind = ExpressionErrorKind;
  // What came just before the current segment. Start also applies right after an opening bracket,
  // so "()" is reported like an empty text.
  enum class State { Start, AfterOperator, AfterClosingBracket };
  // The counts of the expression around a bracket, set aside while its inside is read.
  struct Open {
    std::size_t or_count;
    std::size_t and_count;
  };
  text = text.substr(0, text.find('#'));
  // The output may already hold nodes. A failure cuts it back to this size, which also drops the
  // leaves of a condition that was only partly read.
  const std::size_t initial_size = out.node_count();
  const auto fail = [&](Error error) -> tl::unexpected<Error> {
    out.truncate(initial_size);
    return tl::unexpected<Error>(std::move(error));
  };
  std::size_t or_count = 0;
  std::size_t and_count = 0;
  State state = State::Start;
  std::vector<Open> brackets;
  const auto read = [&](std::string_view condition) -> tl::expected<void, Error> {
    if (auto result = read_condition(condition, reader, out); !result) {
      return tl::unexpected(Error{Kind::InvalidCondition, std::move(result.error())});
    }
    // A condition counts as one operand however many values it has, because read_condition has
    // already joined them.
    ++and_count;
    return {};
  };
  // Handles the segment before a closing bracket or the end of the text, where no operator
  // follows. After a closing bracket it must be empty; anywhere else it must hold a condition.
  const auto take_last = [&](std::string_view segment) -> tl::expected<void, Error> {
    if (state == State::AfterClosingBracket) {
      if (!segment.empty()) return tl::unexpected(Error{Kind::ConditionAfterClosingBracket});
      return {};
    }
    if (segment.empty()) {
      return tl::unexpected(
          Error{state == State::Start ? Kind::EmptyCondition : Kind::TrailingOperator});
    }
    return read(segment);
  };
  // Relies on and_count being at least 1, which holds because empty operands are refused before
  // this is called. A single operand gets no group of its own.
  const auto close_and = [&] {
    if (and_count > 1) out.push_group(ExpressionKind::And, and_count);
    and_count = 0;
    ++or_count;
  };
  const auto close_or = [&] {
    if (or_count > 1) out.push_group(ExpressionKind::Or, or_count);
    or_count = 0;
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '&' && c != '|' && c != '(' && c != ')') continue;
    const std::string_view segment = trim(text.substr(start, i - start));
    start = i + 1;
    if (c == '&' || c == '|') {
      if (state == State::AfterClosingBracket) {
        if (!segment.empty()) return fail(Error{Kind::ConditionAfterClosingBracket});
      } else if (segment.empty()) {
        return fail(Error{state == State::Start ? Kind::LeadingOperator : Kind::MultipleOperators});
      } else if (auto done = read(segment); !done) {
        return fail(std::move(done.error()));
      }
      // Only a bar ends the run of And operands, which is what makes '&' bind more tightly than
      // '|'.
      if (c == '|') close_and();
      state = State::AfterOperator;
    } else if (c == '(') {
      if (!segment.empty()) return fail(Error{Kind::ConditionBeforeOpeningBracket});
      brackets.push_back({or_count, and_count});
      or_count = 0;
      and_count = 0;
      state = State::Start;
    } else {
      if (brackets.empty()) return fail(Error{Kind::NoMatchingOpeningBracket});
      // Copied, since a reference to the last element would dangle after pop_back.
      const Open outer = brackets.back();
      brackets.pop_back();
      if (auto taken = take_last(segment); !taken) return fail(std::move(taken.error()));
      close_and();
      close_or();
      or_count = outer.or_count;
      // The whole bracket is one more operand of the outer And. In "a:1 & (b:2 | c:3)" the counts
      // set aside are 0 and 1, the inside becomes an Or of 2, and and_count is then 2.
      and_count = outer.and_count + 1;
      state = State::AfterClosingBracket;
    }
  }
  // Checked before the last segment is read, so "(a:1" reports the missing bracket without passing
  // a:1 to the reader.
  if (!brackets.empty()) return fail(Error{Kind::NoMatchingClosingBracket});
  if (auto taken = take_last(trim(text.substr(start))); !taken) {
    return fail(std::move(taken.error()));
  }
  close_and();
  close_or();
  return {};
}

}  // namespace plotweave::syntax::reference
