// The relations between aspects and events, built from a finished model.
//
// Why the relations are sorted lists built after loading, and `affected` is derived
// ---------------------------------------------------------------------------------
// Alternatives are only ever added to the newest event: add_event hands out
// the one handle through which they arrive, and a handle whose event is no
// longer the newest stops the program. Two things follow.
//
// 1. Event ids reach the relations of every aspect in ascending order, so
//    `mentioned_by` and `changed_by` are sorted lists without duplicates, and
//    the order in which events became members of `changed_by` is ascending
//    too. Both are built in one go over the alternatives in the order they
//    were stored, which gives the same lists as updating them inside
//    add_alternative would; loading itself spends nothing on them, and a
//    reader that never asks (the checker) pays neither the time nor the
//    memory.
//
// 2. `affected` need not be stored. Storing an alternative N of event d runs
//    two passes over N's entries (aspect a, from f, to t):
//      first   insert d into mentioned_by(a); insert d into affected(e) for
//              every e in changed_by(a);
//      second  if f != t insert d into changed_by(a); affected(d) |= mentioned_by(a).
//    Take an event e and an aspect a that e mentions. Members reach
//    affected(e) on a's account in two ways:
//    - The second pass of any alternative of e adds mentioned_by(a) as it is
//      then. The first pass has already put e in it, and every earlier event
//      is complete, so that is exactly the members of the final
//      mentioned_by(a) that are <= e, whichever alternative of e it was.
//    - The first pass of a later alternative of an event d that mentions a
//      adds d when e is in changed_by(a) at that moment. For d > e, e is
//      complete, so that happens for every later d that mentions a exactly
//      when e changes a. For d == e it adds e itself, which the second pass
//      adds anyway. For d < e, e is in no changed_by yet.
//    Nothing reaches affected(e) on account of an aspect that e does not
//    mention: e is only in changed_by of aspects it mentions. So
//      affected(e) = union over the aspects a that e mentions of
//                    all of mentioned_by(a)             if e changes a,
//                    the members of mentioned_by(a) <= e otherwise.
//    Memory is one id per (aspect, event) mention instead of a bit set per
//    event spanning all events, which would be quadratic in the events.
#include "model/relations.h"

#include <algorithm>
#include <string>
#include <vector>

#include "support/fatal.h"

namespace plotweave::model {

Relations::Relations(const StoryModel& model) : model_(&model) {
  // Both relations in two passes over the alternatives in stored order: one
  // counts every aspect's members, one writes them. An event is a member at
  // most once, and it is the newest member while its alternatives are read,
  // so a stamp of the last member per aspect finds the repeats. The counts
  // are kept in the lists' starts, which then serve as write positions.
  const std::size_t aspects = model.aspect_count_;
  const detail::AlternativeStore& store = model.store_;
  std::vector<std::uint32_t> last_mention(aspects, 0);  // event id + 1; 0: none yet
  std::vector<std::uint32_t> last_change(aspects, 0);
  const auto visit = [&](auto&& mention, auto&& change) {
    for (std::size_t event = 0; event < store.event_count(); ++event) {
      const auto stamp = static_cast<std::uint32_t>(event + 1);
      const std::size_t end = store.end_alternative(event);
      for (std::size_t index = store.first_alternative(event); index < end; ++index) {
        for (const StoredEntry& entry : store.entries_of(index)) {
          if (last_mention[entry.aspect] != stamp) {
            last_mention[entry.aspect] = stamp;
            mention(entry.aspect, stamp - 1);
          }
          if (entry.from != entry.to && last_change[entry.aspect] != stamp) {
            last_change[entry.aspect] = stamp;
            change(entry.aspect, stamp - 1);
          }
        }
      }
    }
  };
  support::PodVector<std::uint32_t>& mention_starts = mentioned_by_.starts;
  support::PodVector<std::uint32_t>& change_starts = changed_by_.starts;
  mention_starts.resize(aspects + 1);
  change_starts.resize(aspects + 1);
  // The count of aspect a goes to starts[a + 1]; summed up, starts[a] is
  // where the list of a begins. The totals are at most the number of
  // entries, which fits in 32 bits.
  visit([&](std::uint32_t aspect, std::uint32_t) { ++mention_starts[aspect + 1]; },
        [&](std::uint32_t aspect, std::uint32_t) { ++change_starts[aspect + 1]; });
  for (std::size_t aspect = 0; aspect < aspects; ++aspect) {
    mention_starts[aspect + 1] += mention_starts[aspect];
    change_starts[aspect + 1] += change_starts[aspect];
  }
  mentioned_by_.ids.resize(mention_starts[aspects]);
  changed_by_.ids.resize(change_starts[aspects]);
  // Writing moves starts[a] to the end of the list of a, which is where the
  // list of a + 1 begins; shifting by one puts every start back.
  std::fill(last_mention.begin(), last_mention.end(), 0);
  std::fill(last_change.begin(), last_change.end(), 0);
  visit([&](std::uint32_t aspect,
            std::uint32_t event) { mentioned_by_.ids[mention_starts[aspect]++] = event; },
        [&](std::uint32_t aspect, std::uint32_t event) {
          changed_by_.ids[change_starts[aspect]++] = event;
        });
  for (support::PodVector<std::uint32_t>* starts : {&mention_starts, &change_starts}) {
    for (std::size_t aspect = aspects; aspect > 0; --aspect) {
      (*starts)[aspect] = (*starts)[aspect - 1];
    }
    (*starts)[0] = 0;
  }
}

void Relations::require_aspect(AspectId aspect) const {
  if (aspect >= model_->aspect_count()) {
    support::fatal("aspect id that the model never handed out");
  }
}

EventIdList Relations::mentioned_by(AspectId aspect) const {
  require_aspect(aspect);
  return EventIdList(mentioned_by_.of(aspect));
}

EventIdList Relations::changed_by(AspectId aspect) const {
  require_aspect(aspect);
  return EventIdList(changed_by_.of(aspect));
}

std::vector<EventId> Relations::affected(EventId event) const {
  static_cast<void>(model_->event(event));  // stops the program on an unknown id
  const detail::AlternativeStore& store = model_->store_;
  // The distinct aspects this event mentions, over all its alternatives.
  std::vector<AspectId> aspects;
  const std::size_t end = store.end_alternative(event);
  for (std::size_t index = store.first_alternative(event); index < end; ++index) {
    for (const StoredEntry& entry : store.entries_of(index)) {
      aspects.push_back(entry.aspect);
    }
  }
  std::sort(aspects.begin(), aspects.end());
  aspects.erase(std::unique(aspects.begin(), aspects.end()), aspects.end());

  std::vector<EventId> result;
  for (const AspectId aspect : aspects) {
    const std::span<const std::uint32_t> mentioned = mentioned_by_.of(aspect);
    const std::span<const std::uint32_t> changed = changed_by_.of(aspect);
    const bool changes = std::binary_search(changed.begin(), changed.end(), event);
    const auto last =
        changes ? mentioned.end() : std::upper_bound(mentioned.begin(), mentioned.end(), event);
    const auto middle = static_cast<std::ptrdiff_t>(result.size());
    result.insert(result.end(), mentioned.begin(), last);
    std::inplace_merge(result.begin(), result.begin() + middle, result.end());
  }
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return result;
}

bool Relations::affects(EventId event, EventId other) const {
  static_cast<void>(model_->event(event));
  const detail::AlternativeStore& store = model_->store_;
  const std::size_t end = store.end_alternative(event);
  for (std::size_t index = store.first_alternative(event); index < end; ++index) {
    for (const StoredEntry& entry : store.entries_of(index)) {
      const std::span<const std::uint32_t> changed = changed_by_.of(entry.aspect);
      if (other > event && !std::binary_search(changed.begin(), changed.end(), event)) {
        continue;
      }
      const std::span<const std::uint32_t> mentioned = mentioned_by_.of(entry.aspect);
      if (std::binary_search(mentioned.begin(), mentioned.end(), other)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace plotweave::model
