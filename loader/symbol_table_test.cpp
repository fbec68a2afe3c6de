// The symbol table held to a linear scan of plain lists: one symbol per
// distinct name, the name rule's verdict, aspects and values by name with the
// ids a scan in id order gives, through the padded and the plain lookups, for
// every number of values an aspect may have.
#include "loader/symbol_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "loader/condition_names.h"
#include "loader/story.h"
#include "loader/test_support.h"
#include "syntax/expression.h"

namespace plotweave::loader {
namespace {

// The names of a story as plain lists, searched from the front.
struct Reference {
  struct Aspect {
    std::string name;
    std::vector<std::string> values;
  };
  std::vector<Aspect> aspects;

  std::optional<std::uint64_t> find_aspect(std::string_view name) const {
    for (std::size_t a = 0; a < aspects.size(); ++a) {
      if (aspects[a].name == name) return a;
    }
    return std::nullopt;
  }
  std::optional<std::uint64_t> find_value(std::uint64_t aspect, std::string_view name) const {
    const std::vector<std::string>& values = aspects[aspect].values;
    for (std::size_t v = 0; v < values.size(); ++v) {
      if (values[v] == name) return v;
    }
    return std::nullopt;
  }
  // What resolve_aspect and resolve_value give, by the scan.
  tl::expected<std::uint64_t, InvalidCharacter> aspect(std::string_view name) {
    if (const auto found = find_aspect(name)) return *found;
    if (const auto bad = find_invalid_character(name))
      return tl::unexpected(InvalidCharacter{*bad});
    aspects.push_back({std::string(name), {""}});
    return aspects.size() - 1;
  }
  tl::expected<std::uint64_t, InvalidCharacter> value(std::uint64_t aspect, std::string_view name) {
    if (const auto bad = find_invalid_character(name))
      return tl::unexpected(InvalidCharacter{*bad});
    if (const auto found = find_value(aspect, name)) return *found;
    aspects[aspect].values.emplace_back(name);
    return aspects[aspect].values.size() - 1;
  }
};

// Every name of `reference` is in `names` by id and found by text, with the
// reference's ids, and a name of one kind is not found as the other.
void expect_same_names(const SymbolTable& names, const Reference& reference) {
  ASSERT_EQ(names.aspect_count(), reference.aspects.size());
  for (std::size_t a = 0; a < reference.aspects.size(); ++a) {
    const Reference::Aspect& aspect = reference.aspects[a];
    ASSERT_EQ(names.aspect_name(a), aspect.name);
    EXPECT_EQ(names.find_aspect(aspect.name), reference.find_aspect(aspect.name));
    ASSERT_EQ(names.value_count(a), aspect.values.size()) << aspect.name;
    for (std::size_t v = 0; v < aspect.values.size(); ++v) {
      ASSERT_EQ(names.value_name(a, v), aspect.values[v]);
      EXPECT_EQ(names.find_value(a, aspect.values[v]), reference.find_value(a, aspect.values[v]));
      EXPECT_EQ(names.find_aspect(aspect.values[v]), reference.find_aspect(aspect.values[v]));
    }
  }
}

// A name taken from a line with bytes after it, as the common-line reader
// passes it: the padded lookup must not see them.
class PaddedName {
 public:
  explicit PaddedName(std::string_view name, char fill = 'x')
      : text_(std::string(name) + std::string(SymbolTable::kShortName + 8, fill)),
        size_(name.size()) {}
  [[nodiscard]] std::string_view view() const { return {text_.data(), size_}; }

 private:
  std::string text_;
  std::size_t size_;
};

TEST(SymbolTable, OneSymbolForEachDistinctName) {
  SymbolTableBuilder names;
  // Every prefix of a text of more than kShortName bytes, and each of them
  // with any one byte changed (to an ASCII byte, one from 0x80 on, as names
  // in other scripts hold, or a zero byte), is a name of its own; the same name keeps
  // its symbol while the table grows, padded or not.
  const std::string text = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::vector<std::pair<std::string, SymbolTable::Symbol>> seen;
  for (std::size_t n = 0; n <= text.size(); ++n) {
    std::vector<std::string> variants = {text.substr(0, n)};
    for (std::size_t i = 0; i < n; ++i) {
      for (const char c : {'A', '\xC3', '\0'}) {
        std::string changed = text.substr(0, n);
        changed[i] = c;
        variants.push_back(changed);
      }
    }
    for (const std::string& name : variants) {
      const SymbolTableBuilder::Name first = names.intern(name);
      for (const auto& [other, symbol] : seen) {
        ASSERT_NE(symbol, first.symbol) << name << " and " << other;
      }
      seen.emplace_back(name, first.symbol);
      EXPECT_EQ(names.text(first.symbol), name);
    }
  }
  for (const auto& [name, symbol] : seen) {
    EXPECT_EQ(names.intern(name).symbol, symbol) << name;
    EXPECT_EQ(names.intern_padded(PaddedName(name).view()).symbol, symbol) << name;
    EXPECT_EQ(names.intern_padded(PaddedName(name, '\0').view()).symbol, symbol) << name;
  }
  EXPECT_EQ(names.table().symbol_count(), seen.size());  // the empty name among them
  // The finished table holds the same names.
  const SymbolTable finished = std::move(names).finish();
  for (const auto& [name, symbol] : seen) EXPECT_EQ(finished.text(symbol), name);
}

TEST(SymbolTable, TheVerdictOfTheNameRuleIsKeptWithTheName) {
  struct Case {
    std::string name;
    std::optional<char32_t> invalid;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"door 2-a_b", std::nullopt},
      {"a.b", U'.'},
      {"x;y", U';'},
      {"\xE9\x96\x8B", std::nullopt},
      {"a\xC2\xA0"
       "b",
       U'\u00A0'},
      {std::string("a\0b", 3), U'\0'},  // a zero byte, and "a" and "a\0" are two names
      {std::string("long name with a zero\0 byte after kShortName", 45), U'\0'},
      {"a name longer than twenty-four bytes", std::nullopt},
      {"a name longer than twenty-four bytes!", U'!'},
  };
  SymbolTableBuilder names;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int twice = 0; twice < 2; ++twice) {
      const SymbolTableBuilder::Name plain = names.intern(c.name);
      EXPECT_EQ(plain.obeys_rule, !c.invalid);
      EXPECT_EQ(names.invalid_character(plain.symbol), c.invalid);
      const SymbolTableBuilder::Name padded = names.intern_padded(PaddedName(c.name).view());
      EXPECT_EQ(padded.symbol, plain.symbol);
      EXPECT_EQ(padded.obeys_rule, plain.obeys_rule);
    }
    // A name that breaks the rule is never an aspect or a value.
    StoryDraft story;
    EXPECT_EQ(resolve_aspect(c.name, story).has_value(), !c.invalid);
    EXPECT_EQ(story.names.find_aspect(c.name).has_value(), !c.invalid);
    const model::AspectId a = *resolve_aspect("a", story);
    EXPECT_EQ(resolve_value(c.name, story, a).has_value(), !c.invalid);
    EXPECT_EQ(story.names.find_value(a, c.name).has_value(), !c.invalid);
  }
}

// One step of a table of cases: an aspect's name, and the value names to
// resolve in it, with the ids expected.
struct Step {
  const char* aspect;
  std::vector<std::string> values;
  std::uint64_t aspect_id;
  std::vector<std::uint64_t> value_ids;
};

TEST(SymbolTable, ResolvesWithTheIdsOfAScan) {
  const std::vector<Step> steps = {
      {"door", {"open"}, 0, {1}},                    // two values: the record is full
      {"door", {"shut", "open", ""}, 0, {2, 1, 0}},  // the third moves them to a block
      {"lamp", {"open", "lit"}, 1, {1, 2}},          // values are per aspect
      {"open", {"door"}, 2, {1}},                    // an aspect named like a value, and back
      {"door", {"ajar", "v4", "v5", "v6", "open", "v7", "v5"}, 0, {3, 4, 5, 6, 1, 7, 5}},
      // The block holds fifteen; the sixteenth and later are in the table of
      // large aspects' values.
      {"door",
       {"v8", "v9", "v10", "v11", "v12", "v13", "v14", "v15", "v16", "v15", "open", "v14", "v16"},
       0,
       {8, 9, 10, 11, 12, 13, 14, 15, 16, 15, 1, 14, 16}},
      {"a name longer than twenty-four bytes",
       {"a value longer than twenty-four bytes", "x"},
       3,
       {1, 2}},
      {"a name longer than twenty-four bytes", {"a value longer than twenty-four bytes"}, 3, {1}},
      {"", {"", "x"}, 4, {0, 1}},
  };
  for (const bool padded : {false, true}) {
    SCOPED_TRACE(padded ? "padded" : "plain");
    StoryDraft story;
    Reference reference;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.aspect);
      const PaddedName aspect_name(step.aspect);
      const auto aspect = padded ? resolve_aspect(aspect_name.view(), story, Padded{})
                                 : resolve_aspect(step.aspect, story);
      ASSERT_EQ(aspect, step.aspect_id);
      ASSERT_EQ(reference.aspect(step.aspect), step.aspect_id);
      for (std::size_t i = 0; i < step.values.size(); ++i) {
        const PaddedName value_name(step.values[i]);
        const auto value = padded ? resolve_value(value_name.view(), story, *aspect, Padded{})
                                  : resolve_value(step.values[i], story, *aspect);
        EXPECT_EQ(value, step.value_ids[i]) << step.values[i];
        EXPECT_EQ(reference.value(*aspect, step.values[i]), step.value_ids[i]);
      }
    }
    expect_same_names(story.names.table(), reference);
    EXPECT_EQ(story.model.aspect_count(), reference.aspects.size());
    // A copy keeps names of its own, and so does the table it came from.
    StoryDraft copy = story;
    EXPECT_EQ(resolve_aspect("new", copy), 5U);
    EXPECT_EQ(resolve_value("seventy", copy, 0), 17U);
    expect_same_names(story.names.table(), reference);
    const Story finished = std::move(story).finish();
    expect_same_names(finished.names(), reference);
    EXPECT_EQ(finished.find_aspect("new"), std::nullopt);
    EXPECT_EQ(copy.names.find_value(0, "seventy"), 17U);
  }
}

// Random interleavings of new and known names over a small pool, so that
// names recur as aspects and as values, aspects grow past the record's
// values, and a few names break the rule: every id, every refusal and the
// finished tables are the scan's.
TEST(SymbolTable, RandomSequencesGiveTheIdsOfAScan) {
  std::vector<std::string> pool = {"",
                                   "a",
                                   "b",
                                   "door",
                                   "lamp",
                                   "key",
                                   "a.b",
                                   "x;y",
                                   "\xC3\xA9t\xC3\xA9",
                                   "twenty-four bytes long!!",
                                   "twenty-four bytes long!"};
  for (int i = 0; i < 40; ++i) pool.push_back("v" + std::to_string(i));
  pool.push_back("a name of more than twenty-four bytes, 1");
  pool.push_back("a name of more than twenty-four bytes, 2");
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    StoryDraft story;
    Reference reference;
    for (int step = 0; step < 400; ++step) {
      const std::string& aspect_name = pool[pick(seed % 2 == 0 ? pool.size() : 12)];
      const bool padded = pick(2) == 0;
      const PaddedName padded_aspect(aspect_name);
      const auto aspect = padded ? resolve_aspect(padded_aspect.view(), story, Padded{})
                                 : resolve_aspect(aspect_name, story);
      ASSERT_EQ(aspect, reference.aspect(aspect_name)) << aspect_name;
      if (!aspect) continue;
      for (std::size_t n = pick(3); n > 0; --n) {
        const std::string& value_name = pool[pick(pool.size())];
        const PaddedName padded_value(value_name);
        const auto value = padded ? resolve_value(padded_value.view(), story, *aspect, Padded{})
                                  : resolve_value(value_name, story, *aspect);
        ASSERT_EQ(value, reference.value(*aspect, value_name)) << aspect_name << ": " << value_name;
      }
    }
    expect_same_names(story.names.table(), reference);
    for (const std::string& name : pool) {
      EXPECT_EQ(story.names.find_aspect(name), reference.find_aspect(name)) << name;
      for (std::size_t a = 0; a < reference.aspects.size(); ++a) {
        EXPECT_EQ(story.names.find_value(a, name), reference.find_value(a, name)) << name;
      }
    }
  }
}

std::string describe(const StoryDraft& story, const syntax::Expression<model::Entry>& out) {
  return syntax::dump(out, [&](const model::Entry& c) {
    return testing::describe_change(story.names.table(), c.aspect, c.from, c.to);
  });
}

// Reading a condition text again gives the same leaves and adds no name.
TEST(SymbolTable, ATextReadAgainGivesTheSameLeaves) {
  StoryDraft story;
  const std::vector<std::string> texts = {"door: open",
                                          "door : open",
                                          "door: open > closed",
                                          "door: open; ajar",
                                          "door:",
                                          "lamp: \xC3\xA9teinte > allum\xC3\xA9"
                                          "e",
                                          "door: open; ajar; open > ajar"};
  std::vector<std::string> first;
  for (const std::string& text : texts) {
    syntax::Expression<model::Entry> out;
    ASSERT_TRUE(read_expression(text, story, out).has_value()) << text;
    first.push_back(describe(story, out));
  }
  const std::vector<std::string> aspects = testing::describe_aspects(story);
  const std::size_t symbols = story.names.table().symbol_count();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    syntax::Expression<model::Entry> out;
    ASSERT_TRUE(read_expression(texts[i], story, out).has_value());
    EXPECT_EQ(describe(story, out), first[i]) << texts[i];
  }
  EXPECT_EQ(testing::describe_aspects(story), aspects);
  EXPECT_EQ(story.names.table().symbol_count(), symbols);
}

TEST(SymbolTable, AnIdTheTableDoesNotHoldStopsTheProgram) {
  StoryDraft story;
  ASSERT_EQ(resolve_aspect("door", story), 0U);
  const SymbolTable& names = story.names.table();
  EXPECT_DEATH(static_cast<void>(names.aspect_name(1)),
               "internal error: aspect 1 is not in the aspect table of 1 aspects");
  EXPECT_DEATH(static_cast<void>(names.value_name(0, 1)),
               "internal error: value 1 is not among the 1 values of aspect 0");
  EXPECT_DEATH(static_cast<void>(names.find_value(3, "x")),
               "internal error: aspect 3 is not in the aspect table of 1 aspects");
}

}  // namespace
}  // namespace plotweave::loader
