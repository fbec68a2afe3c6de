// The story model's storage: alternatives kept flat, and the compatibility
// rule of an event's alternatives.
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
    candidate_.push_back(StoredEntry{
        .aspect = static_cast<std::uint32_t>(entry.aspect), .from = named.from, .to = named.to});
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

}  // namespace plotweave::model
