// The name cache: a hit only for the exact pair of names stored, names too
// long and ids too large never stored, every entry kept while the table
// grows, and nothing new stored once it is as large as it may get.
#include "loader/name_cache.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plotweave::loader {
namespace {

NameCache::Key key(std::string_view aspect, std::string_view value) {
  return NameCache::Key(aspect, value);
}

// Stores with no limit on the table's growth but its own.
constexpr std::size_t kNoLimit = ~std::size_t{0};

// "aspect/value" for the ids found, "miss" for a miss.
std::string found(const NameCache& cache, std::string_view aspect, std::string_view value) {
  const NameCache::Ids ids = cache.find(key(aspect, value));
  if (ids.aspect == NameCache::kNoId) {
    return ids.value == NameCache::kNoId ? "miss" : "a miss with a value id";
  }
  std::string text = std::to_string(ids.aspect);
  text += '/';
  text += std::to_string(ids.value);
  return text;
}

TEST(NameCache, FindsOnlyThePairOfNamesStored) {
  NameCache cache;
  EXPECT_EQ(found(cache, "door", "open"), "miss");
  EXPECT_EQ(found(cache, "", ""), "miss");
  EXPECT_EQ(cache.size(), 0U);

  cache.store(key("door", "open"), 3, 7, kNoLimit);
  EXPECT_EQ(found(cache, "door", "open"), "3/7");
  // Storing it again keeps the first ids and counts it once.
  cache.store(key("door", "open"), 4, 8, kNoLimit);
  EXPECT_EQ(found(cache, "door", "open"), "3/7");
  EXPECT_EQ(cache.size(), 1U);

  // Empty names are names like any other.
  cache.store(key("", ""), 0, 0, kNoLimit);
  cache.store(key("door", ""), 3, 0, kNoLimit);
  cache.store(key("", "open"), 9, 1, kNoLimit);
  EXPECT_EQ(cache.size(), 4U);

  struct Lookup {
    std::string_view aspect;
    std::string_view value;
    std::string_view expected;
  };
  for (const Lookup& l : std::vector<Lookup>{
           {"door", "open", "3/7"},
           {"", "", "0/0"},
           {"door", "", "3/0"},
           {"", "open", "9/1"},
           {"door", "opened", "miss"},
           {"door", "ope", "miss"},
           {"door", "Open", "miss"},
           {"doors", "open", "miss"},
           {"doo", "ropen", "miss"},
           {"dooro", "pen", "miss"},
           {"dooropen", "", "miss"},
           {"", "dooropen", "miss"},
           {"open", "door", "miss"},
           {"door ", "open", "miss"},
           {"door", "open ", "miss"},
       }) {
    SCOPED_TRACE(std::string(l.aspect) + "|" + std::string(l.value));
    EXPECT_EQ(found(cache, l.aspect, l.value), l.expected);
  }
}

// Every prefix of a 24-byte text, cut into aspect and value at every place,
// is its own key: where one name ends and the other begins counts, and so
// does every byte of both.
TEST(NameCache, EveryByteAndTheBoundaryBetweenTheNamesCount) {
  const std::string text = "abcdefghijklmnopqrstuvwx";
  ASSERT_EQ(text.size(), NameCache::kMaxNameBytes);
  NameCache cache;
  std::uint32_t next_id = 0;
  std::vector<std::string> expected;
  for (std::size_t length = 0; length <= text.size(); ++length) {
    for (std::size_t cut = 0; cut <= length; ++cut) {
      cache.store(key(text.substr(0, cut), text.substr(cut, length - cut)), next_id,
                  next_id + 1000, kNoLimit);
      expected.push_back(std::to_string(next_id) + "/" + std::to_string(next_id + 1000));
      ++next_id;
    }
  }
  EXPECT_EQ(cache.size(), expected.size());

  const auto check = [&] {
    std::size_t index = 0;
    for (std::size_t length = 0; length <= text.size(); ++length) {
      for (std::size_t cut = 0; cut <= length; ++cut, ++index) {
        const std::string aspect = text.substr(0, cut);
        const std::string value = text.substr(cut, length - cut);
        SCOPED_TRACE(aspect + "|" + value);
        EXPECT_EQ(found(cache, aspect, value), expected[index]);
        // The same key with any one byte changed was never stored.
        for (std::size_t at = 0; at < length; ++at) {
          std::string changed = text.substr(0, length);
          changed[at] = '*';
          SCOPED_TRACE(at);
          EXPECT_EQ(found(cache, std::string_view(changed).substr(0, cut),
                          std::string_view(changed).substr(cut)),
                    "miss");
        }
      }
    }
  };
  check();
  // And again after the table has grown, its entries placed anew from their
  // stored names.
  const std::size_t entries_before = cache.size();
  for (std::uint32_t i = 0; i < 4000; ++i) cache.store(key("filler", std::to_string(i)), 1, i, kNoLimit);
  ASSERT_EQ(cache.size(), entries_before + 4000);
  check();
}

TEST(NameCache, NamesOfMoreThanTwentyFourBytesAreNeverStored) {
  struct KeyCase {
    std::string aspect;
    std::string value;
    bool storable;
  };
  const std::vector<KeyCase> cases = {
      {std::string(24, 'a'), std::string(24, 'b'), true},
      {std::string(24, 'a'), "", true},
      {"", std::string(24, 'b'), true},
      {std::string(25, 'a'), "", false},
      {"", std::string(25, 'b'), false},
      {std::string(25, 'a'), std::string(3, 'b'), false},
      {std::string(200, 'a'), std::string(200, 'b'), false},
  };
  NameCache cache;
  std::size_t stored = 0;
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.aspect + "|" + c.value);
    EXPECT_EQ(key(c.aspect, c.value).storable(), c.storable);
    cache.store(key(c.aspect, c.value), 5, 6, kNoLimit);
    if (c.storable) ++stored;
    EXPECT_EQ(found(cache, c.aspect, c.value), c.storable ? "5/6" : "miss");
    EXPECT_EQ(cache.size(), stored);
  }
  // A 24-byte name beside a 25-byte name that begins with it.
  EXPECT_EQ(found(cache, std::string(24, 'a'), ""), "5/6");
  EXPECT_EQ(found(cache, std::string(25, 'a'), ""), "miss");
}

// A key made from names inside a longer text, read in whole words, is the
// key of the names alone: the bytes after each name do not count.
TEST(NameCache, KeysFromPaddedTextEqualKeysFromTheNamesAlone) {
  const std::string text = "door 7zzzzzzzzzzzzzzzzzzzzzzzzzzzzz: open>shut~~~~~~~~~~~~~~~~~~~~~~~~~~~~";
  const std::string_view all = text;
  NameCache cache;
  for (std::size_t aspect_length = 0; aspect_length <= 6; ++aspect_length) {
    for (std::size_t value_length = 0; value_length <= 4; ++value_length) {
      const std::string_view aspect = all.substr(0, aspect_length);
      const std::string_view value = all.substr(38, value_length);
      SCOPED_TRACE(std::string(aspect) + "|" + std::string(value));
      const NameCache::Key padded(aspect, value, /*padded=*/true);
      cache.store(padded, aspect_length, value_length, kNoLimit);
      EXPECT_EQ(found(cache, aspect, value),
                std::to_string(aspect_length) + "/" + std::to_string(value_length));
      // The same value with the aspect of another key.
      const NameCache::Key other(padded, all.substr(43, value_length), /*padded=*/true);
      if (value_length == 0) continue;  // then it is the same key
      EXPECT_EQ(cache.find(other).aspect, NameCache::kNoId);
      cache.store(other, 9, 9, kNoLimit);
      EXPECT_EQ(found(cache, aspect, all.substr(43, value_length)), "9/9");
    }
  }
}

// The caller's limit on the table's bytes stops it from growing: keys that
// do not fit are not stored, and those stored are still found.
TEST(NameCache, GrowsOnlyWithinTheBytesAllowed) {
  NameCache cache;
  const std::size_t limit = NameCache::kInitialSlots * NameCache::kSlotBytes;
  for (std::uint32_t i = 0; i < 1000; ++i) {
    cache.store(key("a", std::to_string(i)), 1, i, limit);
  }
  EXPECT_EQ(cache.slot_count(), NameCache::kInitialSlots);
  EXPECT_EQ(cache.size(), NameCache::kInitialSlots / 2);
  EXPECT_EQ(found(cache, "a", "0"), "1/0");
  EXPECT_EQ(found(cache, "a", "999"), "miss");
  // A larger limit lets it grow again.
  cache.store(key("a", "999"), 1, 999, 4 * limit);
  EXPECT_EQ(found(cache, "a", "999"), "1/999");
  EXPECT_EQ(cache.slot_count(), 2 * NameCache::kInitialSlots);
}

TEST(NameCache, IdsOfThirtyTwoBitsOrMoreAreNeverStored) {
  constexpr std::uint64_t kNoId = NameCache::kNoId;
  struct IdCase {
    std::string_view value;
    std::uint64_t aspect_id;
    std::uint64_t value_id;
    std::string_view expected;
  };
  NameCache cache;
  for (const IdCase& c : std::vector<IdCase>{
           {"a", kNoId, 1, "miss"},
           {"b", 1, kNoId, "miss"},
           {"c", kNoId, kNoId, "miss"},
           {"d", kNoId + 5, 1, "miss"},  // would read back as 4 if cut to 32 bits
           {"e", 1, std::uint64_t{1} << 40U, "miss"},
           {"f", kNoId - 1, kNoId - 1, "4294967294/4294967294"},
       }) {
    SCOPED_TRACE(c.value);
    cache.store(key("door", c.value), c.aspect_id, c.value_id, kNoLimit);
    EXPECT_EQ(found(cache, "door", c.value), c.expected);
  }
  EXPECT_EQ(cache.size(), 1U);
  // A key refused for its ids is stored later with ids that fit.
  cache.store(key("door", "a"), 2, 3, kNoLimit);
  EXPECT_EQ(found(cache, "door", "a"), "2/3");
}

// Distinct keys of names up to 24 bytes: the value's digits tell the
// keys apart, and the aspects repeat.
struct Generated {
  std::string aspect;
  std::string value;
};

Generated generated_key(std::size_t i) {
  Generated g;
  g.aspect = std::string(i % 12, static_cast<char>('a' + i % 26));
  g.value = std::to_string(i) + std::string(i % 7, '_');
  return g;
}

TEST(NameCache, GrowingKeepsEveryEntry) {
  constexpr std::size_t kKeys = 30000;
  NameCache cache;
  for (std::size_t i = 0; i < kKeys; ++i) {
    const Generated g = generated_key(i);
    ASSERT_TRUE(key(g.aspect, g.value).storable());
    cache.store(key(g.aspect, g.value), i % 1000, i, kNoLimit);
  }
  EXPECT_EQ(cache.size(), kKeys);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < kKeys; ++i) {
    const Generated g = generated_key(i);
    const std::string expected = std::to_string(i % 1000) + "/" + std::to_string(i);
    if (found(cache, g.aspect, g.value) != expected) {
      if (++wrong <= 5) ADD_FAILURE() << "key " << i << ": " << found(cache, g.aspect, g.value);
    }
  }
  EXPECT_EQ(wrong, 0U);
  // Keys like them that were never stored.
  for (std::size_t i = kKeys; i < kKeys + 1000; ++i) {
    const Generated g = generated_key(i);
    EXPECT_EQ(found(cache, g.aspect, g.value), "miss") << "key " << i;
  }
}

TEST(NameCache, StopsStoringNewKeysAtItsLargestSize) {
  // At most half of the largest table is used.
  constexpr std::size_t kCapacity = NameCache::kMaxSlots / 2;
  constexpr std::size_t kKeys = kCapacity + 5000;
  NameCache cache;
  for (std::size_t i = 0; i < kKeys; ++i) {
    const Generated g = generated_key(i);
    cache.store(key(g.aspect, g.value), i % 1000, i, kNoLimit);
  }
  EXPECT_EQ(cache.size(), kCapacity);
  // Storing an old key again changes nothing.
  const Generated first = generated_key(0);
  cache.store(key(first.aspect, first.value), 0, 0, kNoLimit);
  EXPECT_EQ(cache.size(), kCapacity);

  std::size_t wrong = 0;
  for (std::size_t i = 0; i < kKeys; ++i) {
    const Generated g = generated_key(i);
    const std::string expected =
        i < kCapacity ? std::to_string(i % 1000) + "/" + std::to_string(i) : "miss";
    if (found(cache, g.aspect, g.value) != expected) {
      if (++wrong <= 5) ADD_FAILURE() << "key " << i << ": " << found(cache, g.aspect, g.value);
    }
  }
  EXPECT_EQ(wrong, 0U);
}

}  // namespace
}  // namespace plotweave::loader
