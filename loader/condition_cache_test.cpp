// The condition-text cache: hits, misses, evictions, texts too long to store,
// and errors, each read as read_condition alone reads it.
#include "loader/condition_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/condition_names.h"
#include "loader/test_support.h"
#include "syntax/expression.h"

namespace plotweave::loader {
namespace {

std::string describe(const StoryDraft& story, const syntax::Expression<model::Entry>& out,
                     const tl::expected<void, ConditionNameError>& result) {
  if (!result) return "error: " + to_string(result.error());
  return syntax::dump(out, [&story](const model::Entry& c) {
    return testing::describe_change(story, c.aspect, c.from, c.to);
  });
}

struct Step {
  std::string text;
  std::string result;
  bool hit;     // answered from a slot
  bool stored;  // written into a slot
};

// Reads each text through a cache of `slots` into one story and with
// read_condition alone into another: both give the expected result and the
// same aspect table at every step.
void run(std::size_t slots, const std::vector<Step>& steps) {
  StoryDraft cached;
  StoryDraft plain;
  ConditionCache cache(slots);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    const std::uint64_t hits = cache.hits();
    const std::uint64_t stores = cache.stores();
    syntax::Expression<model::Entry> a;
    syntax::Expression<model::Entry> b;
    const auto from_cache = cache.read(step.text, cached, a);
    const auto alone = read_condition(step.text, plain, b);
    EXPECT_EQ(describe(cached, a, from_cache), step.result);
    EXPECT_EQ(describe(plain, b, alone), step.result);
    if (!from_cache) {
      EXPECT_TRUE(a.empty()) << "a refused text leaves nothing behind";
    }
    EXPECT_EQ(cache.hits() - hits, step.hit ? 1U : 0U);
    EXPECT_EQ(cache.stores() - stores, step.stored ? 1U : 0U);
    EXPECT_EQ(testing::describe_aspects(cached), testing::describe_aspects(plain));
    EXPECT_EQ(cached.model.aspect_count(), plain.model.aspect_count());
  }
}

// 32 bytes: the longest text that is stored.
const std::string kLongest = "door: " + std::string(26, 'w');
// 33 bytes: read, never stored.
const std::string kTooLong = "door: " + std::string(27, 'w');
// As kLongest but for one byte in the middle.
const std::string kLongestOther = "door: " + std::string(12, 'w') + "x" + std::string(13, 'w');

TEST(ConditionCache, OneSlotEveryTextEvictsTheOneBefore) {
  run(1, {
             {"door: open", "door=open", false, true},             // a miss, stored
             {"door: open", "door=open", true, false},             // a hit
             {"door: opex", "door=opex", false, true},             // the last byte differs
             {"door: open", "door=open", false, true},             // evicted, read again
             {"door: open > closed", "door=open>closed", false, true},
             {"door: open > closed", "door=open>closed", true, false},
             {"door: open; ajar", "Or(door=open, door=ajar)", false, false},  // two pieces
             {"door: open > closed", "door=open>closed", true, false},  // still in its slot
             {"door: ;", "Or(door=[], door=[])", false, false},
             {"door:", "door=[]", false, true},
             {"door:", "door=[]", true, false},
             {"door : open", "door=open", false, true},  // another text, the same result
             {"door open", "error: Invalid condition format", false, false},
             {"door open", "error: Invalid condition format", false, false},  // never stored
             {"door: a.b", "error: Invalid character '.' for condition names", false, false},
             {"door: a.b", "error: Invalid character '.' for condition names", false, false},
             {"door : open", "door=open", true, false},  // errors did not evict it
             {kLongest, ("door=" + std::string(26, 'w')), false, true},
             {kLongest, ("door=" + std::string(26, 'w')), true, false},
             {kLongestOther, ("door=" + kLongestOther.substr(6)), false, true},
             {kTooLong, ("door=" + std::string(27, 'w')), false, false},
             {kTooLong, ("door=" + std::string(27, 'w')), false, false},
             {kLongestOther, ("door=" + kLongestOther.substr(6)), true, false},
         });
}

TEST(ConditionCache, ManySlotsKeepManyTexts) {
  std::vector<Step> steps;
  std::vector<std::string> texts;
  std::vector<std::string> results;
  for (int i = 0; i < 40; ++i) {
    texts.push_back("a" + std::to_string(i % 7) + ": v" + std::to_string(i) + " > w");
    results.push_back("a" + std::to_string(i % 7) + "=v" + std::to_string(i) + ">w");
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    steps.push_back({texts[i], results[i], false, true});
  }
  // With 4,096 slots forty texts all keep theirs (a collision would show here
  // as a miss; the hash is fixed, so the test is too).
  for (std::size_t i = 0; i < texts.size(); ++i) {
    steps.push_back({texts[i], results[i], true, false});
  }
  run(4096, steps);
}

TEST(ConditionCache, AnEmptyTextIsReadAndNeverStored) {
  run(16, {
              {"", "error: Invalid condition format", false, false},
              {"", "error: Invalid condition format", false, false},
          });
}

}  // namespace
}  // namespace plotweave::loader
