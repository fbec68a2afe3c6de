// Tests of the condition numbering and of the bit-vector sets across word edges.
#include "check/condition_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plotweave::check {
namespace {

// A table whose aspects have the given numbers of values.
std::shared_ptr<const ConditionTable> table_of(const std::vector<std::size_t>& value_counts) {
  return std::make_shared<const ConditionTable>(std::span<const std::size_t>(value_counts));
}

std::vector<std::string> members(const ConditionSet& set) {
  std::vector<std::string> out;
  set.for_each([&out](Condition c) {
    out.push_back(std::to_string(c.aspect) + "/" + std::to_string(c.value));
  });
  return out;
}

TEST(ConditionTable, NumbersByAspectThenValue) {
  const auto table = table_of({2, 0, 3});
  EXPECT_EQ(table->size(), 5U);
  EXPECT_EQ(table->index({0, 1}), 1U);
  EXPECT_EQ(table->index({2, 0}), 2U);
  EXPECT_EQ(table->index({2, 2}), 4U);
  EXPECT_EQ(table->value_count(1), 0U);
}

TEST(ConditionSet, InsertRemoveAndContainsKeepTheCount) {
  ConditionSet set(table_of({3, 2}));
  EXPECT_TRUE(set.empty());
  set.insert({0, 2});
  set.insert({0, 2});
  set.insert({1, 0});
  EXPECT_EQ(set.size(), 2U);
  EXPECT_TRUE(set.contains({0, 2}));
  EXPECT_FALSE(set.contains({0, 1}));
  set.remove({0, 1});  // not a member: nothing happens
  EXPECT_EQ(set.size(), 2U);
  set.remove({0, 2});
  EXPECT_EQ(set.size(), 1U);
  EXPECT_FALSE(set.contains({0, 2}));
}

// Members on both sides of the 64-bit word edges, with an aspect without
// values between them, come out ascending with the right ids.
TEST(ConditionSet, IteratesAscendingAcrossWordEdges) {
  ConditionSet set(table_of({63, 0, 2, 64}));
  set.insert({3, 63});  // index 128, first bit of the third word
  set.insert({2, 1});   // index 64
  set.insert({0, 62});  // index 62
  set.insert({2, 0});   // index 63
  set.insert({0, 0});
  EXPECT_EQ(members(set), (std::vector<std::string>{"0/0", "0/62", "2/0", "2/1", "3/63"}));
}

TEST(ConditionTableDeathTest, UnknownConditionsStop) {
  const auto table = table_of({2});
  EXPECT_DEATH((void)table->index({1, 0}), "internal error: aspect 1 is not in the aspect table");
  EXPECT_DEATH((void)table->index({0, 2}),
               "internal error: value 2 of aspect 0 is not in the aspect table");
}

}  // namespace
}  // namespace plotweave::check
