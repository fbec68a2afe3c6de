// Counts of any size against known values: powers of two past 64 bits,
// products of mixed factors, the decimal text both ways.
#include "support/big_count.h"

#include <gtest/gtest.h>

namespace plotweave::support {
namespace {

// Checks the arithmetic mostly through its decimal text, so a wrong carry, a lost limb or a
// missing pad digit shows up as a different string. The other cases sit at limb boundaries, where
// carries and sizes change, and at zero, which must have no limbs.
TEST(BigCount, TwoToTheHundredIsExact) {
  BigCount count(1);
  for (int i = 0; i < 100; ++i) count *= 2;
  EXPECT_EQ(count.to_string(), "1267650600228229401496703205376");
  // 2^100 takes four limbs, two more than to_u64() accepts.
  EXPECT_FALSE(count.to_u64());
  EXPECT_DOUBLE_EQ(count.to_double(), 1267650600228229401496703205376.0);
}

TEST(BigCount, ProductsOfMixedFactorsAndSums) {
  BigCount count(1);
  // The factors of 2^32 - 1 drive the carry close to its limit.
  for (const std::uint32_t f : {3U, 5U, 7U, 4294967295U, 4294967295U, 6U}) count *= f;
  // 630 * (2^32 - 1)^2
  EXPECT_EQ(count.to_string(), "11621448761025358725750");
  EXPECT_EQ(count + BigCount(10), BigCount::from_decimal("11621448761025358725760"));
  EXPECT_EQ(BigCount(0).to_string(), "0");
  EXPECT_TRUE((BigCount(5) * 0).is_zero());
}

TEST(BigCount, DecimalTextRoundTripsAndRefusesWhatIsNotANumber) {
  // The values straddle the steps to two and three limbs; the last has long runs of zeros that
  // to_string() must pad.
  for (const char* text : {"0", "1", "4294967296", "18446744073709551615", "18446744073709551616",
                           "100000000000000000000000000000000000000007"}) {
    const auto count = BigCount::from_decimal(text);
    ASSERT_TRUE(count) << text;
    EXPECT_EQ(count->to_string(), text);
  }
  EXPECT_EQ(BigCount::from_decimal("007"), BigCount(7));
  EXPECT_EQ(BigCount::from_decimal("18446744073709551615")->to_u64(), 18446744073709551615ULL);
  for (const char* text : {"", "-1", "1e3", " 1", "0x10"}) {
    EXPECT_FALSE(BigCount::from_decimal(text)) << text;
  }
}

TEST(BigCount, OrdersByValue) {
  // The low limb of 2^32 is 0, so the limb count has to decide before any limb is compared.
  EXPECT_LT(BigCount(4294967295ULL), BigCount(4294967296ULL));
  EXPECT_GT(*BigCount::from_decimal("36893488147419103232"), BigCount(~std::uint64_t{0}));
  EXPECT_EQ(BigCount(12) <=> BigCount(12), std::strong_ordering::equal);
}

}  // namespace
}  // namespace plotweave::support
