// The parser of condition expressions: conditions joined by "&" and "|" and
// grouped with brackets. It cuts the text into condition texts and hands each
// to a condition reader of the caller's, which turns it into a subtree or
// refuses it; the parser itself knows nothing of what a condition means.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "syntax/expression.h"
#include "support/fatal.h"
#include "syntax/small_stack.h"
#include "syntax/white_space.h"

namespace plotweave::syntax {

enum class ExpressionErrorKind : std::uint8_t {
  InvalidCondition,
  NoMatchingOpeningBracket,
  NoMatchingClosingBracket,
  MultipleOperators,
  EmptyCondition,
  LeadingOperator,
  TrailingOperator,
  ConditionBeforeOpeningBracket,
  ConditionAfterClosingBracket,
};

// The fixed text of each kind; for InvalidCondition the text that comes before
// the condition reader's own message ("Error parsing condition: ").
[[nodiscard]] std::string_view message(ExpressionErrorKind kind);

// Why an expression could not be parsed. `condition_error` is the condition
// reader's error, unchanged, for InvalidCondition, and E{} otherwise.
template <class E>
struct ExpressionError {
  ExpressionErrorKind kind;
  E condition_error{};
};

// "Error parsing condition: {}" with the reader's error printed by the
// `to_string` that argument-dependent lookup finds for E; the fixed text of
// the kind otherwise.
template <class E>
[[nodiscard]] std::string to_string(const ExpressionError<E>& error) {
  std::string text(message(error.kind));
  if (error.kind == ExpressionErrorKind::InvalidCondition) text += to_string(error.condition_error);
  return text;
}

namespace detail {

enum class ParseState : std::uint8_t { Start, AfterOperator, AfterClosingBracket };

// What was current when a bracket opened: the number of completed or-branches
// and of and-list entries, all of them complete subtrees at the end of the tree.
struct OpenBracket {
  std::size_t or_count;
  std::size_t and_count;
};

// The position of the first of "&|()" at or after `from`, or the text's size.
// The four are single bytes that never occur inside a longer UTF-8 sequence,
// so a byte search finds exactly the characters. Sixteen bytes at a time where
// the processor has SSE2 (every x86-64 does), then eight at a time: a byte is
// flagged where the word xor the character is zero, and the lowest flag always
// marks a true match. '(' and ')' differ only in their lowest bit.
[[nodiscard]] inline std::size_t find_special(std::string_view text, std::size_t from) {
  const char* s = text.data();
  const std::size_t size = text.size();
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i ampersand = _mm_set1_epi8('&');
  const __m128i vertical_line = _mm_set1_epi8('|');
  const __m128i closing = _mm_set1_epi8(')');
  const __m128i low_bit = _mm_set1_epi8(1);
  for (; i + 16 <= size; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i found = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, ampersand), _mm_cmpeq_epi8(bytes, vertical_line)),
        _mm_cmpeq_epi8(_mm_or_si128(bytes, low_bit), closing));
    if (const int mask = _mm_movemask_epi8(found); mask != 0) {
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101U;
    constexpr std::uint64_t kHigh = 0x8080808080808080U;
    const auto zero_bytes = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, s + i, 8);
      const std::uint64_t found = zero_bytes(word ^ (kOnes * '&')) |
                                  zero_bytes(word ^ (kOnes * '|')) |
                                  zero_bytes((word | kOnes) ^ (kOnes * ')'));
      if (found != 0) return i + static_cast<std::size_t>(std::countr_zero(found)) / 8;
    }
  }
  for (; i < size; ++i) {
    const char c = s[i];
    if (c == '&' || c == '|' || c == '(' || c == ')') return i;
  }
  return size;
}

template <class Reader, class Out>
using IntoReaderError = typename std::remove_cvref_t<
    std::invoke_result_t<Reader&, std::string_view, Out&>>::error_type;

template <class Reader>
using ReaderTree =
    typename std::remove_cvref_t<std::invoke_result_t<Reader&, std::string_view>>::value_type;

template <class Reader>
using ReaderError =
    typename std::remove_cvref_t<std::invoke_result_t<Reader&, std::string_view>>::error_type;

}  // namespace detail

// Parses `text` and appends its tree to `out` as one more complete subtree.
// `read(condition, out)` is called once for each condition text, trimmed and
// never empty, in the order of the text and never after the first problem; it
// returns tl::expected<void, E> and on success has appended exactly one
// complete subtree to `out`. The first problem from the left is returned
// (a refusal of the reader as InvalidCondition, holding its error), and `out`
// is then cut back to what it held before the call; what the reader did
// besides appending to `out` stays done. One pass, no recursion: the nesting
// depth is limited only by memory.
//
// `out` is an Expression, or anything else with its node_count, truncate and
// push_group, such as a LeafCount that only counts what the text holds.
template <class Out, class Reader>
[[nodiscard]] auto parse_expression_into(std::string_view text, Reader&& read, Out& out)
    -> tl::expected<void, ExpressionError<detail::IntoReaderError<Reader, Out>>> {
  using E = detail::IntoReaderError<Reader, Out>;
  using Error = ExpressionError<E>;
  using Kind = ExpressionErrorKind;
  using State = detail::ParseState;

  const std::size_t initial_size = out.node_count();
  auto fail = [&](Error error) -> tl::unexpected<Error> {
    out.truncate(initial_size);
    return tl::unexpected<Error>(std::move(error));
  };

  // The current and-list and or-list are the last and_count subtrees of `out`
  // and the or_count before them; a bracket saves both counts and starts anew.
  std::size_t or_count = 0;
  std::size_t and_count = 0;
  State state = State::Start;
  detail::SmallStack<detail::OpenBracket, 32> brackets;

  // Hands one non-empty condition text to the reader; its subtree joins the
  // and-list.
  auto read_condition = [&](std::string_view condition) -> tl::expected<void, E> {
    const std::size_t size_before = out.node_count();
    auto result = read(condition, out);
    if (!result) return result;
    support::require(out.node_count() > size_before, "condition reader appended no subtree");
    ++and_count;
    return result;
  };
  // The segment in front of a closing bracket or at the end of the text.
  auto take_last_segment = [&](std::string_view segment) -> tl::expected<void, Error> {
    if (state == State::AfterClosingBracket) {
      if (!segment.empty()) return tl::unexpected(Error{Kind::ConditionAfterClosingBracket});
      return {};
    }
    if (segment.empty()) {
      return tl::unexpected(
          Error{state == State::Start ? Kind::EmptyCondition : Kind::TrailingOperator});
    }
    if (auto read_result = read_condition(segment); !read_result) {
      return tl::unexpected(Error{Kind::InvalidCondition, std::move(read_result.error())});
    }
    return {};
  };
  auto close_and_list = [&] {
    if (and_count > 1) out.push_group(ExpressionKind::And, and_count);
    and_count = 0;
    ++or_count;
  };
  auto close_or_list = [&] {
    if (or_count > 1) out.push_group(ExpressionKind::Or, or_count);
    or_count = 0;
  };

  std::size_t segment_start = 0;
  for (std::size_t i = detail::find_special(text, 0); i < text.size();
       i = detail::find_special(text, i + 1)) {
    const std::string_view segment = trim(text.substr(segment_start, i - segment_start));
    segment_start = i + 1;
    switch (text[i]) {
      case '&':
      case '|':
        if (state == State::AfterClosingBracket) {
          if (!segment.empty()) return fail(Error{Kind::ConditionAfterClosingBracket});
        } else if (segment.empty()) {
          return fail(
              Error{state == State::Start ? Kind::LeadingOperator : Kind::MultipleOperators});
        } else if (auto read_result = read_condition(segment); !read_result) {
          return fail(Error{Kind::InvalidCondition, std::move(read_result.error())});
        }
        if (text[i] == '|') close_and_list();
        state = State::AfterOperator;
        break;
      case '(':
        if (!segment.empty()) return fail(Error{Kind::ConditionBeforeOpeningBracket});
        brackets.push({or_count, and_count});
        or_count = 0;
        and_count = 0;
        state = State::Start;
        break;
      default: {  // ')'
        // A missing opening bracket is reported before anything about the segment.
        if (brackets.empty()) return fail(Error{Kind::NoMatchingOpeningBracket});
        const detail::OpenBracket outer = brackets.top();
        brackets.pop();
        if (auto taken = take_last_segment(segment); !taken) return fail(std::move(taken.error()));
        close_and_list();
        close_or_list();
        or_count = outer.or_count;
        and_count = outer.and_count + 1;  // the group joins the outer and-list
        state = State::AfterClosingBracket;
        break;
      }
    }
  }

  // An unclosed bracket is reported before anything about the last segment.
  if (!brackets.empty()) return fail(Error{Kind::NoMatchingClosingBracket});
  if (auto taken = take_last_segment(trim(text.substr(segment_start))); !taken) {
    return fail(std::move(taken.error()));
  }
  close_and_list();
  close_or_list();
  return {};
}

// Parses `text` into a tree of its own. Here `read(condition)` returns
// tl::expected<Expression<L>, E>: a leaf, or any one complete subtree. The
// calls of the reader and the errors are those of parse_expression_into.
template <class Reader>
[[nodiscard]] auto parse_expression(std::string_view text, Reader&& read)
    -> tl::expected<detail::ReaderTree<Reader>, ExpressionError<detail::ReaderError<Reader>>> {
  using Tree = detail::ReaderTree<Reader>;
  using E = detail::ReaderError<Reader>;
  Tree tree;
  auto parsed = parse_expression_into(
      text,
      [&read](std::string_view condition, Tree& into) -> tl::expected<void, E> {
        auto subtree = read(condition);
        if (!subtree) return tl::unexpected(std::move(subtree.error()));
        into.append(*subtree);
        return {};
      },
      tree);
  if (!parsed) return tl::unexpected(std::move(parsed.error()));
  return tree;
}

}  // namespace plotweave::syntax
