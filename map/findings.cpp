// Findings without an exploration.
#include "map/findings.h"

namespace plotweave::map {

Findings unknown_findings(const StorySource& source) {
  Findings findings;
  findings.events.resize(source.event_count());
  for (EventId event = 0; event < source.event_count(); ++event) {
    findings.events[event].alternatives.resize(source.alternative_count(event));
  }
  return findings;
}

}  // namespace plotweave::map
