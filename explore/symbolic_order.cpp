// Aspect orders from a story's ways: by their centres of gravity, or greedily
// by the ways shared with the aspects placed.
#include "explore/symbolic_order.h"

#include <algorithm>
#include <cstdint>
#include <queue>

namespace plotweave::explore::symbolic {
namespace {

// The alive ways as lists of the counted aspects they touch (ways touching
// fewer than two say nothing about the order and are left out).
struct Ways {
  std::vector<std::uint32_t> starts{0};
  std::vector<std::uint32_t> aspects;
  // By aspect, the ways that touch it.
  std::vector<std::uint32_t> by_aspect_starts;
  std::vector<std::uint32_t> by_aspect;

  Ways(const CompactStory& story, const Fixpoint& fixpoint, const std::vector<bool>& counted) {
    for (std::size_t alt = 0; alt < story.alternative_count(); ++alt) {
      if (!fixpoint.alive[alt]) continue;
      const std::size_t begin = aspects.size();
      for (const CompactEntry& entry : story.entries_of(alt)) {
        if (counted[entry.aspect]) aspects.push_back(entry.aspect);
      }
      if (aspects.size() - begin < 2) {
        aspects.resize(begin);
        continue;
      }
      starts.push_back(static_cast<std::uint32_t>(aspects.size()));
    }
    by_aspect_starts.assign(story.aspect_count() + 1, 0);
    for (const std::uint32_t a : aspects) ++by_aspect_starts[a + 1];
    for (std::size_t a = 0; a < story.aspect_count(); ++a) {
      by_aspect_starts[a + 1] += by_aspect_starts[a];
    }
    by_aspect.resize(aspects.size());
    std::vector<std::uint32_t> fill(by_aspect_starts.begin(), by_aspect_starts.end() - 1);
    for (std::size_t w = 0; w + 1 < starts.size(); ++w) {
      for (std::uint32_t i = starts[w]; i < starts[w + 1]; ++i) {
        by_aspect[fill[aspects[i]]++] = static_cast<std::uint32_t>(w);
      }
    }
  }
  [[nodiscard]] std::size_t count() const { return starts.size() - 1; }
  [[nodiscard]] std::span<const std::uint32_t> of(std::size_t way) const {
    return {aspects.data() + starts[way], aspects.data() + starts[way + 1]};
  }
  [[nodiscard]] std::span<const std::uint32_t> touching(std::size_t aspect) const {
    return {by_aspect.data() + by_aspect_starts[aspect],
            by_aspect.data() + by_aspect_starts[aspect + 1]};
  }
};

std::uint64_t span_of(const Ways& ways, const std::vector<std::uint32_t>& place) {
  std::uint64_t total = 0;
  for (std::size_t w = 0; w < ways.count(); ++w) {
    std::uint32_t low = UINT32_MAX;
    std::uint32_t high = 0;
    for (const std::uint32_t a : ways.of(w)) {
      low = std::min(low, place[a]);
      high = std::max(high, place[a]);
    }
    total += high - low;
  }
  return total;
}

// The most aspects of a way that the greedy order counts as links.
constexpr std::size_t kWideWay = 64;

// Rounds without a shorter span before the centres of gravity stop.
constexpr int kPatience = 3;
constexpr int kMaxRounds = 64;

std::vector<std::uint32_t> by_gravity(const Ways& ways, std::vector<std::uint32_t> order,
                                      std::size_t aspects) {
  std::vector<std::uint32_t> place(aspects, 0);
  const auto placed = [&](const std::vector<std::uint32_t>& o) {
    for (std::size_t i = 0; i < o.size(); ++i) place[o[i]] = static_cast<std::uint32_t>(i);
  };
  placed(order);
  std::vector<std::uint32_t> best = order;
  std::uint64_t best_span = span_of(ways, place);
  std::vector<double> centre(ways.count());
  std::vector<double> wanted(aspects, 0);
  int idle = 0;
  for (int round = 0; round < kMaxRounds && idle < kPatience; ++round) {
    for (std::size_t w = 0; w < ways.count(); ++w) {
      double sum = 0;
      for (const std::uint32_t a : ways.of(w)) sum += place[a];
      centre[w] = sum / static_cast<double>(ways.of(w).size());
    }
    for (const std::uint32_t a : order) {
      const auto touching = ways.touching(a);
      if (touching.empty()) {
        wanted[a] = place[a];
        continue;
      }
      double sum = 0;
      for (const std::uint32_t w : touching) sum += centre[w];
      wanted[a] = sum / static_cast<double>(touching.size());
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return wanted[a] < wanted[b]; });
    placed(order);
    const std::uint64_t span = span_of(ways, place);
    if (span < best_span) {
      best_span = span;
      best = order;
      idle = 0;
    } else {
      ++idle;
    }
  }
  return best;
}

std::vector<std::uint32_t> by_links(const Ways& ways, const std::vector<std::uint32_t>& declared,
                                    std::size_t aspects) {
  std::vector<std::uint64_t> score(aspects, 0);
  std::vector<bool> done(aspects, false);
  // Unplaced aspects by score, then id; entries left behind by a later
  // score are skipped when they come up.
  using Entry = std::pair<std::uint64_t, std::int64_t>;
  std::priority_queue<Entry> queue;
  // Where no placed aspect links to any left, a fresh start: the least
  // linked of those left that has a link at all (the end of a chain rather
  // than its middle, as orders that keep bands narrow begin), then those
  // without.
  std::vector<std::uint32_t> by_degree = declared;
  const auto degree = [&](std::uint32_t a) {
    const std::size_t d = ways.touching(a).size();
    return d == 0 ? SIZE_MAX : d;
  };
  std::stable_sort(by_degree.begin(), by_degree.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return degree(a) < degree(b); });
  std::size_t next_by_degree = 0;
  std::vector<std::uint32_t> order;
  order.reserve(declared.size());
  while (order.size() < declared.size()) {
    std::uint32_t pick = UINT32_MAX;
    while (!queue.empty()) {
      const auto [s, negative_id] = queue.top();
      queue.pop();
      const auto a = static_cast<std::uint32_t>(-negative_id);
      if (!done[a] && score[a] == s) {
        pick = a;
        break;
      }
    }
    if (pick == UINT32_MAX) {
      while (done[by_degree[next_by_degree]]) ++next_by_degree;
      pick = by_degree[next_by_degree];
    }
    done[pick] = true;
    order.push_back(pick);
    const std::uint64_t weight = order.size();  // the latest placed count most
    for (const std::uint32_t w : ways.touching(pick)) {
      // A way of very many aspects links them all alike and would cost the
      // square of its size; it is left to the others.
      if (ways.of(w).size() > kWideWay) continue;
      for (const std::uint32_t b : ways.of(w)) {
        if (done[b]) continue;
        score[b] += weight;
        queue.emplace(score[b], -static_cast<std::int64_t>(b));
      }
    }
  }
  return order;
}

}  // namespace

std::vector<std::uint32_t> aspect_order(const CompactStory& story, const Fixpoint& fixpoint,
                                        const std::vector<bool>& counted, AspectOrder order) {
  std::vector<std::uint32_t> declared;
  for (std::uint32_t a = 0; a < story.aspect_count(); ++a) {
    if (counted[a]) declared.push_back(a);
  }
  if (order == AspectOrder::Declaration || declared.size() < 3) return declared;
  const Ways ways(story, fixpoint, counted);
  if (order == AspectOrder::Linked) return by_links(ways, declared, story.aspect_count());
  return by_gravity(ways, declared, story.aspect_count());
}

std::uint64_t total_span(const CompactStory& story, const Fixpoint& fixpoint,
                         std::span<const std::uint32_t> order) {
  std::vector<bool> counted(story.aspect_count(), false);
  std::vector<std::uint32_t> place(story.aspect_count(), 0);
  for (std::size_t i = 0; i < order.size(); ++i) {
    counted[order[i]] = true;
    place[order[i]] = static_cast<std::uint32_t>(i);
  }
  return span_of(Ways(story, fixpoint, counted), place);
}

}  // namespace plotweave::explore::symbolic
