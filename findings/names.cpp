// The printers of event names, conditions and steps.
#include "findings/names.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <vector>

#include "support/display_text.h"

namespace plotweave::findings {

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when one is added. The empty result below it is for values outside the enum.
std::string_view to_string(explore::Verdict verdict) {
  switch (verdict) {
    case explore::Verdict::Reachable:
      return "reachable";
    case explore::Verdict::Never:
      return "never";
    case explore::Verdict::Unknown:
      return "unknown";
  }
  return {};
}

std::string_view to_string(explore::Proof proof) {
  switch (proof) {
    case explore::Proof::None:
      // An absent proof prints as nothing, unlike an absent engine, which prints as "none".
      return "";
    case explore::Proof::Fixpoint:
      return "fixpoint";
    case explore::Proof::Pairs:
      return "pairs";
    case explore::Proof::Search:
      return "search";
  }
  return {};
}

std::string_view to_string(explore::Engine engine) {
  switch (engine) {
    case explore::Engine::None:
      return "none";
    case explore::Engine::Explicit:
      return "explicit";
    case explore::Engine::Symbolic:
      return "symbolic";
    case explore::Engine::Directed:
      return "directed";
  }
  return {};
}

void Names::append_event(std::string& out, std::uint64_t event) const {
  bool first = true;
  for (const std::string_view segment : story_.event_name(event)) {
    if (!first) out += kSegmentSeparator;
    first = false;
    // The isolate marks keep a right-to-left segment from reordering the separators and segments
    // around it; each one opened here must be closed after the segment.
    if (segments_ == Segments::Isolated) out += "\xE2\x81\xA8";  // U+2068
    support::append_display_text(segment, out);
    if (segments_ == Segments::Isolated) out += "\xE2\x81\xA9";  // U+2069
  }
}

std::string Names::event(std::uint64_t event) const {
  std::string out;
  append_event(out, event);
  return out;
}

// Adds to `out` without clearing it, so a caller that reuses a buffer clears it first.
void Names::append_condition(std::string& out, const explore::Condition& condition) const {
  support::append_display_text(story_.aspect_name(condition.aspect), out);
  out += ": ";
  support::append_display_text(story_.value_name(condition.aspect, condition.value), out);
}

std::string Names::condition(const explore::Condition& condition) const {
  std::string out;
  append_condition(out, condition);
  return out;
}

void Names::append_step(std::string& out, const explore::Step& step) const {
  append_decided_step(out, step);
}

std::string Names::step(const explore::Step& step) const {
  std::string out;
  append_step(out, step);
  return out;
}

namespace {

// At most this many conditions name a way; beyond, its number does.
constexpr int kMostDeciding = 3;

// The fewest entries (at most kMostDeciding, among the first 64) that hit
// every mask of `rules`, taken only from `allowed`, the first such set in
// the entries' order; none when there is none.
std::optional<std::uint64_t> fewest_hitting(const std::vector<std::uint64_t>& rules,
                                            std::uint64_t allowed) {
  // The entries that rule out every way not yet ruled out by `chosen`.
  const auto all_rest = [&](std::uint64_t chosen) {
    // Starts from `allowed` and keeps the entries found in every rule that `chosen` misses. Zero
    // means that no single further entry can finish the set.
    std::uint64_t common = allowed;
    for (const std::uint64_t rule : rules) {
      if ((rule & chosen) == 0) common &= rule;
    }
    return common;
  };
  // x & (0 - x) keeps the lowest set bit, 0b1100 giving 0b0100, so the earliest entry wins.
  if (const std::uint64_t single = all_rest(0); single != 0) return single & (0 - single);
  for (std::uint64_t first = allowed; first != 0; first &= first - 1) {
    const std::uint64_t a = first & (0 - first);
    // The mask drops `a` and everything before it, so no pair is tried twice. With rules 0b001 and
    // 0b110 no single entry will do; a = 0b001 leaves 0b110, and the result is 0b011.
    const std::uint64_t second = all_rest(a) & ~(a | (a - 1));
    if (second != 0) return a | (second & (0 - second));
  }
  // The searches for one, two and three entries are written out by hand, so raising the constant
  // alone would not widen them.
  static_assert(kMostDeciding == 3);
  for (std::uint64_t first = allowed; first != 0; first &= first - 1) {
    const std::uint64_t a = first & (0 - first);
    for (std::uint64_t second = allowed & ~(a | (a - 1)); second != 0; second &= second - 1) {
      const std::uint64_t b = second & (0 - second);
      const std::uint64_t third = all_rest(a | b) & ~(b | (b - 1));
      if (third != 0) return a | b | (third & (0 - third));
    }
  }
  return std::nullopt;
}

}  // namespace

// Labels a way by the fewest starting values that set it apart from the event's other ways. An
// event with a single way gets no label.
void Names::append_way(std::string& out, std::uint64_t event, std::uint32_t alternative) const {
  const model::Event ways = story_.model().event(event);
  if (ways.alternative_count() <= 1) return;
  const model::Alternative way = ways.alternative(alternative);
  // Entries are bits of a 64-bit mask, so those past the 64th take no part in the label.
  const std::size_t entries = std::min<std::size_t>(way.size(), 64);
  // By other way: the entries of this one that rule it out.
  std::vector<std::uint64_t> rules;
  rules.reserve(ways.alternative_count() - 1);
  for (std::size_t other = 0; other < ways.alternative_count(); ++other) {
    if (other == alternative) continue;
    const model::Alternative o = ways.alternative(other);
    std::uint64_t rule = 0;
    for (std::size_t i = 0; i < entries; ++i) {
      const model::Entry entry = way[i];
      const std::optional<model::Entry> theirs = o.find(entry.aspect);
      // An entry rules out another way only if that way needs a different value of the same
      // aspect. A way that doesn't mention the aspect could still apply, so it sets no bit.
      if (theirs && theirs->from != entry.from) rule |= std::uint64_t{1} << i;
    }
    rules.push_back(rule);
  }
  // Shifting a 64-bit value by 64 is undefined, hence the separate case; three entries give 0b111.
  const std::uint64_t all = entries == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << entries) - 1;
  std::uint64_t named = 0;
  for (std::size_t i = 0; i < entries; ++i) {
    if (!story_.value_name(way[i].aspect, way[i].from).empty()) named |= std::uint64_t{1} << i;
  }
  std::optional<std::uint64_t> chosen = fewest_hitting(rules, named);
  if (!chosen || (named != all && std::popcount(*chosen) > 1)) {
    // A default without a name only where it makes the label shorter.
    const std::optional<std::uint64_t> any = fewest_hitting(rules, all);
    // On a tie the named set stays; unnamed values win only with strictly fewer entries, or when
    // named ones alone cannot do it.
    if (any && (!chosen || std::popcount(*any) < std::popcount(*chosen))) chosen = any;
  }
  if (!chosen) {
    // Alternatives count from 0 in the code and from 1 in the label.
    out += fmt::format("alternative {}", alternative + 1);
    return;
  }
  bool first = true;
  // Bits are taken lowest first, so the conditions appear in the order of the way's entries.
  for (std::uint64_t bits = *chosen; bits != 0; bits &= bits - 1) {
    const model::Entry entry = way[static_cast<std::size_t>(std::countr_zero(bits))];
    if (!first) out += " & ";
    first = false;
    append_condition(out, {entry.aspect, entry.from});
  }
}

std::string Names::way(std::uint64_t event, std::uint32_t alternative) const {
  std::string out;
  append_way(out, event, alternative);
  return out;
}

void Names::append_decided_step(std::string& out, const explore::Step& step) const {
  append_event(out, step.event);
  // append_way adds nothing for a single way, so without this check such a step would end in empty
  // brackets.
  if (story_.model().event(step.event).alternative_count() > 1) {
    out += " (";
    append_way(out, step.event, step.alternative);
    out += ')';
  }
}

std::string Names::decided_step(const explore::Step& step) const {
  std::string out;
  append_decided_step(out, step);
  return out;
}

}  // namespace plotweave::findings
