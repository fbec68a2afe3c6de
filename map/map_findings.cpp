// The colours of the events, read off the findings about them.
#include "map/map_findings.h"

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
    case findings::Kind::DeadEnd:  // a stuck state outside the endings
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

}  // namespace

MapFindings::MapFindings(const MapStory& story, explore::Exploration exploration)
    : exploration_(std::move(exploration)),
      names_(story.story, findings::Segments::Isolated),
      worded_({story.story, story.compact, exploration_},
              {.paths = true, .segments = findings::Segments::Isolated}),
      categories_(story.event_count(), Category::Unknown) {
  // Unworded: what each event's findings are is all the colours need.
  const findings::ExplorationFindings bare({story.story, story.compact, exploration_},
                                           {.paths = true, .worded = false});
  for (std::uint64_t event = 0; event < categories_.size(); ++event) {
    Marks marks;
    for (const findings::Finding& finding : bare.about_event(event)) take(marks, finding);
    categories_[event] = marks.category();
  }
}

std::vector<findings::Finding> MapFindings::never_holding() const {
  std::vector<findings::Finding> found = worded_.about_conditions();
  std::erase_if(found,
                [](const findings::Finding& f) { return f.kind != findings::Kind::NeverHolds; });
  return found;
}

}  // namespace plotweave::map
