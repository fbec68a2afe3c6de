// Tests of the printed report: the exact bytes of its sections and lines.
#include "check/report.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "check/test_story.h"

namespace plotweave::check {
namespace {

using testing::MemoryStream;
using testing::TestStory;

// Reports put together by hand over the aspects and events of `s`.
class Report : public ::testing::Test {
 protected:
  // A report with both condition sets empty and no events in any list; the
  // story is finished here, so all aspects and events must be added before.
  StructuralReport empty_report() {
    story_ = s.finish();
    table_ = std::make_shared<const ConditionTable>(story_.names());
    return StructuralReport{ConditionSet(table_), ConditionSet(table_), {}, {}, {}, {}, {}, {}};
  }

  std::string print(const StructuralReport& report) {
    MemoryStream stream;
    support::OutputBuffer out(stream.file());
    print_report(report, story_, out);
    EXPECT_TRUE(out.finish().has_value());
    return stream.text();
  }

  TestStory s;
  loader::Story story_;
  std::shared_ptr<const ConditionTable> table_;
};

TEST_F(Report, ElevenLineExample) {
  s.aspect("door", {"", "locked"});
  s.event({"cellar", "stairs"}, {});
  s.event({"hall"}, {});
  StructuralReport report = empty_report();
  report.without_input.insert({0, 1});
  report.always_beginnings = {0, 1};
  report.always_endings = {0, 1};
  EXPECT_EQ(print(report),
            "Conditions without input:\n"
            "- door: locked\n"
            "\n"
            "Always Beginnings:\n"
            "- cellar \u25B6 stairs\n"
            "- hall\n"
            "\n"
            "Always Endings:\n"
            "- cellar \u25B6 stairs\n"
            "- hall\n"
            "\n");
}

TEST_F(Report, WithoutFindingsNothingAtAllIsPrinted) {
  s.aspect("door", {""});
  s.event({"hall"}, {});
  EXPECT_EQ(print(empty_report()), "");
}

TEST_F(Report, OnlyTheSectionsWithFindingsAppear) {
  s.event({"quay"}, {});
  StructuralReport report = empty_report();
  report.sometimes_endings = {0};
  EXPECT_EQ(print(report), "Sometimes Endings:\n- quay\n\n");
}

TEST_F(Report, AllEightSectionsInTheirFixedOrder) {
  s.aspect("door", {"shut", "open"});
  s.aspect("tide", {"low", "high"});
  for (const char* name : {"e0", "e1", "e2", "e3", "e4", "e5"}) s.event({name}, {});
  StructuralReport report = empty_report();
  // Inserted out of order: lines come in ascending aspect id, then value id.
  report.without_input.insert({1, 1});
  report.without_input.insert({0, 1});
  report.without_output.insert({1, 0});
  report.without_output.insert({0, 0});
  report.always_beginnings = {0};
  report.always_unreachables = {1};
  report.always_endings = {2};
  report.sometimes_beginnings = {3};
  report.sometimes_unreachables = {4};
  report.sometimes_endings = {5, 0};
  EXPECT_EQ(print(report),
            "Conditions without input:\n- door: open\n- tide: high\n\n"
            "Conditions without output:\n- door: shut\n- tide: low\n\n"
            "Always Beginnings:\n- e0\n\n"
            "Always Unreachables:\n- e1\n\n"
            "Always Endings:\n- e2\n\n"
            "Sometimes Beginnings:\n- e3\n\n"
            "Sometimes Unreachables:\n- e4\n\n"
            "Sometimes Endings:\n- e5\n- e0\n\n");
}

// Names are printed exactly as they are, however little or much they hold.
TEST_F(Report, LineFormsOfUnusualNames) {
  struct Case {
    std::vector<std::string> segments;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"a", ""}, "- a \u25B6 \n"},
      {{"", "b"}, "-  \u25B6 b\n"},
      {{""}, "- \n"},
      {{"a \u25B6 b", "c"}, "- a \u25B6 b \u25B6 c\n"},
      {{"\u00DCber", "\u6E2F", "x  y"}, "- \u00DCber \u25B6 \u6E2F \u25B6 x  y\n"},
  };
  for (const Case& c : cases) s.event(c.segments, {});
  s.aspect("", {""});
  s.aspect("door", {"", "ajar"});
  StructuralReport report = empty_report();
  report.without_output.insert({0, 0});
  report.without_output.insert({1, 0});
  for (model::EventId id = 0; id < cases.size(); ++id) report.always_endings.push_back(id);

  std::string expected = "Conditions without output:\n- : \n- door: \n\nAlways Endings:\n";
  for (const Case& c : cases) expected += c.line;
  expected += "\n";
  EXPECT_EQ(print(report), expected);
}

// Events whose names share their outer segments (as the events of one file
// do) print each whole name, in whatever order the list names them: deeper,
// shallower, a sibling, the same event twice, another tree, and a shared
// segment with a control character, shown as U+FFFD in every line.
TEST_F(Report, NamesSharingSegmentsPrintWhole) {
  loader::NameTree& tree = s.draft.name_segments;
  const auto part = tree.add(loader::NameTree::kRoot, "part");
  const auto file = tree.add(part, "fi\tle");
  const auto outer = tree.add(file, "outer");
  const auto inner = tree.add(outer, "inner");
  const auto sibling = tree.add(file, "sibling");
  const auto other = tree.add(tree.add(loader::NameTree::kRoot, "other"), "x");
  for (const auto node : {outer, inner, sibling, file, other, part}) {
    const model::EventId id = s.draft.model.add_event().event();
    s.draft.event_names.insert(id, loader::EventName{node});
  }
  StructuralReport report = empty_report();
  report.always_endings = {1, 0, 2, 2, 3, 4, 1, 5};
  const std::string shown_file = "part \u25B6 fi\uFFFDle";
  EXPECT_EQ(print(report),
            "Always Endings:\n"
            "- " +
                shown_file +
                " \u25B6 outer \u25B6 inner\n"
                "- " +
                shown_file +
                " \u25B6 outer\n"
                "- " +
                shown_file +
                " \u25B6 sibling\n"
                "- " +
                shown_file +
                " \u25B6 sibling\n"
                "- " +
                shown_file +
                "\n"
                "- other \u25B6 x\n"
                "- " +
                shown_file +
                " \u25B6 outer \u25B6 inner\n"
                "- part\n"
                "\n");
}

// A report far larger than the output buffer arrives byte for byte.
TEST_F(Report, LargeReportSurvivesTheBufferEdges) {
  constexpr std::size_t kEvents = 50'000;
  std::string expected = "Always Unreachables:\n";
  for (std::size_t id = 0; id < kEvents; ++id) {
    const std::string segment = "event " + std::to_string(id * 7919 % 100'003);
    s.event({"chapter", segment}, {});
    expected += "- chapter \u25B6 " + segment + "\n";
  }
  expected += "\n";
  StructuralReport report = empty_report();
  for (std::size_t id = 0; id < kEvents; ++id) report.always_unreachables.push_back(id);
  EXPECT_EQ(print(report), expected);
}

TEST_F(Report, ConditionSectionPrintsNothingForAnEmptySet) {
  s.aspect("door", {""});
  StructuralReport report = empty_report();
  MemoryStream stream;
  support::OutputBuffer out(stream.file());
  print_condition_section("Conditions without input", report.without_input, story_, out);
  print_event_section("Always Endings", {}, story_, out);
  ASSERT_TRUE(out.finish().has_value());
  EXPECT_EQ(stream.text(), "");
}

TEST_F(Report, EventIdOutsideTheNameTableStops) {
  s.event({"hall"}, {});
  MemoryStream stream;
  support::OutputBuffer out(stream.file());
  const std::vector<model::EventId> events = {0, 1};
  EXPECT_DEATH(print_event_section("Always Endings", events, s.finish(), out),
               "internal error: event 1 is not in the event-name table of 1 events");
}

}  // namespace
}  // namespace plotweave::check
