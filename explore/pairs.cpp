// The pair analysis: sweeps over the alternatives in story order until
// nothing changes, each alternative taken again only when a row of a
// condition it requires has grown since it was last taken. A row is a bit
// set over the tracked conditions: the ones that may hold together with it.
#include "explore/pairs.h"

#include <algorithm>
#include <bit>

namespace plotweave::explore {
namespace {

constexpr std::uint32_t kUntracked = 0xFFFFFFFFU;
// Alternatives taken between looks at the clock and the caller.
constexpr std::size_t kCheckEvery = 4096;

}  // namespace

bool PairInvariants::possible(Condition c) const {
  return !complete_ || possible_[condition_starts_[c.aspect] + c.value] != 0;
}

bool PairInvariants::together(Condition a, Condition b) const {
  if (!complete_) return true;
  if (a.aspect == b.aspect) return a.value == b.value && possible(a);
  if (!possible(a) || !possible(b)) return false;
  const std::uint32_t i = tracked_index_[condition_starts_[a.aspect] + a.value];
  const std::uint32_t j = tracked_index_[condition_starts_[b.aspect] + b.value];
  if (i == kUntracked || j == kUntracked) return true;
  return (rows_[i * row_words_ + j / 64] >> (j % 64) & 1U) != 0;
}

std::optional<ConditionPair> PairInvariants::conflict(std::span<const Condition> conditions) const {
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    for (std::size_t j = i + 1; j < conditions.size(); ++j) {
      if (!together(conditions[i], conditions[j])) {
        const bool in_order = conditions[i].aspect <= conditions[j].aspect;
        return in_order ? ConditionPair{conditions[i], conditions[j]}
                        : ConditionPair{conditions[j], conditions[i]};
      }
    }
  }
  return std::nullopt;
}

class PairSolver {
 public:
  PairSolver(const CompactStory& story, const Fixpoint& fixpoint, const PairOptions& options,
             PairInvariants& out)
      : story_(story), fixpoint_(fixpoint), options_(options), out_(out) {
    out_.condition_starts_ = fixpoint.condition_starts;
    const std::uint64_t conditions = out_.condition_starts_.back();
    out_.possible_.assign(conditions, 0);
    out_.tracked_index_.assign(conditions, kUntracked);
    // Whole aspects, in the order asked, while their possible values fit.
    std::vector<bool> taken(story.aspect_count(), false);
    std::size_t count = 0;
    for (const std::uint32_t a : options.aspects) {
      if (a >= story.aspect_count() || taken[a]) continue;
      taken[a] = true;
      std::size_t values = 0;
      for (std::uint32_t v = 0; v < story.value_counts[a]; ++v)
        values += fixpoint.holds_possibly(a, v);
      if (count + values > kMaxPairConditions) continue;
      for (std::uint32_t v = 0; v < story.value_counts[a]; ++v) {
        if (fixpoint.holds_possibly(a, v)) {
          out_.tracked_index_[out_.condition_starts_[a] + v] = static_cast<std::uint32_t>(count++);
          aspect_of_.push_back(a);
        }
      }
    }
    out_.tracked_count_ = count;
    words_ = (count + 63) / 64;
    out_.row_words_ = words_;
    out_.rows_.assign(count * words_, 0);
    row_stamp_.assign(count, 0);
    reached_tracked_.assign(words_, 0);
    scratch_.assign(words_, 0);
    // Where each tracked aspect's conditions lie, to take them out of a row.
    range_start_.assign(story.aspect_count(), kUntracked);
    range_end_.assign(story.aspect_count(), 0);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t a = aspect_of_[i];
      if (range_start_[a] == kUntracked) range_start_[a] = static_cast<std::uint32_t>(i);
      range_end_[a] = static_cast<std::uint32_t>(i + 1);
    }
  }

  // Keeps the answer when the analysis ran to its end, and nothing otherwise.
  void finish(bool complete) {
    out_.complete_ = complete;
    if (complete) return;
    out_.possible_.clear();
    out_.alive_.clear();
    out_.rows_.clear();
  }

  bool run() {
    // The start: every default, and every pair of them.
    std::vector<std::uint32_t> defaults;
    for (std::size_t a = 0; a < story_.aspect_count(); ++a) {
      if (story_.value_counts[a] == 0) continue;
      const std::uint64_t c = out_.condition_starts_[a];
      out_.possible_[c] = 1;
      if (out_.tracked_index_[c] != kUntracked) {
        defaults.push_back(out_.tracked_index_[c]);
        set_bit(reached_tracked_.data(), out_.tracked_index_[c]);
      }
    }
    for (const std::uint32_t i : defaults) {
      for (const std::uint32_t j : defaults) {
        if (i != j) set_bit(row(i), j);
      }
    }

    const std::size_t alternatives = story_.alternative_count();
    std::vector<std::uint8_t> applies(alternatives, 0);
    std::vector<std::uint8_t> done(alternatives, 0);  // nothing more can come of it
    std::vector<std::uint64_t> taken_at(alternatives, 0);
    std::size_t since_check = 0;
    for (bool changed = true; changed;) {
      changed = false;
      for (std::size_t alt = 0; alt < alternatives; ++alt) {
        if (!fixpoint_.alive[alt] || done[alt] != 0) continue;
        if (++since_check == kCheckEvery) {
          since_check = 0;
          if (stop()) return false;
        }
        tracked_pre_.clear();
        tracked_post_.clear();
        for (const CompactEntry& entry : story_.entries_of(alt)) {
          const std::uint32_t i = tracked(entry.aspect, entry.from);
          if (i != kUntracked) tracked_pre_.push_back(i);
          const std::uint32_t j = tracked(entry.aspect, entry.to);
          if (j != kUntracked && entry.to != entry.from) tracked_post_.push_back(j);
        }
        if (applies[alt] == 0) {
          if (!applicable(alt)) continue;
          applies[alt] = 1;
        } else if (!grown_since(taken_at[alt])) {
          continue;
        }
        changed = take(alt) || changed;
        taken_at[alt] = clock_;
        // Only a step that brings tracked conditions about can add more
        // pairs later, as the conditions it leaves alone grow.
        if (tracked_post_.empty()) done[alt] = 1;
      }
    }
    out_.alive_.assign(applies.begin(), applies.end());
    return true;
  }

 private:
  [[nodiscard]] std::uint32_t tracked(std::uint32_t aspect, std::uint32_t value) const {
    return out_.tracked_index_[out_.condition_starts_[aspect] + value];
  }
  std::uint64_t* row(std::uint32_t i) { return out_.rows_.data() + std::size_t{i} * words_; }
  static void set_bit(std::uint64_t* bits, std::uint32_t i) {
    bits[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  static bool test_bit(const std::uint64_t* bits, std::uint32_t i) {
    return (bits[i / 64] >> (i % 64) & 1U) != 0;
  }

  [[nodiscard]] bool stop() const {
    if (options_.deadline && std::chrono::steady_clock::now() >= *options_.deadline) return true;
    return options_.cancelled && options_.cancelled();
  }

  // Every required condition may hold, and every two tracked ones together.
  bool applicable(std::size_t alt) {
    for (const CompactEntry& entry : story_.entries_of(alt)) {
      if (out_.possible_[out_.condition_starts_[entry.aspect] + entry.from] == 0) return false;
    }
    for (std::size_t x = 0; x < tracked_pre_.size(); ++x) {
      for (std::size_t y = x + 1; y < tracked_pre_.size(); ++y) {
        if (!test_bit(row(tracked_pre_[x]), tracked_pre_[y])) return false;
      }
    }
    return true;
  }

  // Whether what the alternative was taken with has grown since `stamp`:
  // a row of a tracked required condition, or, when it requires none, the
  // tracked conditions reached.
  [[nodiscard]] bool grown_since(std::uint64_t stamp) const {
    if (tracked_pre_.empty()) return reached_stamp_ > stamp;
    return std::any_of(tracked_pre_.begin(), tracked_pre_.end(),
                       [&](std::uint32_t i) { return row_stamp_[i] > stamp; });
  }

  // Takes the alternative; returns whether anything grew.
  bool take(std::size_t alt) {
    bool grew = false;
    for (const CompactEntry& entry : story_.entries_of(alt)) {
      const std::uint64_t c = out_.condition_starts_[entry.aspect] + entry.to;
      if (out_.possible_[c] != 0) continue;
      out_.possible_[c] = 1;
      grew = true;
      if (out_.tracked_index_[c] != kUntracked) {
        set_bit(reached_tracked_.data(), out_.tracked_index_[c]);
        reached_stamp_ = ++clock_;
      }
    }
    if (tracked_post_.empty()) return grew;
    // The tracked conditions that may hold where it applies, on aspects it
    // leaves alone: they hold after it too, beside what it brings about.
    std::uint64_t* s = scratch_.data();
    if (tracked_pre_.empty()) {
      std::copy(reached_tracked_.begin(), reached_tracked_.end(), s);
    } else {
      const std::uint64_t* first = row(tracked_pre_[0]);
      std::copy(first, first + words_, s);
      for (std::size_t k = 1; k < tracked_pre_.size(); ++k) {
        const std::uint64_t* r = row(tracked_pre_[k]);
        for (std::size_t w = 0; w < words_; ++w) s[w] &= r[w];
      }
    }
    for (const CompactEntry& entry : story_.entries_of(alt)) clear_aspect(s, entry.aspect);
    for (const std::uint32_t q : tracked_post_) {
      std::uint64_t* rq = row(q);
      bool any = false;
      for (std::size_t w = 0; w < words_; ++w) {
        std::uint64_t fresh = s[w] & ~rq[w];
        if (fresh == 0) continue;
        any = true;
        rq[w] |= fresh;
        while (fresh != 0) {
          const auto r = static_cast<std::uint32_t>(w * 64 + std::countr_zero(fresh));
          fresh &= fresh - 1;
          set_bit(row(r), q);
          row_stamp_[r] = clock_ + 1;
        }
      }
      if (any) {
        row_stamp_[q] = ++clock_;
        grew = true;
      }
    }
    // What it brings about holds together after it, and with what it only tests.
    for (const CompactEntry& entry : story_.entries_of(alt)) {
      const std::uint32_t i = tracked(entry.aspect, entry.to);
      if (i == kUntracked) continue;
      for (const std::uint32_t q : tracked_post_) {
        if (q == i || test_bit(row(q), i)) continue;
        set_bit(row(q), i);
        set_bit(row(i), q);
        row_stamp_[q] = row_stamp_[i] = ++clock_;
        grew = true;
      }
    }
    return grew;
  }

  void clear_aspect(std::uint64_t* s, std::uint32_t aspect) const {
    if (range_start_[aspect] == kUntracked) return;
    for (std::uint32_t i = range_start_[aspect]; i < range_end_[aspect]; ++i) {
      s[i / 64] &= ~(std::uint64_t{1} << (i % 64));
    }
  }

  const CompactStory& story_;
  const Fixpoint& fixpoint_;
  const PairOptions& options_;
  PairInvariants& out_;
  std::size_t words_ = 0;
  std::vector<std::uint32_t> aspect_of_;  // by tracked index
  std::vector<std::uint32_t> range_start_;
  std::vector<std::uint32_t> range_end_;
  std::vector<std::uint64_t> row_stamp_;  // by tracked index: when its row last grew
  std::vector<std::uint64_t> reached_tracked_;
  std::uint64_t reached_stamp_ = 0;
  std::uint64_t clock_ = 0;
  std::vector<std::uint64_t> scratch_;
  std::vector<std::uint32_t> tracked_pre_;
  std::vector<std::uint32_t> tracked_post_;
};

PairInvariants compute_pairs(const CompactStory& story, const Fixpoint& fixpoint,
                             const PairOptions& options) {
  PairInvariants out;
  PairSolver solver(story, fixpoint, options, out);
  solver.finish(solver.run());
  return out;
}

namespace {

// The most combinations of ways a goal's parts are tried in, one from each
// part; a goal with more is left to the search.
constexpr std::size_t kMaxGoalCombinations = 4096;

// What each part of a goal needs, one list of conditions per way it can
// hold: the condition itself, or the required values of each alternative of
// its events that may apply.
std::vector<std::vector<std::vector<Condition>>> goal_options(const CompactStory& story,
                                                              const PairInvariants& pairs,
                                                              const GoalTarget& goal) {
  std::vector<std::vector<std::vector<Condition>>> parts;
  for (const GoalPart& part : goal.parts) {
    std::vector<std::vector<Condition>>& options = parts.emplace_back();
    if (part.condition) options.push_back({*part.condition});
    for (const std::uint64_t event : part.events) {
      for (std::uint32_t alt = story.event_starts[event]; alt < story.event_starts[event + 1];
           ++alt) {
        if (!pairs.alive(alt)) continue;
        std::vector<Condition>& needs = options.emplace_back();
        for (const CompactEntry& e : story.entries_of(alt)) needs.push_back({e.aspect, e.from});
      }
    }
  }
  return parts;
}

// Whether no combination of one way per part can hold at once; `pair`
// receives the conflict of the first combination.
bool goal_impossible(const std::vector<std::vector<std::vector<Condition>>>& parts,
                     const PairInvariants& pairs, std::optional<ConditionPair>& pair) {
  std::size_t combinations = 1;
  for (const auto& options : parts) {
    if (options.empty()) return true;
    if (combinations > kMaxGoalCombinations / options.size()) return false;
    combinations *= options.size();
  }
  std::vector<std::size_t> choice(parts.size(), 0);
  std::vector<Condition> together;
  for (std::size_t n = 0; n < combinations; ++n) {
    together.clear();
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const auto& needs = parts[p][choice[p]];
      together.insert(together.end(), needs.begin(), needs.end());
    }
    std::optional<ConditionPair> conflict = pairs.conflict(together);
    if (!conflict) {
      for (const Condition& c : together) {
        if (!pairs.possible(c)) conflict = ConditionPair{c, c};
      }
      if (!conflict) return false;
    }
    if (n == 0 && conflict->first != conflict->second) pair = conflict;
    for (std::size_t p = 0; p < parts.size() && ++choice[p] == parts[p].size(); ++p) choice[p] = 0;
  }
  return true;
}

}  // namespace

bool prove_by_pairs(const CompactStory& story, const Fixpoint& fixpoint,
                    const std::vector<GoalTarget>& goals,
                    std::optional<std::chrono::steady_clock::time_point> deadline,
                    const std::function<bool()>& cancelled, Exploration& result) {
  // The aspects the unknown results need, those most needed first.
  std::vector<std::uint64_t> need(story.aspect_count(), 0);
  const bool by_alternative = !result.events.empty() && story.alternative_count() > 0;
  for (std::size_t e = 0; e < result.events.size(); ++e) {
    const EventResult& event = result.events[e];
    for (std::size_t i = 0; i < event.alternatives.size(); ++i) {
      if (event.alternatives[i].verdict != Verdict::Unknown) continue;
      for (const CompactEntry& entry : story.entries_of(story.event_starts[e] + i)) {
        ++need[entry.aspect];
      }
    }
  }
  for (const ConditionResult& c : result.conditions) {
    if (c.verdict == Verdict::Unknown) ++need[c.condition.aspect];
  }
  for (const GoalTarget& goal : goals) {
    for (const GoalPart& part : goal.parts) {
      if (part.condition) need[part.condition->aspect] += story.alternative_count() + 1;
      for (const std::uint64_t event : part.events) {
        for (std::uint32_t alt = story.event_starts[event]; alt < story.event_starts[event + 1];
             ++alt) {
          for (const CompactEntry& entry : story.entries_of(alt)) {
            need[entry.aspect] += story.alternative_count() + 1;
          }
        }
      }
    }
  }
  PairOptions options;
  for (std::uint32_t a = 0; a < story.aspect_count(); ++a) {
    if (need[a] > 0) options.aspects.push_back(a);
  }
  std::stable_sort(options.aspects.begin(), options.aspects.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return need[a] > need[b]; });
  options.deadline = deadline;
  options.cancelled = cancelled;
  const PairInvariants pairs = compute_pairs(story, fixpoint, options);
  if (!pairs.complete()) return false;

  std::vector<Condition> needs;
  for (std::size_t e = 0; e < result.events.size() && by_alternative; ++e) {
    EventResult& event = result.events[e];
    for (std::size_t i = 0; i < event.alternatives.size(); ++i) {
      AlternativeResult& alt = event.alternatives[i];
      const std::size_t index = story.event_starts[e] + i;
      if (alt.verdict != Verdict::Unknown || pairs.alive(index)) continue;
      needs.clear();
      for (const CompactEntry& entry : story.entries_of(index))
        needs.push_back({entry.aspect, entry.from});
      alt.verdict = Verdict::Never;
      alt.proof = Proof::Pairs;
      alt.pair = pairs.conflict(needs);
      if (!alt.pair) {
        for (const Condition& c : needs) {
          if (!pairs.possible(c)) alt.blocked_by.push_back(c);
        }
      }
    }
  }
  for (ConditionResult& c : result.conditions) {
    if (c.verdict == Verdict::Unknown && !pairs.possible(c.condition)) {
      c.verdict = Verdict::Never;
      c.proof = Proof::Pairs;
    }
  }
  for (std::size_t g = 0; g < goals.size() && g < result.goals.size(); ++g) {
    GoalResult& out = result.goals[g];
    if (out.verdict != Verdict::Unknown) continue;
    std::optional<ConditionPair> pair;
    if (goal_impossible(goal_options(story, pairs, goals[g]), pairs, pair)) {
      out.verdict = Verdict::Never;
      out.proof = Proof::Pairs;
      out.pair = pair;
    }
  }
  return true;
}

}  // namespace plotweave::explore
