// The nearest names: a banded edit distance over case-folded code points.
#include "findings/nearest.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "support/utf8.h"

namespace plotweave::findings {

std::u32string folded(std::string_view text) {
  std::u32string out;
  fold_into(text, out);
  return out;
}

void fold_into(std::string_view text, std::u32string& out) {
  out.clear();
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = support::next_character(text, pos);
    out += c < 0x80
               ? static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c + 32 : c)
               : static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
  }
}

std::size_t edit_distance(std::u32string_view a, std::u32string_view b, std::size_t limit) {
  DistanceRows rows;
  return edit_distance(a, b, limit, rows);
}

std::size_t edit_distance(std::u32string_view a, std::u32string_view b, std::size_t limit,
                          DistanceRows& rows) {
  if (a.size() > b.size()) std::swap(a, b);
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  const std::size_t beyond = limit + 1;
  if (m - n > limit) return beyond;
  if (n == 0) return m;
  // Three rows of the table over b, of which only the band of `limit` on
  // each side of the diagonal is computed; what lies just outside the band
  // is written as beyond, so that the next rows read nothing stale.
  std::vector<std::size_t>& before = rows.before;
  std::vector<std::size_t>& previous = rows.previous;
  std::vector<std::size_t>& row = rows.row;
  before.assign(m + 1, beyond);
  previous.assign(m + 1, beyond);
  row.assign(m + 1, beyond);
  for (std::size_t j = 0; j <= std::min(m, limit); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    const std::size_t lo = i > limit ? i - limit : 1;
    const std::size_t hi = std::min(m, i + limit);
    row[0] = i <= limit ? i : beyond;
    if (lo > 1) row[lo - 1] = beyond;
    for (std::size_t j = lo; j <= hi; ++j) {
      const std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
      std::size_t best = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + changed});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        best = std::min(best, before[j - 2] + 1);
      }
      row[j] = std::min(best, beyond);
    }
    if (hi < m) row[hi + 1] = beyond;
    // Each row's least cost only grows down the table (a swap reaches back
    // one row, and costs one more): once two rows are past the limit, so is
    // the end.
    const std::size_t least = *std::min_element(row.begin() + static_cast<std::ptrdiff_t>(lo),
                                                row.begin() + static_cast<std::ptrdiff_t>(hi) + 1);
    const std::size_t least_before =
        *std::min_element(previous.begin() + static_cast<std::ptrdiff_t>(lo - 1),
                          previous.begin() + static_cast<std::ptrdiff_t>(hi) + 1);
    if (least > limit && least_before > limit && (i > limit ? true : row[0] > limit)) {
      return beyond;
    }
    std::swap(before, previous);
    std::swap(previous, row);
  }
  return std::min(previous[m], beyond);
}

namespace {

// How far a suggestion may be from what was typed: one edit for the
// shortest names, a quarter of the length for long ones.
std::size_t limit_for(std::size_t length) {
  if (length < 4) return 1;
  return std::max<std::size_t>(2, length / 4);
}

}  // namespace

Nearest::Nearest(std::string_view typed, std::size_t keep)
    : typed_(folded(typed)), limit_(limit_for(typed_.size())), keep_(keep) {}

std::optional<std::size_t> Nearest::distance_of(std::string_view compared) {
  ++offered_;
  // A character takes one to four bytes: a cheap test of the lengths before
  // the folding.
  if (compared.size() > 4 * (typed_.size() + limit_) ||
      compared.size() + limit_ < typed_.size()) {
    return std::nullopt;
  }
  const std::size_t bound =
      kept_.size() == keep_ ? std::min(limit_, kept_.back().distance - 1) : limit_;
  if (kept_.size() == keep_ && kept_.back().distance == 0) return std::nullopt;
  fold_into(compared, candidate_);
  const std::size_t distance = edit_distance(typed_, candidate_, bound, rows_);
  if (distance > bound) return std::nullopt;
  return distance;
}

void Nearest::keep(std::size_t distance, std::string_view shown) {
  for (const Kept& kept : kept_) {
    if (kept.shown == shown) return;
  }
  Kept candidate{distance, offered_, std::string(shown)};
  const auto at = std::upper_bound(kept_.begin(), kept_.end(), candidate,
                                   [](const Kept& x, const Kept& y) {
                                     return x.distance != y.distance ? x.distance < y.distance
                                                                     : x.order < y.order;
                                   });
  kept_.insert(at, std::move(candidate));
  if (kept_.size() > keep_) kept_.pop_back();
}

void Nearest::offer(std::string_view compared, std::string_view shown) {
  if (const auto distance = distance_of(compared)) keep(*distance, shown);
}

std::vector<std::string> Nearest::names() const {
  std::vector<std::string> out;
  out.reserve(kept_.size());
  for (const Kept& kept : kept_) out.push_back(kept.shown);
  return out;
}

}  // namespace plotweave::findings
