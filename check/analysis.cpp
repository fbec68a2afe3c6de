// The three steps of the structural analysis: seed the condition sets, take
// out what the events touch, then classify every event by its alternatives.
//
// Steps 2 and 3 visit every entry of every alternative, twice in all; on a
// large story they are most of the time after loading, so both run on
// several threads, over runs of neighbouring events, with the same result as
// on one:
// - step 2 only ever takes conditions out of the sets, so the order in which
//   entries are visited does not matter; each run marks the conditions its
//   entries bring about or require in two shared arrays of flags (a byte per
//   condition, written only when not yet set, so that a condition common to
//   many events is written once and read from every processor's cache);
// - step 3 reads the sets as step 2 left them and decides each event on its
//   own; each run fills lists of its own, which are then joined in the order
//   of the runs, so the lists stay in ascending event id.
// The threads are plain ones, started and joined here: the work is one fork
// and one join over runs of equal size, and ThreadSanitizer sees every
// edge of it, which it cannot inside a task library built without it.
#include "check/analysis.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "support/fatal.h"

namespace plotweave::check {
namespace {

// Events are handed to threads in runs of at least this many, a few runs per
// thread, so that a thread that finishes early finds more to do.
constexpr std::size_t kMinEventsPerRun = 1024;
constexpr std::size_t kRunsPerThread = 4;

// What step 2 found of each condition, by its number in the table.
struct Marks {
  explicit Marks(std::size_t conditions)
      : brought_about(std::make_unique<std::atomic<std::uint8_t>[]>(conditions)),
        required(std::make_unique<std::atomic<std::uint8_t>[]>(conditions)) {}

  static void mark(std::atomic<std::uint8_t>& flag) {
    if (flag.load(std::memory_order_relaxed) == 0) flag.store(1, std::memory_order_relaxed);
  }

  std::unique_ptr<std::atomic<std::uint8_t>[]> brought_about;
  std::unique_ptr<std::atomic<std::uint8_t>[]> required;
};

// What step 3 asks of a condition, one bit per set, by its number in the table.
enum : std::uint8_t {
  kDefaultWithoutInput = 1,
  kWithoutInput = 2,
  kWithoutOutput = 4,
};

// Runs `work(run, first, end)` over consecutive runs of the events, each
// event in exactly one run, on up to `jobs` threads: the caller's and threads
// started for the purpose, which take the runs in turn. On one thread, one
// run of all events. Returns the number of runs. A thread that cannot be
// started leaves its share to the others.
template <class Work>
std::size_t for_each_run(std::size_t events, std::size_t jobs, Work&& work) {
  const std::size_t wanted = std::max<std::size_t>(1, jobs * kRunsPerThread);
  const std::size_t runs = std::min(wanted, (events + kMinEventsPerRun - 1) / kMinEventsPerRun);
  if (jobs <= 1 || runs <= 1) {
    work(std::size_t{0}, std::size_t{0}, events);
    return 1;
  }
  const std::size_t per_run = (events + runs - 1) / runs;
  std::atomic<std::size_t> next{0};
  const auto take_runs = [&] {
    for (std::size_t run = next.fetch_add(1); run < runs; run = next.fetch_add(1)) {
      const std::size_t first = std::min(events, run * per_run);
      work(run, first, std::min(events, first + per_run));
    }
  };
  std::vector<std::jthread> threads;
  threads.reserve(std::min(jobs, runs) - 1);
  try {
    while (threads.size() + 1 < std::min(jobs, runs)) threads.emplace_back(take_runs);
  } catch (const std::system_error&) {
    // Fewer threads than asked for; the ones there are do all the runs.
  }
  take_runs();
  return runs;  // the threads are joined here
}

// The numbers of a ConditionTable as plain locals of the loops below, which
// the compiler need not load again after every write through a byte.
class Numbering {
 public:
  explicit Numbering(const ConditionTable& table)
      : table_(&table), offsets_(table.offsets().data()), aspects_(table.aspect_count()) {}
  // As ConditionTable::index, which stops the program for a condition outside the table.
  [[nodiscard]] std::size_t index(model::AspectId aspect, model::ValueId value) const {
    if (aspect >= aspects_ || value >= offsets_[aspect + 1] - offsets_[aspect]) [[unlikely]] {
      return table_->index({aspect, value});
    }
    return offsets_[aspect] + value;
  }

 private:
  const ConditionTable* table_;
  const std::size_t* offsets_;
  std::size_t aspects_;
};

// An entry brings about its `to` condition when it changes the value, and
// requires its `from` condition in every case.
void mark_touched(const model::StoryModel& model, const Numbering numbering, Marks& marks,
                  std::size_t first, std::size_t end) {
  std::atomic<std::uint8_t>* const required = marks.required.get();
  std::atomic<std::uint8_t>* const brought_about = marks.brought_about.get();
  for (model::EventId id = first; id < end; ++id) {
    const model::Event event = model.event(id);
    const std::size_t alternatives = event.alternative_count();
    for (std::size_t i = 0; i < alternatives; ++i) {
      for (const model::Entry& entry : event.alternative(i)) {
        Marks::mark(required[numbering.index(entry.aspect, entry.from)]);
        if (entry.from != entry.to) {
          Marks::mark(brought_about[numbering.index(entry.aspect, entry.to)]);
        }
      }
    }
  }
}

// The six event lists of one run of events, in the report's field order.
enum ListIndex : std::size_t {
  kAlwaysBeginnings,
  kAlwaysUnreachables,
  kAlwaysEndings,
  kSometimesBeginnings,
  kSometimesUnreachables,
  kSometimesEndings,
  kListCount,
};
using Lists = std::array<std::vector<model::EventId>, kListCount>;

// Appends `id` to the always-list when every one of `total` alternatives has
// the property, to the sometimes-list when only some have it.
void classify(std::size_t having, std::size_t total, model::EventId id,
              std::vector<model::EventId>& always, std::vector<model::EventId>& sometimes) {
  if (having == total) {
    always.push_back(id);
  } else if (having != 0) {
    sometimes.push_back(id);
  }
}

// Fills `lists` with the events from `first` to `end`, from the sets as step
// two left them (`sets`: a byte of set bits per condition).
void classify_events(const model::StoryModel& model, const Numbering numbering,
                     const std::uint8_t* sets, std::size_t first, std::size_t end, Lists& lists) {
  // Room for every event of the run in every list: only the part filled is
  // ever touched, and no list is copied while it grows.
  for (std::vector<model::EventId>& list : lists) list.reserve(end - first);
  for (model::EventId id = first; id < end; ++id) {
    const model::Event event = model.event(id);
    const std::size_t total = event.alternative_count();
    // An event without alternatives lands in no list.
    if (total == 0) continue;
    std::size_t beginnings = 0;
    std::size_t unreachables = 0;
    std::size_t endings = 0;
    for (std::size_t i = 0; i < total; ++i) {
      // Each rule asks something of every entry, so an alternative without
      // entries has all three properties.
      bool beginning = true;
      bool unreachable = true;
      bool ending = true;
      for (const model::Entry& entry : event.alternative(i)) {
        // The defaults set holds value 0 only and the other set never does,
        // so a single membership test per set decides both value kinds.
        const std::uint8_t from = sets[numbering.index(entry.aspect, entry.from)];
        beginning = beginning && (from & kDefaultWithoutInput) != 0;
        unreachable = unreachable && (from & kWithoutInput) != 0;
        if (entry.from != entry.to) {
          ending = ending && (sets[numbering.index(entry.aspect, entry.to)] & kWithoutOutput) != 0;
        }
        if (!beginning && !unreachable && !ending) break;
      }
      beginnings += beginning ? 1 : 0;
      unreachables += unreachable ? 1 : 0;
      endings += ending ? 1 : 0;
    }
    classify(beginnings, total, id, lists[kAlwaysBeginnings], lists[kSometimesBeginnings]);
    classify(unreachables, total, id, lists[kAlwaysUnreachables], lists[kSometimesUnreachables]);
    classify(endings, total, id, lists[kAlwaysEndings], lists[kSometimesEndings]);
  }
}

}  // namespace

StructuralReport analyze_story(const loader::Story& story) { return analyze_story(story, 1); }

StructuralReport analyze_story(const loader::Story& story, std::size_t jobs) {
  const model::StoryModel& model = story.model();
  const auto table = std::make_shared<const ConditionTable>(story.names());
  const std::size_t conditions = table->size();
  const std::size_t events = model.event_count();

  // Step 2, as marks of what the entries touch.
  Marks marks(conditions);
  for_each_run(events, jobs, [&](std::size_t, std::size_t first, std::size_t end) {
    mark_touched(model, Numbering(*table), marks, first, end);
  });

  // Step 1 seeds the sets with every condition, and step 2 takes out what
  // was marked: without input, a condition that nothing brings about, split
  // by whether it is an aspect's default; without output, one that nothing
  // requires.
  StructuralReport report{ConditionSet(table), ConditionSet(table), {}, {}, {}, {}, {}, {}};
  std::vector<std::uint8_t> sets(conditions);
  const std::vector<std::size_t>& offsets = table->offsets();
  for (std::size_t aspect = 0; aspect + 1 < offsets.size(); ++aspect) {
    for (std::size_t index = offsets[aspect]; index < offsets[aspect + 1]; ++index) {
      std::uint8_t bits = 0;
      if (marks.brought_about[index].load(std::memory_order_relaxed) == 0) {
        bits |= index == offsets[aspect] ? kDefaultWithoutInput : kWithoutInput;
      }
      if (marks.required[index].load(std::memory_order_relaxed) == 0) bits |= kWithoutOutput;
      sets[index] = bits;
      if ((bits & kWithoutInput) != 0) report.without_input.insert_at(index);
      if ((bits & kWithoutOutput) != 0) report.without_output.insert_at(index);
    }
  }

  // Step 3, each run into lists of its own, joined in order.
  std::vector<Lists> runs(std::max<std::size_t>(1, jobs * kRunsPerThread));
  const std::size_t used =
      for_each_run(events, jobs, [&](std::size_t run, std::size_t first, std::size_t end) {
        classify_events(model, Numbering(*table), sets.data(), first, end, runs[run]);
      });
  std::vector<model::EventId>* const fields[kListCount] = {
      &report.always_beginnings,    &report.always_unreachables,    &report.always_endings,
      &report.sometimes_beginnings, &report.sometimes_unreachables, &report.sometimes_endings};
  for (std::size_t list = 0; list < kListCount; ++list) {
    std::vector<model::EventId>& into = *fields[list];
    if (used == 1) {
      into = std::move(runs[0][list]);
      continue;
    }
    std::size_t total = 0;
    for (std::size_t run = 0; run < used; ++run) total += runs[run][list].size();
    into.reserve(total);
    for (std::size_t run = 0; run < used; ++run) {
      into.insert(into.end(), runs[run][list].begin(), runs[run][list].end());
      runs[run][list] = {};
    }
  }
  return report;
}

}  // namespace plotweave::check
