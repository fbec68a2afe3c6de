// Random players on every thread, and their report.
#include "play/random_play.h"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "diagnostics/json_writer.h"
#include "support/display_text.h"

namespace plotweave::play {
namespace {

// Draws before the candidates are listed: a state where this many draws
// find nothing that applies (or nothing that moves, beside a step that
// changes nothing) is listed whole, which decides it.
constexpr int kDraws = 64;

// Fingerprints are kept in this many sets by their top bits, so that the
// sets of all threads are joined shard by shard on all threads.
constexpr std::size_t kShardBits = 6;
// 64 shards: a fingerprint shifted right by 58 bits gives a shard from 0 to 63.
constexpr std::size_t kShards = std::size_t{1} << kShardBits;

// Runs `work(i)` for every i below `count` on `threads` threads.
template <typename Work>
void in_parallel(std::size_t threads, std::size_t count, const Work& work) {
  // fetch_add hands each index to one thread. Relaxed order is enough, since the counter guards no
  // other data and joining the threads makes their results visible to the caller.
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      work(i);
    }
  };
  if (threads <= 1) {
    run();
    return;
  }
  // The jthreads join when this vector is destroyed, so the function returns only after the work
  // is done. Being declared after `next` and `run`, the vector is destroyed before them, while the
  // threads may still be using both.
  std::vector<std::jthread> workers;
  workers.reserve(threads - 1);
  // One thread fewer than asked for, because the calling thread takes its share too.
  for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(run);
  run();
}

// What one worker counts by itself, so that playing needs no locks; play_randomly joins the
// tallies at the end. `shortest` and `longest` mean something only once `any` is set.
struct Tally {
  std::vector<std::uint64_t> endings;
  std::vector<std::uint64_t> goals;
  std::uint64_t stuck = 0;
  std::uint64_t stopped = 0;
  std::uint64_t steps = 0;
  bool any = false;
  Playthrough shortest;
  Playthrough longest;
  std::vector<absl::flat_hash_set<std::uint64_t>> states;  // by shard
  std::vector<std::uint8_t> taken;

  // States are told apart by their fingerprints alone, and the set drops those seen before, by
  // this player or an earlier one of the same tally.
  void see(std::uint64_t fingerprint) {
    states[fingerprint >> (64 - kShardBits)].insert(fingerprint);
  }
};

// A tie goes to the lower player number. Without that, which of two equally short playthroughs is
// reported would depend on which thread played them.
bool shorter(std::size_t steps, std::uint64_t player, const Playthrough& than) {
  return steps < than.steps.size() || (steps == than.steps.size() && player < than.player);
}
// Ties go to the lower number here too, not to the higher.
bool longer(std::size_t steps, std::uint64_t player, const Playthrough& than) {
  return steps > than.steps.size() || (steps == than.steps.size() && player < than.player);
}

// Plays one playthrough after another into a single tally. The walker and the lists are members so
// that their memory is reused; play resets what must not carry over from the player before.
class Player {
 public:
  Player(const Game& game, std::span<const Target> endings, std::span<const Target> goals,
         const RandomOptions& options, Tally& tally)
      : game_(game), endings_(endings), goals_(goals), options_(options), tally_(tally) {}

  void play(std::uint64_t player) {
    const Sampler& sampler = game_.sampler();
    // Seeded from the player's number rather than drawn from a shared stream, so the threads'
    // timing has no influence on the choices.
    Random random(playthrough_seed(options_.seed, player));
    sampler.start(walker_);
    // Hashed in full only here; afterwards the fingerprint follows the words that change.
    std::uint64_t fingerprint = explore::state_hash(walker_.state(), game_.layout().words());
    tally_.see(fingerprint);
    steps_.clear();
    reached_.assign(goals_.size(), 0);
    // Stands when the step limit breaks the loop, which sets no end of its own.
    End end = End::MaxSteps;
    std::size_t ending = 0;
    for (;;) {
      if (const auto e = game_.ending(endings_, walker_.state())) {
        end = End::Ending;
        ending = *e;
        // Several endings can hold in one state and each is counted, so the counts may add up to
        // more than the players. `ending` keeps the one that `game_.ending` returned.
        for (std::size_t i = 0; i < endings_.size(); ++i) {
          if (game_.holds(endings_[i], walker_.state())) ++tally_.endings[i];
        }
        // Goals are marked here as well because the loop is left before the call below; `true`
        // tells them that play has ended in this state.
        mark_goals(true);
        break;
      }
      mark_goals(false);
      // Choosing comes before the limit is checked, so a player with nothing left to do after
      // exactly `max_steps` steps counts as stuck, not as stopped.
      const std::uint32_t candidate = choose(random);
      if (candidate == kNoAlternative) {
        end = End::Stuck;
        ++tally_.stuck;
        break;
      }
      if (steps_.size() == options_.max_steps) {
        ++tally_.stopped;
        break;
      }
      // The sampler numbers ways by candidate position and the rest of the game by alternative;
      // `steps_` and `taken` use the alternative, the calls to the sampler the candidate.
      const std::uint32_t alt = sampler.alternative_at(candidate);
      steps_.push_back(alt);
      tally_.taken[alt] = 1;
      // A step that changes nothing still counts towards the limit and as taken, but leaves state
      // and fingerprint as they are.
      if (!sampler.changes_at(candidate)) continue;
      sampler.take_at(
          walker_, candidate, [&](std::uint32_t word, std::uint64_t old, std::uint64_t now) {
            // XOR with the old word's hash removes it and with the new word's hash adds it, which
            // keeps the fingerprint equal to state_hash of the new state without reading its other
            // words. It relies on state_hash combining its word hashes by XOR.
            fingerprint ^= explore::word_hash(word, old) ^ explore::word_hash(word, now);
          });
      tally_.see(fingerprint);
    }
    tally_.steps += steps_.size();
    // `reached_` holds 0 or 1, so a goal counts once per player however often it held.
    for (std::size_t g = 0; g < goals_.size(); ++g) tally_.goals[g] += reached_[g];
    if (!tally_.any || shorter(steps_.size(), player, tally_.shortest)) {
      keep(tally_.shortest, player, end, ending);
    }
    if (!tally_.any || longer(steps_.size(), player, tally_.longest)) {
      keep(tally_.longest, player, end, ending);
    }
    // Set after both comparisons: the first playthrough has to fill `shortest` and `longest`
    // alike.
    tally_.any = true;
  }

 private:
  // A uniform choice among the ways that apply, by its candidate number, or
  // none where no way that changes the state applies (play is stuck there). The
  // first draw that applies is uniform among them; the draws after a step
  // that changes nothing only make sure that the state is not an end.
  std::uint32_t choose(Random& random) {
    const Sampler& sampler = game_.sampler();
    std::uint32_t chosen = kNoAlternative;
    for (int d = 0; d < kDraws; ++d) {
      const std::uint32_t candidate = sampler.draw(walker_, random);
      if (candidate == kNoAlternative) return kNoAlternative;
      if (!sampler.applies_at(candidate, walker_.state())) continue;
      // The first way that applied is returned even if a later draw proved that play can go on.
      // Returning the later one would favour ways that change the state.
      if (sampler.changes_at(candidate)) return chosen == kNoAlternative ? candidate : chosen;
      if (chosen == kNoAlternative) chosen = candidate;
    }
    // The draws did not settle it, so the ways that apply are listed and decide whether play is
    // stuck.
    applying_.clear();
    game_.applicable(walker_, applying_);
    if (std::none_of(applying_.begin(), applying_.end(),
                     [&](std::uint32_t alt) { return game_.changes(alt); })) {
      return kNoAlternative;
    }
    if (chosen != kNoAlternative) return chosen;
    // No draw applied, so the choice is made from the list. It is not empty, as it holds a way
    // that changes the state, and so `below` gets at least 1. `position` turns the alternative
    // back into a candidate.
    return sampler.position(applying_[random.below(applying_.size())]);
  }

  void mark_goals(bool ended) {
    for (std::size_t g = 0; g < goals_.size(); ++g) {
      // Once reached, a goal is not evaluated again for this player.
      if (reached_[g] == 0 && game_.holds(goals_[g], walker_.state(), ended)) reached_[g] = 1;
    }
  }

  // Alternatives become pairs of event and way only here, for the few playthroughs that are kept.
  // `ending` has a meaning only when `end` is End::Ending.
  void keep(Playthrough& into, std::uint64_t player, End end, std::size_t ending) const {
    into.player = player;
    into.end = end;
    into.ending = ending;
    into.steps.clear();
    for (const std::uint32_t alt : steps_) into.steps.push_back(game_.step(alt));
  }

  const Game& game_;
  std::span<const Target> endings_;
  std::span<const Target> goals_;
  const RandomOptions& options_;
  Tally& tally_;
  Sampler::Walker walker_;
  std::vector<std::uint32_t> steps_;
  std::vector<std::uint8_t> reached_;
  std::vector<std::uint32_t> applying_;
};

std::string percent(std::uint64_t count, std::uint64_t of) {
  // Without players the shares read 0% instead of dividing by zero.
  if (of == 0) return "0%";
  return fmt::format("{:.1f}%", 100.0 * static_cast<double>(count) / static_cast<double>(of));
}

std::string_view end_text(End end) {
  switch (end) {
    case End::Ending:
      return "an ending";
    case End::Stuck:
      return "no step changes anything";
    case End::MaxSteps:
      return "stopped at the most steps";
  }
  return "";
}

}  // namespace

RandomReport play_randomly(const Game& game, std::span<const Target> endings,
                           std::span<const Target> goals, const RandomOptions& options) {
  const std::size_t alternatives = game.compact().alternative_count();
  // No more threads than playthroughs, and at least one: 8 jobs for 3 playthroughs make 3 tallies,
  // and 0 playthroughs still make one, which stays empty.
  const std::size_t threads =
      std::max<std::size_t>(1, std::min<std::uint64_t>(options.jobs, options.playthroughs));
  std::vector<Tally> tallies(threads);
  std::atomic<std::uint64_t> next{0};
  // `t` numbers a tally, not a thread: a fast thread may take two of them. The second then finds
  // the playthroughs handed out and keeps `any` false.
  in_parallel(threads, threads, [&](std::size_t t) {
    Tally& tally = tallies[t];
    tally.endings.assign(endings.size(), 0);
    tally.goals.assign(goals.size(), 0);
    tally.taken.assign(alternatives, 0);
    tally.states.resize(kShards);
    Player player(game, endings, goals, options, tally);
    // Players are handed out one at a time, since their playthroughs differ in length.
    for (std::uint64_t p = next.fetch_add(1, std::memory_order_relaxed); p < options.playthroughs;
         p = next.fetch_add(1, std::memory_order_relaxed)) {
      player.play(p);
    }
  });

  // Merged in thread order; every field is a sum, a union or the first of a
  // total order, so the report is the same for any threads.
  RandomReport report;
  report.options = options;
  report.endings.assign(endings.size(), 0);
  report.goals.assign(goals.size(), 0);
  bool any = false;
  for (Tally& tally : tallies) {
    for (std::size_t i = 0; i < endings.size(); ++i) report.endings[i] += tally.endings[i];
    for (std::size_t i = 0; i < goals.size(); ++i) report.goals[i] += tally.goals[i];
    report.stuck += tally.stuck;
    report.stopped += tally.stopped;
    report.steps += tally.steps;
    // A tally without a player has added only zeros above, and its shortest and longest are not
    // playthroughs to compare.
    if (!tally.any) continue;
    if (!any || shorter(tally.shortest.steps.size(), tally.shortest.player, report.shortest)) {
      // Moving is fine at this point: below, only the tally's `taken` and `states` are still read.
      report.shortest = std::move(tally.shortest);
    }
    if (!any || longer(tally.longest.steps.size(), tally.longest.player, report.longest)) {
      report.longest = std::move(tally.longest);
    }
    any = true;
  }
  // What was taken, in ranges of alternatives, and the distinct states,
  // shard by shard, on all threads.
  constexpr std::size_t kRange = std::size_t{1} << 16U;
  report.taken.assign(alternatives, 0);
  // The count is rounded up and the last range cut short: 70,000 alternatives make two ranges, the
  // second ending at 70,000. An element of `report.taken` lies in one range, so one thread writes
  // it.
  in_parallel(threads, (alternatives + kRange - 1) / kRange, [&](std::size_t r) {
    const std::size_t end = std::min(alternatives, (r + 1) * kRange);
    for (const Tally& tally : tallies) {
      for (std::size_t a = r * kRange; a < end; ++a) report.taken[a] |= tally.taken[a];
    }
  });
  std::vector<std::uint64_t> distinct(kShards, 0);
  in_parallel(threads, kShards, [&](std::size_t shard) {
    // The largest set takes in the others, which leaves the fewest fingerprints to insert again.
    std::size_t largest = 0;
    for (std::size_t t = 0; t < threads; ++t) {
      if (tallies[t].states[shard].size() > tallies[largest].states[shard].size()) largest = t;
    }
    absl::flat_hash_set<std::uint64_t> joined = std::move(tallies[largest].states[shard]);
    for (std::size_t t = 0; t < threads; ++t) {
      if (t == largest) continue;
      joined.insert(tallies[t].states[shard].begin(), tallies[t].states[shard].end());
      // Frees this thread's shard at once, so that memory falls while the remaining shards are
      // joined.
      tallies[t].states[shard] = {};
    }
    distinct[shard] = joined.size();
  });
  // Equal fingerprints have equal top bits and so share a shard; nothing is counted twice in the
  // sum.
  for (const std::uint64_t d : distinct) report.states += d;
  return report;
}

namespace {

// "an ending "crew: escaped"", "no step changes anything", ...
std::string how_it_ended(const Playthrough& p, std::span<const Target> endings) {
  if (p.end == End::Ending) {
    return fmt::format("ending \"{}\"", support::display_text(endings[p.ending].text));
  }
  return std::string(end_text(p.end));
}

std::string steps_text(std::size_t steps) {
  return fmt::format("{} {}", steps, steps == 1 ? "step" : "steps");
}

// The events and ways no player took: an event none of whose ways was taken
// is named alone; otherwise each way not taken.
template <typename Visit>
void each_untaken(const RandomReport& report, const Game& game, Visit&& visit) {
  const explore::CompactStory& story = game.compact();
  for (std::uint64_t e = 0; e < story.event_count(); ++e) {
    const std::uint32_t begin = story.event_starts[e];
    const std::uint32_t end = story.event_starts[e + 1];
    std::size_t taken = 0;
    // The marks are 0 or 1, so their sum is the number of ways taken. Marks 1, 0, 1 give 2 of 3,
    // and way 1 alone is visited.
    for (std::uint32_t a = begin; a < end; ++a) taken += report.taken[a];
    // This also passes over an event without ways, where both sides are 0.
    if (taken == end - begin) continue;
    if (taken == 0 || end - begin == 1) {
      visit(e, std::optional<std::uint32_t>());
      continue;
    }
    for (std::uint32_t a = begin; a < end; ++a) {
      if (report.taken[a] == 0) visit(e, std::optional<std::uint32_t>(a - begin));
    }
  }
}

}  // namespace

void write_random_text(const RandomReport& report, const Game& game, const findings::Names& names,
                       std::span<const Target> endings, std::span<const Target> goals,
                       std::string_view story_path, support::OutputBuffer& out) {
  const std::uint64_t n = report.options.playthroughs;
  std::string text = fmt::format("{} random {} through {} (seed {}, at most {} each)\n", n,
                                 n == 1 ? "player" : "players", support::display_text(story_path),
                                 report.options.seed, steps_text(report.options.max_steps));
  text += "ends:\n";
  for (std::size_t i = 0; i < endings.size(); ++i) {
    text += fmt::format("  ending \"{}\": {} ({})\n", support::display_text(endings[i].text),
                        report.endings[i], percent(report.endings[i], n));
  }
  text +=
      fmt::format("  no step changes anything: {} ({})\n", report.stuck, percent(report.stuck, n));
  text += fmt::format("  stopped at {}: {} ({})\n", steps_text(report.options.max_steps),
                      report.stopped, percent(report.stopped, n));
  for (std::size_t i = 0; i < goals.size(); ++i) {
    text += fmt::format("goal \"{}\": reached by {} ({})\n", support::display_text(goals[i].text),
                        report.goals[i], percent(report.goals[i], n));
  }
  // With no players there is no shortest or longest playthrough to describe.
  if (n > 0) {
    text += fmt::format("shortest: {}, player {}, {}\n", steps_text(report.shortest.steps.size()),
                        report.shortest.player, how_it_ended(report.shortest, endings));
    text += fmt::format("longest: {}, player {}, {}\n", steps_text(report.longest.steps.size()),
                        report.longest.player, how_it_ended(report.longest, endings));
  }
  text += fmt::format("{} in all, {} distinct {} seen\n", steps_text(report.steps), report.states,
                      report.states == 1 ? "state" : "states");
  std::size_t untaken = 0;
  // A first pass only counts, because the heading gives the number before the lines. Both passes
  // use the same function, so the number matches the lines that follow.
  each_untaken(report, game,
               [&](std::uint64_t, const std::optional<std::uint32_t>&) { ++untaken; });
  if (untaken > 0) {
    text += fmt::format("never taken by any player ({}):\n", untaken);
  }
  out.append(text);
  // The lines go out one by one instead of growing `text`, as a large story may have many of them.
  each_untaken(report, game, [&](std::uint64_t event, const std::optional<std::uint32_t>& way) {
    std::string line = "  ";
    const loader::SourceLocation at = game.story().event_location(event);
    if (!at.file.empty()) {
      line += support::display_text(at.file);
      if (at.line != 0) line += fmt::format(":{}", at.line);
      line += ": ";
    }
    line += '"';
    if (way) {
      names.append_decided_step(line, {event, *way});
    } else {
      names.append_event(line, event);
    }
    line += "\"\n";
    out.append(line);
  });
}

void write_random_json(const RandomReport& report, const Game& game, const findings::Names& names,
                       std::span<const Target> endings, std::span<const Target> goals,
                       support::OutputBuffer& out) {
  diagnostics::JsonWriter json(out);
  json.begin_object();
  json.member("format", std::string_view("plotweave-play-random"));
  json.member("version", std::uint64_t{1});
  json.member("playthroughs", report.options.playthroughs);
  json.member("seed", report.options.seed);
  json.member("max_steps", report.options.max_steps);
  json.key("endings");
  json.begin_array();
  for (std::size_t i = 0; i < endings.size(); ++i) {
    json.begin_object();
    json.key("ending");
    json.display_string(endings[i].text);
    json.member("count", report.endings[i]);
    json.end_object();
  }
  json.end_array();
  json.member("stuck", report.stuck);
  json.member("stopped", report.stopped);
  json.key("goals");
  json.begin_array();
  for (std::size_t i = 0; i < goals.size(); ++i) {
    json.begin_object();
    json.key("goal");
    json.display_string(goals[i].text);
    json.member("reached", report.goals[i]);
    json.end_object();
  }
  json.end_array();
  json.member("steps", report.steps);
  json.member("states", report.states);
  const auto playthrough = [&](std::string_view key, const Playthrough& p) {
    json.key(key);
    // Without players the report holds default values, which would read as a real playthrough of
    // no steps; null keeps the two apart.
    if (report.options.playthroughs == 0) {
      json.null();
      return;
    }
    json.begin_object();
    json.member("player", p.player);
    json.key("end");
    switch (p.end) {
      case End::Ending:
        json.string("ending");
        // The key `ending` is present only for this end; a reader has to look at `end` first.
        json.key("ending");
        json.display_string(endings[p.ending].text);
        break;
      case End::Stuck:
        json.string("stuck");
        break;
      case End::MaxSteps:
        json.string("stopped");
        break;
    }
    json.key("path");
    json.begin_array();
    for (const explore::Step& step : p.steps) {
      // The same `[event, way]` pairs that parse_playthrough reads, so a path can be replayed as
      // it stands.
      json.begin_array();
      json.number(step.event);
      json.number(step.alternative);
      json.end_array();
    }
    json.end_array();
    json.end_object();
  };
  playthrough("shortest", report.shortest);
  playthrough("longest", report.longest);
  json.key("untaken");
  json.begin_array();
  each_untaken(report, game, [&](std::uint64_t event, const std::optional<std::uint32_t>& way) {
    json.begin_object();
    json.member("event", event);
    json.key("name");
    json.begin_array();
    for (const std::string_view segment : game.story().event_name(event)) {
      json.display_string(segment);
    }
    json.end_array();
    // Both members are left out when no way of the event was taken; `event` then stands for the
    // whole event.
    if (way) {
      json.member("way", std::uint64_t{*way});
      json.key("decided_by");
      json.display_string(names.way(event, *way));
    }
    const loader::SourceLocation at = game.story().event_location(event);
    json.key("file");
    json.display_string(at.file);
    // Written even when it is 0, unlike in the text report.
    json.member("line", std::uint64_t{at.line});
    json.end_object();
  });
  json.end_array();
  json.end_object();
  json.newline();
}

}  // namespace plotweave::play
