// Findings without an exploration.
#include "map/findings.h"

namespace plotweave::map {

Findings unknown_findings(const StorySource& source) {
  Findings findings;
  // Ways without a finding of their own are unknown too.
  findings.events.resize(source.event_count());
  return findings;
}

}  // namespace plotweave::map
