// A count of any size: the exact number of states of a story, which may be
// 2^100 or more. Small and plain: the arithmetic that counting states needs
// (sums, products by a number, comparisons) and its decimal text; the
// symbolic engine counts with GMP and hands its result over as text.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plotweave::support {

class BigCount {
 public:
  BigCount() = default;
  BigCount(std::uint64_t value);  // NOLINT(google-explicit-constructor): a count is a count

  // The count written in decimal digits (no sign, no separators, leading
  // zeros allowed); nothing when the text is not such a number.
  [[nodiscard]] static std::optional<BigCount> from_decimal(std::string_view digits);

  [[nodiscard]] std::string to_string() const;
  // The nearest double (infinity beyond its range).
  [[nodiscard]] double to_double() const;
  // The count, when it fits in 64 bits.
  [[nodiscard]] std::optional<std::uint64_t> to_u64() const;
  [[nodiscard]] bool is_zero() const { return limbs_.empty(); }

  BigCount& operator+=(const BigCount& other);
  BigCount& operator*=(std::uint32_t factor);
  friend BigCount operator+(BigCount a, const BigCount& b) { return a += b; }
  friend BigCount operator*(BigCount a, std::uint32_t b) { return a *= b; }

  friend bool operator==(const BigCount&, const BigCount&) = default;
  friend std::strong_ordering operator<=>(const BigCount& a, const BigCount& b);

 private:
  void trim();
  // Little-endian 32-bit limbs, no leading zero limb; zero is empty.
  std::vector<std::uint32_t> limbs_;
};

}  // namespace plotweave::support
