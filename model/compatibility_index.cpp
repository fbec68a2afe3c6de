// The per-aspect grouping of an event's alternatives and the check of a
// candidate against it; see compatibility_index.h.
#include "model/compatibility_index.h"

#include <algorithm>

#include "support/stored_id.h"

namespace plotweave::model::detail {

namespace {

// The local aspect number takes the high half and the value the low half, so no two pairs share a
// key: local 2 with value 5 gives 0x0000000200000005.
std::uint64_t group_key(std::uint32_t local, std::uint32_t value) {
  return (std::uint64_t{local} << 32U) | value;
}

}  // namespace

// local_of_ is left as it is: its stale numbers do no harm because local() believes one only if
// aspects_ points back to the same aspect.
void CompatibilityIndex::clear() {
  alternatives_ = 0;
  aspects_.clear();
  alt_of_.clear();
  next_mention_.clear();
  next_from_.clear();
  next_to_.clear();
  if (!from_groups_.empty()) from_groups_.clear();
  if (!to_groups_.empty()) to_groups_.clear();
  groups_.clear();
  bits_.clear();
  words_ = 1;
  bit_sets_ = 0;
}

std::uint32_t CompatibilityIndex::local(std::uint32_t aspect) const {
  if (aspect >= local_of_.size()) return kNone;
  const std::uint32_t at = local_of_[aspect];
  // A number left from an earlier event either lies past the end of aspects_ or leads to a record
  // of another aspect; both count as not found.
  return at < aspects_.size() && aspects_[at].aspect == aspect ? at : kNone;
}

std::uint32_t CompatibilityIndex::local_or_new(std::uint32_t aspect) {
  const std::uint32_t found = local(aspect);
  if (found != kNone) return found;
  if (aspect >= local_of_.size()) local_of_.resize(std::size_t{aspect} + 1);
  const auto at = static_cast<std::uint32_t>(aspects_.size());
  local_of_[aspect] = at;
  aspects_.push_back(AspectMembers{.aspect = aspect, .mentions = {}, .from = {}, .to = {}});
  return at;
}

// Sets are handed out by number because growing bits_ can move them all. Callers only set bits
// afterwards, so the new words must start at zero, and a pointer from bits() must be taken after
// this call, not before.
std::uint32_t CompatibilityIndex::new_bits() {
  bits_.resize(bits_.size() + words_);
  return bit_sets_++;
}

// Runs before the new alternative sets its bit. Widths double, so the 65th alternative takes every
// set from one word to two and the 129th to four.
void CompatibilityIndex::make_room_for(std::size_t alternatives) {
  if (alternatives <= words_ * 64) return;
  std::size_t words = words_;
  while (alternatives > words * 64) words *= 2;
  // Every set moves to its place in the wider layout, the last first, so
  // that none is overwritten before it has moved; the new words are clear.
  bits_.resize(std::size_t{bit_sets_} * words);
  for (std::uint32_t set = bit_sets_; set-- > 0;) {
    std::uint64_t* const to = bits_.data() + set * words;
    const std::uint64_t* const from = bits_.data() + set * words_;
    std::copy_backward(from, from + words_, to + words_);
    // These words may still hold old contents: going from one word to two, set 0 clears the place
    // where set 1 stood before it moved.
    std::fill(to + words_, to + words, 0);
  }
  words_ = words;
}

// Relies on next[position] already being kNone, which add() sees to when it pushes the entry's
// links; that ends the list.
void CompatibilityIndex::append(Members& members, std::uint32_t position,
                                support::PodVector<std::uint32_t>& next) {
  if (members.tail == kNone) {
    members.head = position;
  } else {
    next[members.tail] = position;
  }
  members.tail = position;
}

std::uint32_t CompatibilityIndex::group_of(Groups& groups, LastGroup& last, std::uint32_t local,
                                           std::uint32_t value, bool make) {
  // The second test keeps a fresh cache, whose value is also kNone, from matching a real value
  // with the same bits.
  if (last.value == value && last.group != kNone) return last.group;
  std::uint32_t group = kNone;
  if (make) {
    // The 0 only holds the place until the new group's number is known, so that one lookup serves
    // both cases.
    const auto [at, added] = groups.try_emplace(group_key(local, value), 0);
    if (added) {
      at->second = static_cast<std::uint32_t>(groups_.size());
      groups_.push_back(Members{});
    }
    group = at->second;
  } else {
    const auto at = groups.find(group_key(local, value));
    if (at == groups.end()) return kNone;
    group = at->second;
  }
  last = LastGroup{.value = value, .group = group};
  return group;
}

void CompatibilityIndex::add_to_group(Kind& kind, const Members& mentions, std::uint32_t number,
                                      std::uint32_t position,
                                      support::PodVector<std::uint32_t>& next) {
  Members& group = groups_[number];
  // The first group made starts out as the full one. While it stays so it has neither list nor bit
  // set, since the mentions already say who is in it.
  if (kind.full == kNoGroupYet) kind.full = number;
  if (kind.full == number) {
    ++group.count;
    return;
  }
  if (kind.full != kNone) {
    // The group that held every mention does not hold this one: its members
    // are the mentions before it.
    const std::uint32_t set = new_bits();
    // The mentions already include the alternative now being added, so its bit is taken out of the
    // copy. If alternatives 0 to 69 have value 0 and 70 brings value 1, the group of value 0
    // receives bits 0 to 69.
    const std::uint64_t* const all = bits(mentions.bits);
    std::uint64_t* const members = bits(set);
    std::copy(all, all + words_, members);
    const std::uint32_t alternative = alt_of_[position];
    members[alternative / 64] &= ~(std::uint64_t{1} << (alternative % 64));
    groups_[kind.full].bits = set;
    kind.full = kNone;
  }
  ++group.count;
  // A group that was once full has a bit set whatever its count, so this is tested before the
  // count is compared with kDense.
  if (group.bits != kNone) {
    set_bit(group.bits, alt_of_[position]);
    return;
  }
  append(group, position, next);
  if (group.count > kDense) {
    // new_bits() may move the sets, not the groups.
    const std::uint32_t set = new_bits();
    for (std::uint32_t at = group.head; at != kNone; at = next[at]) set_bit(set, alt_of_[at]);
    group.bits = set;
  }
}

// Replays the list in entry order, setting each mention's bit just before grouping that entry.
// Setting all bits first would break add_to_group(), which takes the mentions so far, less the
// current one, as the members of the full group.
void CompatibilityIndex::densify(std::uint32_t local, std::span<const StoredEntry> event_entries) {
  const std::uint32_t set = new_bits();
  AspectMembers& members = aspects_[local];
  members.mentions.bits = set;
  for (std::uint32_t at = members.mentions.head; at != kNone; at = next_mention_[at]) {
    set_bit(set, alt_of_[at]);
    add_entry_to_groups(members, local, event_entries[at], at);
  }
}

void CompatibilityIndex::add_entry_to_groups(AspectMembers& members, std::uint32_t local,
                                             const StoredEntry& entry, std::uint32_t position) {
  add_to_group(members.from, members.mentions,
               group_of(from_groups_, members.from.last, local, entry.from, true), position,
               next_from_);
  add_to_group(members.to, members.mentions,
               group_of(to_groups_, members.to.last, local, entry.to, true), position, next_to_);
}

void CompatibilityIndex::add(std::span<const StoredEntry> event_entries) {
  const std::uint32_t alternative = support::to_stored(alternatives_, "alternatives");
  // Widening comes first, so that the set_bit() calls below find a word for the new number.
  make_room_for(alternatives_ + 1);
  ++alternatives_;
  // Starts at the first entry not yet indexed: with 10 indexed and 13 given, positions 10 to 12
  // form the new alternative. With no new entries the alternative still counts, and no later
  // candidate can then be compatible.
  for (std::size_t index = alt_of_.size(); index < event_entries.size(); ++index) {
    const StoredEntry& entry = event_entries[index];
    const std::uint32_t position = support::to_stored(index, "entries");
    alt_of_.push_back(alternative);
    next_mention_.push_back(kNone);
    next_from_.push_back(kNone);
    next_to_.push_back(kNone);
    const std::uint32_t at = local_or_new(entry.aspect);
    Members& mentions = aspects_[at].mentions;
    ++mentions.count;
    if (mentions.bits == kNone) {
      append(mentions, position, next_mention_);
      // The 65th mention triggers this. It is already in the list, so densify() groups it along
      // with the others.
      if (mentions.count > kDense) densify(at, event_entries);
    } else {
      set_bit(mentions.bits, alternative);
      add_entry_to_groups(aspects_[at], at, entry, position);
    }
  }
}

void CompatibilityIndex::add_others(std::uint64_t* target, std::size_t words,
                                    std::uint32_t local, std::uint32_t group,
                                    const support::PodVector<std::uint32_t>& next) {
  const Members& mentions = aspects_[local].mentions;
  const std::uint64_t* const all = bits(mentions.bits);
  // No earlier alternative has this value, so all that mention the aspect differ.
  if (group == kNone) {
    for (std::size_t w = 0; w < words; ++w) target[w] |= all[w];
    return;
  }
  const Members& same = groups_[group];
  // This also catches the full group, which has no members recorded; going on would take its empty
  // list to mean that every mention differs. Equal counts suffice because an alternative names an
  // aspect at most once.
  if (same.count == mentions.count) return;  // every one has this value
  if (same.bits != kNone) {
    const std::uint64_t* const alike = bits(same.bits);
    for (std::size_t w = 0; w < words; ++w) target[w] |= all[w] & ~alike[w];
    return;
  }
  // The members are removed from a copy, not from target, where their bits may have been set
  // through another aspect.
  std::uint64_t* const others = others_.data();
  std::copy(all, all + words, others);
  for (std::uint32_t at = same.head; at != kNone; at = next[at]) {
    const std::uint32_t alternative = alt_of_[at];
    others[alternative / 64] &= ~(std::uint64_t{1} << (alternative % 64));
  }
  for (std::size_t w = 0; w < words; ++w) target[w] |= others[w];
}

bool CompatibilityIndex::compatible(std::span<const StoredEntry> candidate,
                                    std::span<const StoredEntry> event_entries) {
  // Only the words in use, which can be fewer than words_: 130 alternatives need 3 while the sets
  // are 4 wide. With no alternatives it is 0 and the answer is true.
  const std::size_t words = (alternatives_ + 63) / 64;
  // Emptied before resizing so that no bit of the previous check survives; others_ needs no such
  // care, as it is overwritten before use.
  differ_from_.clear();
  differ_from_.resize(words);
  differ_to_.clear();
  differ_to_.resize(words);
  others_.resize(words);
  std::uint64_t* const from = differ_from_.data();
  std::uint64_t* const to = differ_to_.data();
  for (const StoredEntry& entry : candidate) {
    const std::uint32_t at = local(entry.aspect);
    if (at == kNone) continue;  // no earlier alternative mentions it
    const Members& mentions = aspects_[at].mentions;
    // A list has at most 64 mentions, so the values are compared directly, without groups.
    if (mentions.bits == kNone) {
      for (std::uint32_t p = mentions.head; p != kNone; p = next_mention_[p]) {
        const StoredEntry& earlier = event_entries[p];
        const std::uint32_t alternative = alt_of_[p];
        const std::uint64_t bit = std::uint64_t{1} << (alternative % 64);
        if (earlier.from != entry.from) from[alternative / 64] |= bit;
        if (earlier.to != entry.to) to[alternative / 64] |= bit;
      }
    } else {
      AspectMembers& members = aspects_[at];
      // Passing false creates no group for a candidate that may be refused, though a group that is
      // found is remembered in last for the next lookup.
      add_others(from, words, at, group_of(from_groups_, members.from.last, at, entry.from, false),
                 next_from_);
      add_others(to, words, at, group_of(to_groups_, members.to.last, at, entry.to, false),
                 next_to_);
    }
  }
  // Every earlier alternative must differ in both.
  for (std::size_t w = 0; w < words; ++w) {
    // The last word may be partly used: with 130 alternatives it covers 2, so full is 3. A whole
    // word is handled apart because shifting a 64-bit number by 64 is undefined.
    const std::size_t bits_in_word = std::min<std::size_t>(64, alternatives_ - w * 64);
    const std::uint64_t full =
        bits_in_word == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits_in_word) - 1;
    if ((from[w] & to[w]) != full) return false;
  }
  return true;
}

}  // namespace plotweave::model::detail
