// The report's sections and the exact form of their lines.
#include "check/report.h"

#include <algorithm>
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
void append_segment(std::string_view segment, std::string& out) {
  if (!support::needs_replacement(segment)) {
    out.append(segment);
    return;
  }
  support::append_display_text(segment, out);
}

// The names of events as the report shows them, segments joined by the
// joiner. Events of one list come in id order, so neighbours mostly share the
// path of their file and outer headers: the shown text of the last name is
// kept with the end of each of its segments, and only the segments below
// the part a new name shares with it are looked up and shown again.
class EventNames {
 public:
  explicit EventNames(const loader::NameTree& tree) : tree_(tree) {}

  // The shown name of the event whose last segment is `node`.
  std::string_view show(loader::NameTree::Node node) {
    // Up from the last segment until a node of the last name: a node stands
    // at one depth only, so the names agree on everything above it.
    nodes_.clear();
    std::size_t shared = 0;
    for (; node != loader::NameTree::kRoot; node = tree_.parent(node)) {
      const auto known = std::find(path_.begin(), path_.end(), node);
      if (known != path_.end()) {
        shared = static_cast<std::size_t>(known - path_.begin()) + 1;
        break;
      }
      nodes_.push_back(node);
    }
    // nodes_ holds the new name's other nodes, from the last segment up.
    const std::size_t depth_end = shared + nodes_.size();
    path_.resize(shared);
    ends_.resize(shared);
    shown_.resize(shared == 0 ? 0 : ends_.back());
    for (std::size_t depth = shared; depth < depth_end; ++depth) {
      const loader::NameTree::Node segment = nodes_[depth_end - 1 - depth];
      if (depth != 0) shown_.append(kJoiner);
      append_segment(tree_.segment(segment), shown_);
      path_.push_back(segment);
      ends_.push_back(shown_.size());
    }
    return shown_;
  }

 private:
  const loader::NameTree& tree_;
  std::vector<loader::NameTree::Node> nodes_;  // scratch
  std::vector<loader::NameTree::Node> path_;   // the last name's nodes, first segment first
  std::vector<std::size_t> ends_;              // where each of them ends in shown_
  std::string shown_;
};

}  // namespace

void print_condition_section(std::string_view title, const ConditionSet& set,
                             const loader::Story& story, support::OutputBuffer& out) {
  if (set.empty()) return;
  print_title(title, out);
  set.for_each([&](Condition condition) {
    out.append("- ");
    out.append(story.aspect_name(condition.aspect));
    out.append(": ");
    out.append(story.value_name(condition.aspect, condition.value));
    out.append("\n");
  });
  out.append("\n");
}

void print_event_section(std::string_view title, std::span<const model::EventId> events,
                         const loader::Story& story, support::OutputBuffer& out) {
  if (events.empty()) return;
  print_title(title, out);
  EventNames names(story.name_tree());
  // The names of listed events lie far apart in the tables, so the next
  // ones are fetched ahead: the table's entry first, then its tree node,
  // then the text of its last segment.
  constexpr std::size_t kAhead = 24;
  const auto known = [&](std::size_t at) {
    return at < events.size() && events[at] < story.event_count();
  };
  for (std::size_t at = 0; at < events.size(); ++at) {
    if (known(at + kAhead)) story.prefetch_event(events[at + kAhead]);
    if (known(at + 2 * kAhead / 3)) {
      story.name_tree().prefetch(story.event_node(events[at + 2 * kAhead / 3]));
    }
    if (known(at + kAhead / 3)) {
      story.name_tree().prefetch_text(story.event_node(events[at + kAhead / 3]));
    }
    // event_node stops the program for an event the story does not hold.
    out.append("- ");
    out.append(names.show(story.event_node(events[at])));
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
