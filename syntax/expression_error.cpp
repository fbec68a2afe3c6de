// The printed forms of expression errors, all in one place.
#include "syntax/expression_parser.h"

namespace plotweave::syntax {

// Maps each kind of expression error to its fixed text, which to_string copies into a string and,
// for InvalidCondition alone, extends with the reader's own message. The views point at string
// literals, so they stay valid for the whole run.
std::string_view message(ExpressionErrorKind kind) {
  switch (kind) {
    case ExpressionErrorKind::InvalidCondition:
      return "Error parsing condition: ";
    case ExpressionErrorKind::NoMatchingOpeningBracket:
      return "No matching opening bracket";
    case ExpressionErrorKind::NoMatchingClosingBracket:
      return "No matching closing bracket";
    case ExpressionErrorKind::MultipleOperators:
      return "Multiple operators without a condition between them";
    case ExpressionErrorKind::EmptyCondition:
      return "Empty condition";
    case ExpressionErrorKind::LeadingOperator:
      return "Leading operator without a preceding condition";
    case ExpressionErrorKind::TrailingOperator:
      return "Trailing operator without a following condition";
    case ExpressionErrorKind::ConditionBeforeOpeningBracket:
      return "Condition before an opening bracket";
    case ExpressionErrorKind::ConditionAfterClosingBracket:
      return "Condition after a closing bracket";
  }
  // Reached only by a value that is none of the enumerators; the result is then an empty view.
  return {};
}

}  // namespace plotweave::syntax
