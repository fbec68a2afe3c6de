// The parser of expression lines: conditions joined by "&" and "|" and grouped
// with brackets, each an aspect's name, a colon and values separated by
// semicolons, each a name or a change "from > to"; a number sign starts a
// comment. One pass over the bytes cuts the trimmed names and builds the tree;
// what a name means is the caller's reader's to say.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <type_traits>
#include <utility>

#include "support/byte_class.h"
#include "support/fatal.h"
#include "syntax/expression.h"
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
// the reader's own message ("Error parsing condition: ").
[[nodiscard]] std::string_view message(ExpressionErrorKind kind);

// Why an expression could not be parsed. `condition_error` is the reader's
// error, unchanged, for InvalidCondition (a condition without a colon, or a
// name the reader refused), and E{} otherwise.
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

// A name inside the text: bytes [begin, end), trimmed of white space.
struct NameSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const NameSpan&, const NameSpan&) = default;
};

namespace detail {

enum class ParseState : std::uint8_t { Start, AfterOperator, AfterClosingBracket };

// What was current when a bracket opened: the number of completed or-branches
// and of and-list entries, all of them complete subtrees at the end of the tree.
struct OpenBracket {
  std::size_t or_count;
  std::size_t and_count;
};

// One value of a condition: a name, or a change from one name to another;
// plain fields, so that a stack of them costs nothing to set up.
struct Piece {
  std::size_t from_begin;
  std::size_t from_end;
  std::size_t to_begin;
  std::size_t to_end;
  bool change;
};

// Whether `byte` may begin a character of white space beyond ASCII: U+0085
// and U+00A0 are C2 85 and C2 A0, the others three bytes led by E1, E2 or E3.
constexpr bool may_begin_white_space(unsigned char byte) {
  return byte == 0xC2 || (byte >= 0xE1 && byte <= 0xE3);
}

// The name of bytes [first, last) of `text`, which begin and end with a byte
// that is not ASCII white space: trimmed by the white-space rule only if it
// begins or ends with what may be white space beyond ASCII, since trimming
// leaves any other name as it is.
[[gnu::noinline]] inline NameSpan trimmed_beyond_ascii(std::string_view text, std::size_t first,
                                                       std::size_t last) {
  const auto byte = [text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const std::size_t size = last - first;
  const bool front = may_begin_white_space(byte(first));
  const bool back =
      byte(last - 1) >= 0x80 && ((size >= 2 && byte(last - 2) == 0xC2) ||
                                 (size >= 3 && may_begin_white_space(byte(last - 3))));
  if (!front && !back) return NameSpan{first, last};
  const std::string_view name = trim(text.substr(first, size));
  const auto begin = static_cast<std::size_t>(name.data() - text.data());
  return NameSpan{begin, begin + name.size()};
}

[[gnu::always_inline]] inline NameSpan trimmed(std::string_view text, std::size_t first,
                                               std::size_t last) {
  if ((static_cast<unsigned char>(text[first]) | static_cast<unsigned char>(text[last - 1])) < 0x80)
      [[likely]] {
    return NameSpan{first, last};
  }
  return trimmed_beyond_ascii(text, first, last);
}

template <class Reader>
using ReaderError = std::remove_cvref_t<decltype(std::declval<Reader&>().missing_colon())>;

}  // namespace detail

// Parses `text`, up to its first number sign, and appends its tree to `out`
// as one more complete subtree: the conditions joined by And and Or as the
// operators and brackets say ("&" binds tighter than "|"), a group of one
// standing alone, and each condition the leaf of its one value or an Or of
// the leaves of its values.
//
// `reader` gives the meaning of the names, each a trimmed view into `text`:
//   aspect(name)               -> tl::expected<A, E>
//   value(name, const A&)      -> tl::expected<V, E>
//   leaf(out, const A&, const V& from, const V& to)  appends one leaf
//   missing_colon()            -> E, the error of a condition without a colon
// A condition is read when the delimiter after it is reached, and only if
// nothing before it (that delimiter included) is wrong: its aspect first, then
// each value's names in order, a change's from before its to (a value without
// ">" is read once and is both). Nothing is read after the first problem.
//
// The first problem from the left is returned (a refusal of the reader, or a
// condition without a colon, as InvalidCondition holding the reader's error),
// and `out` is then cut back to what it held before the call; what the reader
// did besides appending to `out` stays done. One pass over the bytes: each
// block of 64 is classified at once into masks of delimiters and name bytes,
// and only the delimiters are then visited one by one. No recursion: the
// nesting depth is limited only by memory.
//
// `out` is an Expression, or anything else with its node_count, truncate and
// push_group, such as a LeafCount that only counts what the text holds.
// `padded` says that the 64 bytes after the text's end can be read (as those
// of a LineReader's lines can), which spares a copy of its last block.
template <class Out, class Reader>
[[nodiscard]] auto parse_expression_into(std::string_view text, Reader&& reader, Out& out,
                                         bool padded = false)
    -> tl::expected<void, ExpressionError<detail::ReaderError<Reader>>> {
  using E = detail::ReaderError<Reader>;
  using Error = ExpressionError<E>;
  using Kind = ExpressionErrorKind;
  using State = detail::ParseState;
  using support::ByteClass;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);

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

  // The condition being cut: which of its names the bytes belong to, where
  // that name's region began, its first and last byte that is not ASCII white
  // space, the aspect's name and the values so far.
  enum class Part : std::uint8_t { Aspect, From, To };
  Part part = Part::Aspect;
  std::size_t region = 0;
  std::size_t first = kNone;
  std::size_t last = 0;
  NameSpan aspect_name;
  NameSpan from_name;
  detail::SmallStack<detail::Piece, 4> pieces;

  // The name of the region that ends at `end`, trimmed. An empty one stands
  // where trimming the condition and then its part leaves it: at the end of its
  // region, or, for the condition's last name, at its start.
  const auto take_name = [&](std::size_t end, bool last_name) {
    NameSpan name;
    if (first != kNone) name = detail::trimmed(text, first, last);
    if (name.begin == name.end) name = last_name ? NameSpan{region, region} : NameSpan{end, end};
    first = kNone;
    region = end + 1;
    return name;
  };
  const auto view = [text](NameSpan name) {
    return std::string_view(text.data() + name.begin, name.end - name.begin);
  };
  const auto push_value = [&](NameSpan name) {
    pieces.push({name.begin, name.end, name.begin, name.end, false});
  };
  const auto push_change = [&](NameSpan to) {
    pieces.push({from_name.begin, from_name.end, to.begin, to.end, true});
  };

  // Reads the condition just cut; its subtree joins the and-list.
  const auto read_condition = [&]() -> tl::expected<void, E> {
    if (part == Part::Aspect) return tl::unexpected(reader.missing_colon());
    auto aspect = reader.aspect(view(aspect_name));
    if (!aspect) return tl::unexpected(E(std::move(aspect.error())));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const detail::Piece& piece = pieces[i];
      auto from = reader.value(view({piece.from_begin, piece.from_end}), *aspect);
      if (!from) return tl::unexpected(E(std::move(from.error())));
      const std::size_t size_before = out.node_count();
      if (piece.change) {
        auto to = reader.value(view({piece.to_begin, piece.to_end}), *aspect);
        if (!to) return tl::unexpected(E(std::move(to.error())));
        reader.leaf(out, *aspect, *from, *to);
      } else {
        reader.leaf(out, *aspect, *from, *from);
      }
      support::require(out.node_count() == size_before + 1, "a leaf that is not one node");
    }
    if (pieces.size() >= 2) out.push_group(ExpressionKind::Or, pieces.size());
    ++and_count;
    return {};
  };
  const auto close_and_list = [&] {
    if (and_count > 1) out.push_group(ExpressionKind::And, and_count);
    and_count = 0;
    ++or_count;
  };
  const auto close_or_list = [&] {
    if (or_count > 1) out.push_group(ExpressionKind::Or, or_count);
    or_count = 0;
  };
  // Ends the condition at the delimiter at `at`: its last name is taken.
  // Whether it holds anything but white space.
  const auto end_condition = [&](std::size_t at) {
    bool filled = true;
    if (part == Part::Aspect) {
      // Without a colon the whole text is one region.
      filled = first != kNone && view(detail::trimmed(text, first, last)).size() != 0;
      first = kNone;
    } else if (part == Part::From) {
      push_value(take_name(at, true));
    } else {
      push_change(take_name(at, true));
    }
    region = at + 1;
    return filled;
  };
  const auto start_condition = [&] {
    part = Part::Aspect;
    pieces.resize(0);
  };
  // The condition in front of a closing bracket or at the end of the text.
  const auto take_last_condition = [&](bool filled) -> tl::expected<void, Error> {
    if (state == State::AfterClosingBracket) {
      if (filled) return tl::unexpected(Error{Kind::ConditionAfterClosingBracket});
      return {};
    }
    if (!filled) {
      return tl::unexpected(
          Error{state == State::Start ? Kind::EmptyCondition : Kind::TrailingOperator});
    }
    if (auto read = read_condition(); !read) {
      return tl::unexpected(Error{Kind::InvalidCondition, std::move(read.error())});
    }
    return {};
  };

  // Takes the name bytes of `names` (bits of the block at `base`) into the
  // current name.
  const auto take_bytes = [&](std::size_t base, std::uint64_t names) {
    if (names == 0) return;
    if (first == kNone) first = base + static_cast<std::size_t>(std::countr_zero(names));
    last = base + 64 - static_cast<std::size_t>(std::countl_zero(names));
  };

  // The text in blocks of 64 bytes, each classified at once into bit masks;
  // only the delimiters are visited one by one, and a name is cut from its
  // first to its last name byte.
  const char* const bytes = text.data();
  std::size_t end = text.size();  // cut at the first number sign
  for (std::size_t base = 0; base < end; base += 64) {
    const auto size = static_cast<unsigned>(std::min<std::size_t>(64, end - base));
    // The last block, unless the text is padded, copied so that whole
    // chunks can be read.
    char tail[64];
    const char* block = bytes + base;
    if (size < 64 && !padded) {
      std::memcpy(tail, block, size);
      std::memset(tail + size, 0, 64 - size);
      block = tail;
    }
    const support::ByteMasks masks = support::classify(block, size);
    std::uint64_t delimiters = masks.delimiters;
    std::uint64_t names = masks.names;  // those not taken yet
    for (; delimiters != 0; delimiters &= delimiters - 1) {
      const auto bit = static_cast<unsigned>(std::countr_zero(delimiters));
      take_bytes(base, names & ((std::uint64_t{1} << bit) - 1));
      names &= (~std::uint64_t{0} << bit) << 1;
      const std::size_t i = base + bit;
      // A delimiter that is only a name byte where it stands.
      const auto name_byte = [&] {
        if (first == kNone) first = i;
        last = i + 1;
      };
      switch (support::byte_class(bytes[i])) {
        case ByteClass::Colon:
          if (part == Part::Aspect) {
            aspect_name = take_name(i, false);
            part = Part::From;
          } else {
            name_byte();
          }
          break;
        case ByteClass::Arrow:
          if (part == Part::From) {
            from_name = take_name(i, false);
            part = Part::To;
          } else {
            name_byte();
          }
          break;
        case ByteClass::Semicolon:
          if (part == Part::Aspect) {
            name_byte();
          } else if (part == Part::From) {
            push_value(take_name(i, false));
          } else {
            push_change(take_name(i, false));
            part = Part::From;
          }
          break;
        case ByteClass::And:
        case ByteClass::Or: {
          const bool filled = end_condition(i);
          if (state == State::AfterClosingBracket) {
            if (filled) return fail(Error{Kind::ConditionAfterClosingBracket});
          } else if (!filled) {
            return fail(
                Error{state == State::Start ? Kind::LeadingOperator : Kind::MultipleOperators});
          } else if (auto read = read_condition(); !read) {
            return fail(Error{Kind::InvalidCondition, std::move(read.error())});
          }
          start_condition();
          if (bytes[i] == '|') close_and_list();
          state = State::AfterOperator;
          break;
        }
        case ByteClass::Open:
          if (end_condition(i)) return fail(Error{Kind::ConditionBeforeOpeningBracket});
          start_condition();
          brackets.push({or_count, and_count});
          or_count = 0;
          and_count = 0;
          state = State::Start;
          break;
        case ByteClass::Close: {
          // A missing opening bracket is reported before anything about the
          // condition in front of it.
          if (brackets.empty()) return fail(Error{Kind::NoMatchingOpeningBracket});
          const detail::OpenBracket outer = brackets.top();
          brackets.pop();
          if (auto taken = take_last_condition(end_condition(i)); !taken) {
            return fail(std::move(taken.error()));
          }
          start_condition();
          close_and_list();
          close_or_list();
          or_count = outer.or_count;
          and_count = outer.and_count + 1;  // the group joins the outer and-list
          state = State::AfterClosingBracket;
          break;
        }
        default:  // the number sign
          end = i;
          names = 0;
          delimiters = 0;
          break;
      }
    }
    take_bytes(base, names);
  }

  // An unclosed bracket is reported before anything about the last condition.
  if (!brackets.empty()) return fail(Error{Kind::NoMatchingClosingBracket});
  if (auto taken = take_last_condition(end_condition(end)); !taken) {
    return fail(std::move(taken.error()));
  }
  close_and_list();
  close_or_list();
  return {};
}

// Parses `text` into a tree of its own, with the reader's calls and the errors
// of parse_expression_into.
template <class L, class Reader>
[[nodiscard]] auto parse_expression(std::string_view text, Reader&& reader)
    -> tl::expected<Expression<L>, ExpressionError<detail::ReaderError<Reader>>> {
  Expression<L> tree;
  if (auto parsed = parse_expression_into(text, reader, tree); !parsed) {
    return tl::unexpected(std::move(parsed.error()));
  }
  return tree;
}

}  // namespace plotweave::syntax
