// The story model's storage: alternatives kept flat, the compatibility rule of
// an event's alternatives, and the relations between aspects and events.
//
// Why the relations are sorted lists built on first use, and `affected` is derived
// --------------------------------------------------------------------------------
// Alternatives are only ever added to the newest event: add_event hands out
// the one handle through which they arrive, and a handle whose event is no
// longer the newest stops the program. Two things follow.
//
// 1. Event ids reach the relations of every aspect in ascending order, so
//    `mentioned_by` and `changed_by` are sorted lists without duplicates, and
//    the order in which events became members of `changed_by` is ascending
//    too. Both are built in one go over the alternatives in the order they
//    were stored, which gives the same lists as updating them inside
//    add_alternative would; loading itself spends nothing on them. They are
//    built when a reader first asks for either (behind std::call_once, so
//    that readers on many threads at once still see one build), since the
//    checker never reads them: it pays neither the time nor the memory.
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
//
// Ids are 64-bit in the interface, but the model stores aspect ids, value ids,
// event ids and the positions of alternatives and entries in 32 bits: an entry
// takes 12 bytes and a mention 4 (support/stored_id.h holds the limit).
//
// The compatibility rule is decided by comparing with each earlier
// alternative while the event has a few (a scratch slot per aspect holds the
// candidate's from and to values, stamped with the call's number so that it
// never has to be cleared), and from kIndexFrom earlier alternatives on
// against an index of the event's alternatives (compatibility_index.h), so
// that an event of thousands of long alternatives costs a few word
// operations per entry, in whatever order its lines come.
#include "model/story_model.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/fatal.h"
#include "support/stored_id.h"

namespace plotweave::model {

std::string_view to_string(ChangeError error) {
  switch (error) {
    case ChangeError::MultipleChangesForAspect:
      return "Only one change per aspect is allowed for each event";
    case ChangeError::ConflictingChanges:
      return "Conflicting changes might cause ambiguous behavior";
  }
  support::fatal("ChangeError out of range");
}

std::optional<Entry> Alternative::find(AspectId aspect) const {
  // Alternatives are short; a scan beats any index here.
  const auto found =
      std::find_if(entries_.begin(), entries_.end(),
                   [aspect](const StoredEntry& entry) { return entry.aspect == aspect; });
  if (found == entries_.end()) return std::nullopt;
  return widen_entry(*found);
}

std::vector<Alternative> Event::alternatives() const {
  const detail::AlternativeStore& store = model_->store_;
  std::vector<Alternative> result;
  const std::size_t end = store.end_alternative(id_);
  result.reserve(end - store.first_alternative(id_));
  for (std::size_t index = store.first_alternative(id_); index < end; ++index) {
    result.emplace_back(store.entries_of(index));
  }
  return result;
}

std::vector<EventId> Event::affected() const {
  const detail::AlternativeStore& store = model_->store_;
  const StoryModel::Relations& relations = model_->relations();
  // The distinct aspects this event mentions, over all its alternatives.
  std::vector<AspectId> aspects;
  const std::size_t end = store.end_alternative(id_);
  for (std::size_t index = store.first_alternative(id_); index < end; ++index) {
    for (const StoredEntry& entry : store.entries_of(index)) {
      aspects.push_back(entry.aspect);
    }
  }
  std::sort(aspects.begin(), aspects.end());
  aspects.erase(std::unique(aspects.begin(), aspects.end()), aspects.end());

  std::vector<EventId> result;
  for (const AspectId aspect : aspects) {
    const std::span<const std::uint32_t> mentioned = relations.mentioned_by.of(aspect);
    const std::span<const std::uint32_t> changed = relations.changed_by.of(aspect);
    const bool changes = std::binary_search(changed.begin(), changed.end(), id_);
    const auto last =
        changes ? mentioned.end() : std::upper_bound(mentioned.begin(), mentioned.end(), id_);
    const auto middle = static_cast<std::ptrdiff_t>(result.size());
    result.insert(result.end(), mentioned.begin(), last);
    std::inplace_merge(result.begin(), result.begin() + middle, result.end());
  }
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return result;
}

bool Event::affects(EventId other) const {
  const detail::AlternativeStore& store = model_->store_;
  const StoryModel::Relations& relations = model_->relations();
  const std::size_t end = store.end_alternative(id_);
  for (std::size_t index = store.first_alternative(id_); index < end; ++index) {
    for (const StoredEntry& entry : store.entries_of(index)) {
      const std::span<const std::uint32_t> changed = relations.changed_by.of(entry.aspect);
      if (other > id_ && !std::binary_search(changed.begin(), changed.end(), id_)) {
        continue;
      }
      const std::span<const std::uint32_t> mentioned = relations.mentioned_by.of(entry.aspect);
      if (std::binary_search(mentioned.begin(), mentioned.end(), other)) {
        return true;
      }
    }
  }
  return false;
}

EventIdList Aspect::changed_by() const {
  return EventIdList(model_->relations().changed_by.of(id_));
}

EventIdList Aspect::mentioned_by() const {
  return EventIdList(model_->relations().mentioned_by.of(id_));
}

StoryModel::StoryModel() : relations_(std::make_unique<LazyRelations>()) {}

StoryModel::StoryModel(const StoryModel& other)
    : aspect_count_(other.aspect_count_),
      store_(other.store_),
      relations_(std::make_unique<LazyRelations>()) {}

StoryModel& StoryModel::operator=(const StoryModel& other) {
  if (this != &other) *this = StoryModel(other);
  return *this;
}

StoryModel::StoryModel(StoryModel&& other) noexcept = default;
StoryModel& StoryModel::operator=(StoryModel&& other) noexcept = default;
StoryModel::~StoryModel() = default;

const StoryModel::Relations& StoryModel::relations() const {
  if (relations_ == nullptr) support::fatal("a moved-from model was read");
  std::call_once(relations_->built, [this] { relations_->relations = build_relations(); });
  return relations_->relations;
}

Aspect StoryModel::aspect(AspectId id) const {
  if (id >= aspect_count()) {
    support::fatal("aspect id that the model never handed out");
  }
  return Aspect(*this, id);
}

tl::expected<void, ChangeError> EventHandle::add_alternative(std::span<const Entry> entries) {
  return builder_->add_alternative(event_, entries);
}

AspectId StoryBuilder::add_aspect() {
  (void)support::to_stored(named_.size(), "aspects");
  named_.push_back(Named{});
  return named_.size() - 1;
}

EventHandle StoryBuilder::add_event() {
  (void)support::to_stored(store_.event_count(), "events");
  store_.event_starts.push_back(support::to_stored(store_.alternative_count(), "alternatives"));
  compatibility_.clear();
  return EventHandle(*this, store_.event_count() - 1);
}

bool StoryBuilder::compatible_with_each(std::size_t first, std::size_t end) const {
  for (std::size_t index = first; index < end; ++index) {
    bool from_differs = false;
    bool to_differs = false;
    for (const StoredEntry& earlier : store_.entries_of(index)) {
      const Named& named = named_[earlier.aspect];
      const bool shared = named.call == call_;
      from_differs |= shared & (named.from != earlier.from);
      to_differs |= shared & (named.to != earlier.to);
      if (from_differs & to_differs) {
        break;
      }
    }
    if (!from_differs || !to_differs) {
      return false;
    }
  }
  return true;
}

tl::expected<void, ChangeError> StoryBuilder::add_alternative(EventId event,
                                                              std::span<const Entry> entries) {
  if (event + 1 != store_.event_count()) {
    support::fatal("alternatives can only be added to the newest event");
  }

  // Read the list once: a repeated aspect is refused here, before any
  // comparison, whatever the values of its two entries.
  if (++call_ == 0) {
    // After 2^32 - 1 calls the numbers start again, from a clean slate.
    std::fill(named_.data(), named_.data() + named_.size(), Named{});
    call_ = 1;
  }
  candidate_.clear();
  for (const Entry& entry : entries) {
    if (entry.aspect >= named_.size()) {
      support::fatal("aspect id that the model never handed out");
    }
    Named& named = named_[entry.aspect];
    if (named.call == call_) {
      return tl::unexpected(ChangeError::MultipleChangesForAspect);
    }
    named = Named{.call = call_,
                  .from = support::to_stored(entry.from, "values of one aspect"),
                  .to = support::to_stored(entry.to, "values of one aspect")};
    candidate_.push_back(StoredEntry{.aspect = static_cast<std::uint32_t>(entry.aspect),
                                     .from = named.from,
                                     .to = named.to});
  }

  // Compatible with an earlier alternative means: some shared aspect differs
  // in its from values and some shared aspect differs in its to values. So no
  // state satisfies the from values of both, and none the to values of both.
  // A few earlier alternatives are compared one by one; many, through the
  // index, which takes them in once there are kIndexFrom.
  const std::size_t first = store_.first_alternative(event);
  const std::size_t end = store_.alternative_count();
  const std::size_t first_entry = first == 0 ? 0 : store_.alternative_ends[first - 1];
  const auto event_entries = [&](std::size_t entries_end) {
    return std::span<const StoredEntry>(store_.entries.data() + first_entry,
                                        entries_end - first_entry);
  };
  const bool indexed = end - first >= kIndexFrom;
  if (indexed) {
    for (std::size_t index = first + compatibility_.alternative_count(); index < end; ++index) {
      compatibility_.add(event_entries(store_.alternative_ends[index]));
    }
    if (!compatibility_.compatible(candidate_.span(), event_entries(store_.entries.size()))) {
      return tl::unexpected(ChangeError::ConflictingChanges);
    }
  } else if (!compatible_with_each(first, end)) {
    return tl::unexpected(ChangeError::ConflictingChanges);
  }

  // Accepted: only now does anything visible change.
  (void)support::to_stored(store_.alternative_count(), "alternatives");
  const std::uint32_t entries_end =
      support::to_stored(std::uint64_t{store_.entries.size()} + candidate_.size(), "entries");
  store_.entries.append(candidate_.data(), candidate_.size());
  store_.alternative_ends.push_back(entries_end);
  if (indexed) compatibility_.add(event_entries(store_.entries.size()));
  return {};
}

StoryModel StoryBuilder::finish() && {
  StoryModel model;
  model.aspect_count_ = named_.size();
  model.store_ = std::move(store_);
  store_ = {};
  named_ = {};
  call_ = 0;
  candidate_ = {};
  compatibility_ = {};
  return model;
}

StoryModel::Relations StoryModel::build_relations() const {
  Relations relations;
  // Both relations in two passes over the alternatives in stored order: one
  // counts every aspect's members, one writes them. An event is a member at
  // most once, and it is the newest member while its alternatives are read,
  // so a stamp of the last member per aspect finds the repeats. The counts
  // are kept in the lists' starts, which then serve as write positions.
  const std::size_t aspects = aspect_count_;
  const detail::AlternativeStore& store = store_;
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
  support::PodVector<std::uint32_t>& mention_starts = relations.mentioned_by.starts;
  support::PodVector<std::uint32_t>& change_starts = relations.changed_by.starts;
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
  relations.mentioned_by.ids.resize(mention_starts[aspects]);
  relations.changed_by.ids.resize(change_starts[aspects]);
  // Writing moves starts[a] to the end of the list of a, which is where the
  // list of a + 1 begins; shifting by one puts every start back.
  std::fill(last_mention.begin(), last_mention.end(), 0);
  std::fill(last_change.begin(), last_change.end(), 0);
  visit(
      [&](std::uint32_t aspect, std::uint32_t event) {
        relations.mentioned_by.ids[mention_starts[aspect]++] = event;
      },
      [&](std::uint32_t aspect, std::uint32_t event) {
        relations.changed_by.ids[change_starts[aspect]++] = event;
      });
  for (support::PodVector<std::uint32_t>* starts : {&mention_starts, &change_starts}) {
    for (std::size_t aspect = aspects; aspect > 0; --aspect) {
      (*starts)[aspect] = (*starts)[aspect - 1];
    }
    (*starts)[0] = 0;
  }
  return relations;
}

}  // namespace plotweave::model
