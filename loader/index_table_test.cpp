// IndexTable: entries at their ids, and out-of-order insertions stop the program.
#include "loader/index_table.h"

#include <gtest/gtest.h>

#include <string>

namespace plotweave::loader {
namespace {

TEST(IndexTable, EntriesAreFoundAtTheIdsTheyWereInsertedFor) {
  IndexTable<std::string> table;
  EXPECT_EQ(table.size(), 0U);
  EXPECT_EQ(table.begin(), table.end());
  table.insert(0, "zero");
  table.insert(1, "one");
  table.insert(2, "two");
  ASSERT_EQ(table.size(), 3U);
  EXPECT_EQ(table[0], "zero");
  EXPECT_EQ(table[1], "one");
  EXPECT_EQ(table[2], "two");
  table[1] += "!";  // write access in place, as value names are appended
  EXPECT_EQ(table[1], "one!");
  std::string joined;
  for (const std::string& entry : table) joined += entry;
  EXPECT_EQ(joined, "zeroone!two");
}

TEST(IndexTableDeathTest, AnIdOtherThanTheLengthStopsTheProgram) {
  EXPECT_DEATH(
      {
        IndexTable<std::string> table;
        table.insert(1, "one");
      },
      "Wrong insertion order \\(id 1, length 0\\)");
  EXPECT_DEATH(
      {
        IndexTable<std::string> table;
        table.insert(0, "zero");
        table.insert(0, "again");
      },
      "Wrong insertion order \\(id 0, length 1\\)");
}

}  // namespace
}  // namespace plotweave::loader
