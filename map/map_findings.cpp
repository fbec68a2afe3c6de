// The colours of the events, read off the findings about them.
#include "map/map_findings.h"

#include <algorithm>
#include <utility>

#include "findings/build.h"

namespace plotweave::map {
namespace {

// What one event's findings say: its verdict with the proof it rests on, and
// the marks of the steps into trouble.
struct Marks {
  Category verdict = Category::Unknown;
  bool no_return = false;
  bool soft_lock = false;
  bool stuck = false;

  [[nodiscard]] Category category() const {
    if (no_return) return Category::NoReturn;
    if (soft_lock) return Category::SoftLock;
    if (stuck) return Category::Stuck;
    return verdict;
  }
};

Category never_by(explore::Proof proof) {
  switch (proof) {
    case explore::Proof::Pairs:
      return Category::NeverByPairs;
    case explore::Proof::Search:
      return Category::NeverBySearch;
    case explore::Proof::Fixpoint:
    case explore::Proof::None:
      break;
  }
  return Category::NeverByFixpoint;
}

void take(Marks& marks, const findings::Finding& finding) {
  switch (finding.kind) {
    case findings::Kind::PointOfNoReturn:
      marks.no_return = true;
      return;
    case findings::Kind::SoftLock:
      marks.soft_lock = true;
      return;
    case findings::Kind::StuckState:
      marks.stuck = true;
      return;
    case findings::Kind::NeverPossible:
      marks.verdict = never_by(finding.proof);
      return;
    case findings::Kind::Path:
      marks.verdict = finding.path && !finding.path->shortest ? Category::ReachableByAPath
                                                              : Category::Reachable;
      return;
    default:
      return;  // unknown stays so; the lint's kinds are not about events
  }
}

// Where a finding goes among the map's: its event's, the conditions', the rest.
std::uint64_t rank(const findings::Finding& finding, std::uint64_t events) {
  if (finding.subject.event) return *finding.subject.event;
  return finding.kind == findings::Kind::NeverHolds ? events : events + 1;
}

}  // namespace

MapFindings::MapFindings(const MapStory& story, explore::Exploration exploration)
    : exploration_(std::move(exploration)),
      names_(story.story, findings::Segments::Isolated),
      categories_(story.event_count(), Category::Unknown) {
  const std::uint64_t events = story.event_count();
  findings_ =
      findings::exploration_findings({story.story, story.compact, exploration_},
                                     {.paths = true, .segments = findings::Segments::Isolated});
  std::stable_sort(findings_.begin(), findings_.end(),
                   [events](const findings::Finding& a, const findings::Finding& b) {
                     return rank(a, events) < rank(b, events);
                   });
  event_starts_.assign(events + 1, 0);
  std::vector<Marks> marks(events);
  std::uint64_t at = 0;
  for (std::uint64_t event = 0; event < events; ++event) {
    event_starts_[event] = at;
    for (; at < findings_.size() && rank(findings_[at], events) == event; ++at) {
      take(marks[event], findings_[at]);
    }
    categories_[event] = marks[event].category();
  }
  event_starts_[events] = at;
  while (at < findings_.size() && rank(findings_[at], events) == events) ++at;
  never_holding_end_ = at;
}

}  // namespace plotweave::map
