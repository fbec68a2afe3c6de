// Counts of any size in 32-bit limbs.
#include "support/big_count.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plotweave::support {

// Holds a count as base-2^32 digits, lowest first, and works on them by schoolbook arithmetic with
// 64-bit intermediates. Decimal text is read by multiplying by ten and adding each digit, and
// written by dividing a copy down to nothing. Each operation must leave the top limb nonzero,
// because the zero test, to_u64() and both comparisons go by the number of limbs.
BigCount::BigCount(std::uint64_t value) {
  while (value != 0) {
    limbs_.push_back(static_cast<std::uint32_t>(value));
    value >>= 32U;
  }
}

std::optional<BigCount> BigCount::from_decimal(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  BigCount out;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Leading zeros leave no limbs behind: zero times ten stays empty, and adding an empty count
    // changes nothing, so "007" ends as the single limb 7.
    out *= 10;
    out += BigCount(static_cast<std::uint64_t>(c - '0'));
  }
  return out;
}

std::string BigCount::to_string() const {
  if (limbs_.empty()) return "0";
  // Repeated division by 10^9, each remainder nine digits.
  std::vector<std::uint32_t> rest = limbs_;
  std::vector<std::uint32_t> groups;
  while (!rest.empty()) {
    std::uint64_t remainder = 0;
    for (std::size_t i = rest.size(); i-- > 0;) {
      // The remainder is below 10^9, so the shifted value fits in 64 bits and the quotient in one
      // limb.
      const std::uint64_t current = (remainder << 32U) | rest[i];
      rest[i] = static_cast<std::uint32_t>(current / 1'000'000'000U);
      remainder = current % 1'000'000'000U;
    }
    groups.push_back(static_cast<std::uint32_t>(remainder));
    while (!rest.empty() && rest.back() == 0) rest.pop_back();
  }
  // Only the highest group goes unpadded: 1000000007 gives groups 7 and 1, written "1" then
  // "000000007".
  std::string out = std::to_string(groups.back());
  for (std::size_t i = groups.size() - 1; i-- > 0;) {
    const std::string group = std::to_string(groups[i]);
    out.append(9 - group.size(), '0');
    out += group;
  }
  return out;
}

double BigCount::to_double() const {
  double out = 0;
  for (std::size_t i = limbs_.size(); i-- > 0;) out = out * 4294967296.0 + limbs_[i];
  return out;
}

std::optional<std::uint64_t> BigCount::to_u64() const {
  // With no leading zero limb, a third limb means at least 2^64.
  if (limbs_.size() > 2) return std::nullopt;
  std::uint64_t out = 0;
  for (std::size_t i = limbs_.size(); i-- > 0;) out = (out << 32U) | limbs_[i];
  return out;
}

BigCount& BigCount::operator+=(const BigCount& other) {
  if (limbs_.size() < other.limbs_.size()) limbs_.resize(other.limbs_.size(), 0);
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < limbs_.size(); ++i) {
    // Both limbs are read before the write below, so adding a count to itself works.
    const std::uint64_t sum =
        std::uint64_t{limbs_[i]} + (i < other.limbs_.size() ? other.limbs_[i] : 0) + carry;
    limbs_[i] = static_cast<std::uint32_t>(sum);
    carry = sum >> 32U;
  }
  if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  return *this;
}

BigCount& BigCount::operator*=(std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : limbs_) {
    // Cannot overflow: (2^32 - 1)^2 + (2^32 - 1) is below 2^64.
    const std::uint64_t product = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(product);
    carry = product >> 32U;
  }
  if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  // Matters for factor 0, which turns every limb to zero; zero must be empty.
  trim();
  return *this;
}

std::strong_ordering operator<=>(const BigCount& a, const BigCount& b) {
  if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() <=> b.limbs_.size();
  for (std::size_t i = a.limbs_.size(); i-- > 0;) {
    if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] <=> b.limbs_[i];
  }
  return std::strong_ordering::equal;
}

void BigCount::trim() {
  while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
}

}  // namespace plotweave::support
