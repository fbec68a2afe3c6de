// The story model's storage: alternatives kept flat, the compatibility rule of
// an event's alternatives, and the relations between aspects and events.
//
// Why the relations are sorted lists and `affected` is derived on read
// ----------------------------------------------------------------------
// Alternatives are only ever added to the newest event: add_event hands out
// the one handle through which they arrive, and a handle whose event is no
// longer the newest stops the program. Two things follow.
//
// 1. Event ids reach the relations of every aspect in ascending order, so
//    `mentioned_by` and `changed_by` are sorted vectors without duplicates:
//    the event being stored is the largest id anywhere, so it is a member
//    exactly when it is the last element. The order in which events became
//    members of `changed_by` is then also ascending.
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
//    While e is the newest event the two cases coincide, so this also holds
//    between its alternatives. Memory is one id per (aspect, event) mention
//    instead of a bit set per event spanning all events.
//
// 3. The lists themselves are built only when someone reads a relation, by
//    one pass over the alternatives stored since the previous read, in the
//    order they were stored. Appending the same members in the same order
//    gives the same lists as updating them inside add_alternative would, but
//    a load that nobody asks about its relations (the checker's) spends no
//    time and no memory on them, and the pass writes each aspect's list in
//    the order of the entries instead of scattering appends during parsing.
//
// Why 32 bits are enough
// ----------------------
// Ids are 64-bit in the interface, but the model stores aspect ids, value ids,
// event ids and the positions of alternatives and entries in 32 bits: an entry
// takes 12 bytes and a mention 4. A count beyond 4294967295 needs billions of
// events, aspects, alternatives, entries or values of one aspect, far more
// than any story that fits in memory. Reaching one is a resource limit like
// exhausted memory: the program stops with "story too large: more than
// 4294967295 ..." instead of storing a truncated id.
//
// The compatibility rule is decided with a per-aspect scratch slot holding the
// candidate's (from, to), stamped with the call's epoch so that it never has
// to be cleared: one pass over each earlier alternative's entries finds
// whether some shared aspect has different from values and some shared aspect
// has different to values. Since each alternative names an aspect at most
// once, that is the set comparison of the rule without building any set.
#include "model/story_model.h"

#include <algorithm>
#include <string>

#include "model/fatal.h"

namespace plotweave::model {

namespace {

constexpr std::uint64_t kMaxStored = 0xFFFFFFFFU;

// `value` in 32 bits; stops the program when it does not fit (see above).
std::uint32_t narrow(std::uint64_t value, const char* what) {
  if (value > kMaxStored) {
    fatal(std::string("story too large: more than 4294967295 ") + what);
  }
  return static_cast<std::uint32_t>(value);
}

// Appends `event` unless it is already the last member; see point 1 above.
void append_once(PodVector<std::uint32_t>& events, std::uint32_t event) {
  if (events.empty() || events.back() != event) {
    events.push_back(event);
  }
}

}  // namespace

std::string_view to_string(ChangeError error) {
  switch (error) {
    case ChangeError::MultipleChangesForAspect:
      return "Only one change per aspect is allowed for each event";
    case ChangeError::ConflictingChanges:
      return "Conflicting changes might cause ambiguous behavior";
  }
  fatal("ChangeError out of range");
}

const Entry* Alternative::find(AspectId aspect) const {
  // Alternatives are short; a scan beats any index here.
  const auto found =
      std::find_if(entries_.begin(), entries_.end(),
                   [aspect](const StoredEntry& entry) { return entry.aspect == aspect; });
  if (found == entries_.end()) return nullptr;
  found_ = Entry{found->aspect, found->from, found->to};
  return &found_;
}

std::size_t Event::alternative_count() const {
  return model_->end_alternative(id_) - model_->first_alternative(id_);
}

Alternative Event::alternative(std::size_t index) const {
  if (index >= alternative_count()) {
    fatal("alternative index out of range");
  }
  return Alternative(model_->entries_of(model_->first_alternative(id_) + index));
}

std::vector<Alternative> Event::alternatives() const {
  std::vector<Alternative> result;
  const std::size_t end = model_->end_alternative(id_);
  result.reserve(end - model_->first_alternative(id_));
  for (std::size_t index = model_->first_alternative(id_); index < end; ++index) {
    result.emplace_back(model_->entries_of(index));
  }
  return result;
}

std::vector<EventId> Event::affected() const {
  // The distinct aspects this event mentions, over all its alternatives.
  std::vector<AspectId> aspects;
  const std::size_t end = model_->end_alternative(id_);
  for (std::size_t index = model_->first_alternative(id_); index < end; ++index) {
    for (const StoredEntry& entry : model_->entries_of(index)) {
      aspects.push_back(entry.aspect);
    }
  }
  std::sort(aspects.begin(), aspects.end());
  aspects.erase(std::unique(aspects.begin(), aspects.end()), aspects.end());

  std::vector<EventId> result;
  for (const AspectId aspect : aspects) {
    const StoryModel::AspectRelations& relations = model_->relations(aspect);
    const PodVector<std::uint32_t>& mentioned = relations.mentioned_by;
    const bool changes =
        std::binary_search(relations.changed_by.begin(), relations.changed_by.end(), id_);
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
  const std::size_t end = model_->end_alternative(id_);
  for (std::size_t index = model_->first_alternative(id_); index < end; ++index) {
    for (const StoredEntry& entry : model_->entries_of(index)) {
      const StoryModel::AspectRelations& relations = model_->relations(entry.aspect);
      if (other > id_ &&
          !std::binary_search(relations.changed_by.begin(), relations.changed_by.end(), id_)) {
        continue;
      }
      if (std::binary_search(relations.mentioned_by.begin(), relations.mentioned_by.end(), other)) {
        return true;
      }
    }
  }
  return false;
}

EventIdList Aspect::changed_by() const {
  return EventIdList(model_->relations(id_).changed_by.span());
}

EventIdList Aspect::mentioned_by() const {
  return EventIdList(model_->relations(id_).mentioned_by.span());
}

tl::expected<void, ChangeError> EventHandle::add_alternative(std::span<const Change> changes) {
  return model_->add_alternative(event_, changes);
}

AspectId StoryModel::add_aspect() {
  narrow(scratch_.size(), "aspects");
  scratch_.push_back(ScratchSlot{});
  return scratch_.size() - 1;
}

EventHandle StoryModel::add_event() {
  narrow(event_starts_.size(), "events");
  event_starts_.push_back(narrow(alternative_count(), "alternatives"));
  return EventHandle(*this, event_starts_.size() - 1);
}

std::size_t StoryModel::aspect_count() const { return scratch_.size(); }

std::size_t StoryModel::event_count() const { return event_starts_.size(); }

Event StoryModel::event(EventId id) const {
  if (id >= event_count()) {
    fatal("event id that the model never handed out");
  }
  return Event(*this, id);
}

Aspect StoryModel::aspect(AspectId id) const {
  if (id >= aspect_count()) {
    fatal("aspect id that the model never handed out");
  }
  return Aspect(*this, id);
}

std::size_t StoryModel::end_alternative(EventId event) const {
  return event + 1 < event_starts_.size() ? event_starts_[event + 1] : alternative_count();
}

std::span<const StoredEntry> StoryModel::entries_of(std::size_t alternative) const {
  const std::size_t first = alternative == 0 ? 0 : alternative_ends_[alternative - 1];
  return {entries_.data() + first, alternative_ends_[alternative] - first};
}

const StoryModel::AspectRelations& StoryModel::relations(AspectId aspect) const {
  if (aspect >= aspect_count()) {
    fatal("aspect id that the model never handed out");
  }
  catch_up_relations();
  return relations_[aspect];
}

void StoryModel::catch_up_relations() const {
  if (relations_.size() < aspect_count()) {
    relations_.resize(aspect_count());
  }
  for (; related_alternatives_ < alternative_count(); ++related_alternatives_) {
    // Skip the events that end before this alternative (those without any).
    while (end_alternative(related_event_) <= related_alternatives_) {
      ++related_event_;
    }
    const auto event = static_cast<std::uint32_t>(related_event_);
    for (const StoredEntry& entry : entries_of(related_alternatives_)) {
      AspectRelations& relations = relations_[entry.aspect];
      append_once(relations.mentioned_by, event);
      if (entry.from != entry.to) {
        append_once(relations.changed_by, event);
      }
    }
  }
}

tl::expected<void, ChangeError> StoryModel::add_alternative(EventId event,
                                                            std::span<const Change> changes) {
  if (event + 1 != event_starts_.size()) {
    fatal("alternatives can only be added to the newest event");
  }

  // Read the list once: a repeated aspect is refused here, before any
  // comparison, whatever the values of its two changes.
  ++epoch_;
  for (const Change& change : changes) {
    if (change.aspect >= scratch_.size()) {
      fatal("aspect id that the model never handed out");
    }
    ScratchSlot& slot = scratch_[change.aspect];
    if (slot.stamp == epoch_) {
      return tl::unexpected(ChangeError::MultipleChangesForAspect);
    }
    slot = ScratchSlot{epoch_, narrow(change.from, "values of one aspect"),
                       narrow(change.to, "values of one aspect")};
  }

  // Compatible with an earlier alternative means: some shared aspect differs
  // in its from values and some shared aspect differs in its to values. So no
  // state satisfies the from values of both, and none the to values of both.
  const std::size_t end = alternative_count();
  for (std::size_t index = first_alternative(event); index < end; ++index) {
    bool from_differs = false;
    bool to_differs = false;
    for (const StoredEntry& entry : entries_of(index)) {
      const ScratchSlot& slot = scratch_[entry.aspect];
      const bool shared = slot.stamp == epoch_;
      from_differs |= shared & (slot.from != entry.from);
      to_differs |= shared & (slot.to != entry.to);
      if (from_differs & to_differs) {
        break;
      }
    }
    if (!from_differs || !to_differs) {
      return tl::unexpected(ChangeError::ConflictingChanges);
    }
  }

  // Accepted: only now does anything visible change.
  // The aspect fits (it is below the number of aspects) and the values were
  // narrowed above. The relations follow when they are read (point 3).
  narrow(alternative_count(), "alternatives");
  narrow(entries_.size() + changes.size(), "entries");
  for (const Change& change : changes) {
    entries_.push_back(StoredEntry{static_cast<std::uint32_t>(change.aspect),
                                   static_cast<std::uint32_t>(change.from),
                                   static_cast<std::uint32_t>(change.to)});
  }
  alternative_ends_.push_back(static_cast<std::uint32_t>(entries_.size()));
  return {};
}

}  // namespace plotweave::model
