// The name cache: one symbol per distinct name and a hit only for the exact
// pair of symbols stored; names too long and ids too large never stored;
// every entry kept while the tables grow, and nothing new stored once they
// are as large as the caller allows.
#include "loader/name_cache.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace plotweave::loader {
namespace {

constexpr std::size_t kNoLimit = ~std::size_t{0};
constexpr std::uint32_t kNoId = NameCache::kNoId;

std::uint32_t symbol(NameCache& cache, std::string_view name) {
  return cache.symbol(name, /*padded=*/false, kNoLimit);
}

// "aspect/value" for the ids found, "miss" for a miss.
std::string found(const NameCache& cache, std::uint32_t aspect_name, std::uint32_t value_name) {
  const NameCache::Ids ids = cache.find(aspect_name, value_name);
  if (ids.aspect == kNoId) return ids.value == kNoId ? "miss" : "a miss with a value id";
  return std::to_string(ids.aspect) + "/" + std::to_string(ids.value);
}

// Every prefix of a 24-byte text, and each of them with any one byte
// changed (to an ASCII byte, or to one from 0x80 on, as names in other
// scripts hold), is a name of its own; the same name always has the same
// symbol, also after the table has grown.
TEST(NameCache, OneSymbolForEachDistinctName) {
  const std::string text = "abcdefghijklmnopqrstuvwx";
  ASSERT_EQ(text.size(), NameCache::kMaxNameBytes);
  std::vector<std::string> names;
  for (std::size_t length = 0; length <= text.size(); ++length) {
    names.push_back(text.substr(0, length));
    for (std::size_t at = 0; at < length; ++at) {
      for (const char byte : {'*', '\xC3', '\xFF'}) {
        std::string changed = text.substr(0, length);
        changed[at] = byte;
        names.push_back(changed);
      }
    }
  }
  NameCache cache;
  std::vector<std::uint32_t> symbols;
  std::set<std::uint32_t> distinct;
  for (const std::string& name : names) {
    symbols.push_back(symbol(cache, name));
    EXPECT_NE(symbols.back(), kNoId) << name;
    distinct.insert(symbols.back());
  }
  EXPECT_EQ(distinct.size(), names.size());
  EXPECT_EQ(cache.symbol_count(), names.size());
  for (std::uint32_t i = 0; i < 5000; ++i) symbol(cache, "filler " + std::to_string(i));
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(symbol(cache, names[i]), symbols[i]) << names[i];
  }
  EXPECT_EQ(cache.symbol_count(), names.size() + 5000);
}

TEST(NameCache, NamesOfMoreThanTwentyFourBytesHaveNoSymbol) {
  NameCache cache;
  EXPECT_NE(symbol(cache, std::string(24, 'a')), kNoId);
  EXPECT_EQ(symbol(cache, std::string(25, 'a')), kNoId);
  EXPECT_EQ(symbol(cache, std::string(200, 'a')), kNoId);
  EXPECT_EQ(cache.symbol_count(), 1U);
}

// A name inside a longer text, read in whole words, has the symbol of the
// name alone: the bytes after it do not count.
TEST(NameCache, NamesReadFromPaddedTextHaveTheSymbolOfTheNameAlone) {
  const std::string text = "door 7zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz";
  NameCache cache;
  for (std::size_t length = 0; length <= 6; ++length) {
    SCOPED_TRACE(length);
    const std::string_view name = std::string_view(text).substr(0, length);
    const std::uint32_t padded = cache.symbol(name, /*padded=*/true, kNoLimit);
    EXPECT_EQ(symbol(cache, std::string(name)), padded);
  }
  EXPECT_EQ(cache.symbol_count(), 7U);
}

TEST(NameCache, FindsOnlyThePairOfSymbolsStored) {
  NameCache cache;
  const std::uint32_t door = symbol(cache, "door");
  const std::uint32_t open = symbol(cache, "open");
  const std::uint32_t empty = symbol(cache, "");
  EXPECT_EQ(found(cache, door, open), "miss");

  cache.store(door, open, 3, 7, kNoLimit);
  EXPECT_EQ(found(cache, door, open), "3/7");
  // Storing it again keeps the first ids and counts it once.
  cache.store(door, open, 4, 8, kNoLimit);
  EXPECT_EQ(found(cache, door, open), "3/7");
  cache.store(door, empty, 3, 0, kNoLimit);
  EXPECT_EQ(cache.pair_count(), 2U);

  EXPECT_EQ(found(cache, door, empty), "3/0");
  EXPECT_EQ(found(cache, open, door), "miss");
  EXPECT_EQ(found(cache, empty, door), "miss");
  EXPECT_EQ(found(cache, open, open), "miss");
  EXPECT_EQ(found(cache, kNoId, open), "miss");
  EXPECT_EQ(found(cache, door, kNoId), "miss");
}

TEST(NameCache, IdsOfThirtyTwoBitsOrMoreAreNeverStored) {
  struct IdCase {
    std::uint32_t value_name;
    std::uint64_t aspect_id;
    std::uint64_t value_id;
    std::string_view expected;
  };
  NameCache cache;
  for (const IdCase& c : std::vector<IdCase>{
           {1, kNoId, 1, "miss"},
           {2, 1, kNoId, "miss"},
           {3, std::uint64_t{kNoId} + 5, 1, "miss"},  // would read back as 4 if cut to 32 bits
           {4, 1, std::uint64_t{1} << 40U, "miss"},
           {5, kNoId - 1, kNoId - 1, "4294967294/4294967294"},
       }) {
    SCOPED_TRACE(c.value_name);
    cache.store(0, c.value_name, c.aspect_id, c.value_id, kNoLimit);
    EXPECT_EQ(found(cache, 0, c.value_name), c.expected);
  }
  EXPECT_EQ(cache.pair_count(), 1U);
  // Nor are pairs without a symbol.
  cache.store(kNoId, 1, 1, 1, kNoLimit);
  cache.store(1, kNoId, 1, 1, kNoLimit);
  EXPECT_EQ(cache.pair_count(), 1U);
}

TEST(NameCache, GrowingKeepsEveryPair) {
  constexpr std::uint32_t kPairs = 30000;
  NameCache cache;
  for (std::uint32_t i = 0; i < kPairs; ++i) cache.store(i % 97, i, i % 1000, i, kNoLimit);
  EXPECT_EQ(cache.pair_count(), kPairs);
  std::size_t wrong = 0;
  for (std::uint32_t i = 0; i < kPairs; ++i) {
    const std::string expected = std::to_string(i % 1000) + "/" + std::to_string(i);
    if (found(cache, i % 97, i) != expected && ++wrong <= 5) ADD_FAILURE() << "pair " << i;
  }
  EXPECT_EQ(wrong, 0U);
  for (std::uint32_t i = kPairs; i < kPairs + 1000; ++i) {
    EXPECT_EQ(found(cache, i % 97, i), "miss") << "pair " << i;
  }
}

// The caller's limit on the tables' bytes stops them from growing: what does
// not fit is not stored, what was stored is still found, and a larger limit
// lets them grow again.
TEST(NameCache, GrowsOnlyWithinTheBytesAllowed) {
  NameCache cache;
  const std::size_t limit = cache.bytes();
  std::size_t symbols = 0;
  std::uint32_t last = kNoId;
  for (std::uint32_t i = 0; i < 1000; ++i) {
    const std::uint32_t s = cache.symbol(std::to_string(i), false, limit);
    if (s != kNoId) {
      ++symbols;
      last = i;
    }
    cache.store(1, i, 1, i, limit);
  }
  EXPECT_EQ(cache.bytes(), limit);
  EXPECT_GT(symbols, 0U);
  EXPECT_LT(symbols, 1000U);
  EXPECT_EQ(symbols, cache.symbol_count());
  EXPECT_LT(cache.pair_count(), 1000U);
  EXPECT_EQ(found(cache, 1, 0), "1/0");
  EXPECT_EQ(found(cache, 1, 999), "miss");
  // The names stored keep their symbols.
  EXPECT_EQ(cache.symbol("0", false, limit), 0U);
  EXPECT_EQ(cache.symbol(std::to_string(last), false, limit), symbols - 1);

  cache.store(1, 999, 1, 999, kNoLimit);
  EXPECT_EQ(found(cache, 1, 999), "1/999");
  EXPECT_NE(cache.symbol("999", false, kNoLimit), kNoId);
  EXPECT_GT(cache.bytes(), limit);
}

}  // namespace
}  // namespace plotweave::loader
