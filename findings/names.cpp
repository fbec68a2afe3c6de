// The printers of event names, conditions and steps.
#include "findings/names.h"

#include <fmt/format.h>

#include "support/display_text.h"

namespace plotweave::findings {

void Names::append_event(std::string& out, std::uint64_t event) const {
  bool first = true;
  for (const std::string_view segment : story_.event_name(event)) {
    if (!first) out += kSegmentSeparator;
    first = false;
    if (segments_ == Segments::Isolated) out += "\xE2\x81\xA8";  // U+2068
    support::append_display_text(segment, out);
    if (segments_ == Segments::Isolated) out += "\xE2\x81\xA9";  // U+2069
  }
}

std::string Names::event(std::uint64_t event) const {
  std::string out;
  append_event(out, event);
  return out;
}

void Names::append_condition(std::string& out, const explore::Condition& condition) const {
  support::append_display_text(story_.aspect_name(condition.aspect), out);
  out += ": ";
  support::append_display_text(story_.value_name(condition.aspect, condition.value), out);
}

std::string Names::condition(const explore::Condition& condition) const {
  std::string out;
  append_condition(out, condition);
  return out;
}

void Names::append_step(std::string& out, const explore::Step& step) const {
  append_event(out, step.event);
  if (story_.model().event(step.event).alternative_count() > 1) {
    out += fmt::format(" (alternative {})", step.alternative + 1);
  }
}

std::string Names::step(const explore::Step& step) const {
  std::string out;
  append_step(out, step);
  return out;
}

}  // namespace plotweave::findings
