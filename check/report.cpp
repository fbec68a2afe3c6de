// The report's sections and the exact form of their lines.
#include "check/report.h"

#include <string>
#include <utility>
#include <vector>

#include "support/display_text.h"
#include "support/fatal.h"

namespace plotweave::check {
namespace {

constexpr std::string_view kJoiner = " \u25B6 ";

void print_title(std::string_view title, support::OutputBuffer& out) {
  out.append(title);
  out.append(":\n");
}

// A segment from a file or folder name may hold control characters; shown
// as U+FFFD, so that a line of the report is always one finding.
void print_segment(std::string_view segment, support::OutputBuffer& out) {
  if (!support::needs_replacement(segment)) {
    out.append(segment);
    return;
  }
  std::size_t pos = 0;
  while (pos < segment.size()) out.append(support::next_display_piece(segment, pos));
}

}  // namespace

void print_condition_section(std::string_view title, const ConditionSet& set,
                             const loader::Story& story, support::OutputBuffer& out) {
  if (set.empty()) return;
  print_title(title, out);
  set.for_each([&](Condition condition) {
    const loader::AspectEntry& aspect = story.aspects[condition.aspect];
    out.append("- ");
    out.append(aspect.name);
    out.append(": ");
    out.append(aspect.values[condition.value]);
    out.append("\n");
  });
  out.append("\n");
}

void print_event_section(std::string_view title, std::span<const model::EventId> events,
                         const loader::Story& story, support::OutputBuffer& out) {
  if (events.empty()) return;
  print_title(title, out);
  // One list of segments for the whole section, refilled for every event.
  std::vector<std::string_view> segments;
  for (const model::EventId id : events) {
    if (id >= story.event_names.size()) {
      support::fatal("event " + std::to_string(id) + " is not in the event-name table of " +
            std::to_string(story.event_names.size()) + " events");
    }
    segments.clear();
    story.name_segments.segments(story.event_names[id].node, segments);
    out.append("- ");
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (i != 0) out.append(kJoiner);
      print_segment(segments[i], out);
    }
    out.append("\n");
  }
  out.append("\n");
}

void print_report(const StructuralReport& report, const loader::Story& story,
                  support::OutputBuffer& out) {
  print_condition_section("Conditions without input", report.without_input, story, out);
  print_condition_section("Conditions without output", report.without_output, story, out);
  print_event_section("Always Beginnings", report.always_beginnings, story, out);
  print_event_section("Always Unreachables", report.always_unreachables, story, out);
  print_event_section("Always Endings", report.always_endings, story, out);
  print_event_section("Sometimes Beginnings", report.sometimes_beginnings, story, out);
  print_event_section("Sometimes Unreachables", report.sometimes_unreachables, story, out);
  print_event_section("Sometimes Endings", report.sometimes_endings, story, out);
}

}  // namespace plotweave::check
