// The names nearest to one that names nothing, for the suggestions of a usage
// error ("nearest: crew: escaped"): by edit distance between code points with
// case folded, the measure by which the lint finds a name one keystroke from
// another, here counted beyond one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plotweave::findings {

// The code points of `text` with case folded (Unicode's default folding).
[[nodiscard]] std::u32string folded(std::string_view text);
// The same into `out`, which it replaces.
void fold_into(std::string_view text, std::u32string& out);

// The rows edit_distance works in, for a caller that measures many names.
struct DistanceRows {
  std::vector<std::size_t> before, previous, row;
};

// The number of edits (a character added, dropped or changed, or two
// neighbours swapped) that turn `a` into `b`, or `limit + 1` when that is
// more than `limit`. Costs about (a.size() + b.size()) * limit.
[[nodiscard]] std::size_t edit_distance(std::u32string_view a, std::u32string_view b,
                                        std::size_t limit);
[[nodiscard]] std::size_t edit_distance(std::u32string_view a, std::u32string_view b,
                                        std::size_t limit, DistanceRows& rows);

// Keeps the few candidates nearest to what was typed, within a distance that
// grows with its length, the first offered on a tie.
class Nearest {
 public:
  explicit Nearest(std::string_view typed, std::size_t keep = 3);

  // `compared` is what is set against the text typed (folded here); `shown`
  // what the suggestion prints. A `shown` that is already kept is not kept
  // twice.
  void offer(std::string_view compared, std::string_view shown);
  // The two halves of offer, for a caller that words `shown` only for a
  // candidate that is kept: the distance of `compared` when it would be
  // kept, then keep().
  [[nodiscard]] std::optional<std::size_t> distance_of(std::string_view compared);
  void keep(std::size_t distance, std::string_view shown);
  // The kept candidates' `shown`, nearest first.
  [[nodiscard]] std::vector<std::string> names() const;

 private:
  struct Kept {
    std::size_t distance;
    std::uint64_t order;
    std::string shown;
  };
  std::u32string typed_;
  std::size_t limit_;
  std::size_t keep_;
  std::uint64_t offered_ = 0;
  std::vector<Kept> kept_;  // ascending by (distance, order)
  std::u32string candidate_;
  DistanceRows rows_;
};

}  // namespace plotweave::findings
