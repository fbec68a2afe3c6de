// The relaxed fixpoint. A few sweeps over the alternatives in story order
// settle it on most stories while reading the entries as they lie in memory;
// what they leave unsettled is finished by a work list, as planners compute
// relaxed reachability, so that the whole stays linear in the story's size.
#include "explore/fixpoint.h"

namespace plotweave::explore {
namespace {

// Sweeps before the work list takes over: each costs one pass over the
// entries, and a story whose alternatives mostly come after what they
// require settles in one or two.
constexpr int kSweeps = 3;

class Solver {
 public:
  Solver(const CompactStory& story, Fixpoint& result)
      : story_(story),
        starts_(result.condition_starts),
        possible_(starts_.back(), 0),
        alive_(story.alternative_count(), 0) {}

  // Marks the defaults, then sweeps until nothing changes or the sweeps are
  // spent; returns whether it settled.
  bool sweep() {
    for (std::size_t a = 0; a < story_.aspect_count(); ++a) {
      if (story_.value_counts[a] > 0) possible_[starts_[a]] = 1;
    }
    for (int round = 0; round < kSweeps; ++round) {
      bool changed = false;
      for (std::size_t alt = 0; alt < alive_.size(); ++alt) {
        if (alive_[alt] == 0 && all_possible(alt)) {
          wake(alt, nullptr);
          changed = true;
        }
      }
      if (!changed) return true;
    }
    return false;
  }

  // Finishes by a work list: each alternative not yet alive waits for its
  // required conditions not yet possible, and is woken once they all are.
  void finish_by_work_list() {
    const std::uint64_t conditions = possible_.size();
    const std::size_t alternatives = alive_.size();
    std::vector<std::uint32_t> missing(alternatives, 0);
    std::vector<std::uint32_t> requirer_starts(conditions + 1, 0);
    for (std::size_t alt = 0; alt < alternatives; ++alt) {
      if (alive_[alt] != 0) continue;
      for (const CompactEntry& entry : story_.entries_of(alt)) {
        const std::uint64_t c = starts_[entry.aspect] + entry.from;
        if (possible_[c] == 0) {
          ++missing[alt];
          ++requirer_starts[c + 1];
        }
      }
    }
    for (std::uint64_t c = 0; c < conditions; ++c) requirer_starts[c + 1] += requirer_starts[c];
    std::vector<std::uint32_t> requirers(requirer_starts.back());
    {
      std::vector<std::uint32_t> fill(requirer_starts.begin(), requirer_starts.end() - 1);
      for (std::size_t alt = 0; alt < alternatives; ++alt) {
        if (alive_[alt] != 0) continue;
        for (const CompactEntry& entry : story_.entries_of(alt)) {
          const std::uint64_t c = starts_[entry.aspect] + entry.from;
          if (possible_[c] == 0) requirers[fill[c]++] = static_cast<std::uint32_t>(alt);
        }
      }
    }
    std::vector<std::uint64_t> work;
    for (std::size_t alt = 0; alt < alternatives; ++alt) {
      if (alive_[alt] == 0 && missing[alt] == 0) wake(alt, &work);
    }
    while (!work.empty()) {
      const std::uint64_t condition = work.back();
      work.pop_back();
      for (std::uint32_t r = requirer_starts[condition]; r < requirer_starts[condition + 1]; ++r) {
        const std::uint32_t alt = requirers[r];
        if (--missing[alt] == 0) wake(alt, &work);
      }
    }
  }

  void store(Fixpoint& result) const {
    result.possible.assign(possible_.begin(), possible_.end());
    result.alive.assign(alive_.begin(), alive_.end());
  }

 private:
  [[nodiscard]] bool all_possible(std::size_t alt) const {
    for (const CompactEntry& entry : story_.entries_of(alt)) {
      if (possible_[starts_[entry.aspect] + entry.from] == 0) return false;
    }
    return true;
  }

  // The alternative applies: its to values become possible, and with a work
  // list, each newly possible one is queued.
  void wake(std::size_t alt, std::vector<std::uint64_t>* work) {
    alive_[alt] = 1;
    for (const CompactEntry& entry : story_.entries_of(alt)) {
      const std::uint64_t c = starts_[entry.aspect] + entry.to;
      if (possible_[c] == 0) {
        possible_[c] = 1;
        if (work != nullptr) work->push_back(c);
      }
    }
  }

  const CompactStory& story_;
  const std::vector<std::uint64_t>& starts_;
  std::vector<std::uint8_t> possible_;  // by condition
  std::vector<std::uint8_t> alive_;     // by alternative
};

}  // namespace

Fixpoint compute_fixpoint(const CompactStory& story) {
  Fixpoint result;
  result.condition_starts = story.condition_starts();
  Solver solver(story, result);
  if (!solver.sweep()) solver.finish_by_work_list();
  solver.store(result);
  return result;
}

bool goal_never_by_fixpoint(const CompactStory& story, const Fixpoint& fixpoint,
                            const GoalTarget& goal, std::vector<Condition>* blocked_by) {
  bool never = false;
  for (const GoalPart& part : goal.parts) {
    if (part.condition) {
      const Condition& c = *part.condition;
      if (!fixpoint.possible[fixpoint.condition_starts[c.aspect] + c.value]) {
        never = true;
        blocked_by->push_back(c);
      }
      continue;
    }
    bool alive = false;
    for (const std::uint64_t event : part.events) {
      for (std::uint32_t alt = story.event_starts[event];
           !alive && alt < story.event_starts[event + 1]; ++alt) {
        alive = fixpoint.alive[alt];
      }
    }
    never = never || !alive;
  }
  return never;
}

}  // namespace plotweave::explore
