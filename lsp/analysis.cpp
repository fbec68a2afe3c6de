// The analysis: the story of the images, the lint's warnings, names nothing
// uses, and the exploration and its findings.
#include "lsp/analysis.h"

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "explore/explore.h"
#include "findings/build.h"
#include "findings/command.h"
#include "lint/lint.h"
#include "support/display_text.h"

namespace plotweave::lsp {

namespace {

constexpr std::uint64_t kSearchNodes = 200'000;
// What the explicit search may take of the server's memory, whatever the
// setting: a story of wide states gets fewer of them.
constexpr std::uint64_t kSearchMemory = std::uint64_t{128} << 20U;
constexpr std::chrono::milliseconds kSearchTime{1500};

// The memory the process may use: the machine's, or less under a limit on
// the address space.
std::uint64_t memory_available() {
  std::uint64_t memory = ~std::uint64_t{0};
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0) {
    memory = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    memory = std::min<std::uint64_t>(memory, limit.rlim_cur);
  }
  return memory;
}

// The exploration's findings, from the one catalogue: events that can never
// happen (at the header), conditions that can never hold (at their first
// mention), stuck states (dead ends, given endings), soft locks, points of no
// return and each goal's verdict (at the goal's first part); the events and
// conditions it left undecided the lenses tell. The why of each event that
// can never happen is kept for its hover.
void exploration_problems(const loader::Story& story, const explore::CompactStory& compact,
                          const explore::Exploration& exploration,
                          const std::vector<explore::GoalTarget>& goals,
                          const std::vector<ReadFile>& files, Analysis& analysis) {
  const findings::ExplorationInput input{story, compact, exploration, goals};
  const findings::ExplorationFindings found(input, {});
  std::vector<findings::Finding> all = found.all();
  for (findings::Finding& finding : found.about_goals()) all.push_back(std::move(finding));
  for (findings::Finding& finding : all) {
    if (finding.kind == findings::Kind::Unknown || finding.kind == findings::Kind::Path) continue;
    if (finding.kind == findings::Kind::NeverPossible && finding.subject.event &&
        !finding.subject.alternative) {
      analysis.never_why[*finding.subject.event] = finding.why;
    }
    Problem problem = problem_of(finding);
    if (finding.subject.condition) {
      // The exact place of the value, from the index of its file.
      const explore::Condition& c = *finding.subject.condition;
      const std::string_view aspect_name = story.aspect_name(c.aspect);
      const std::string_view value_name = story.value_name(c.aspect, c.value);
      problem.subject = value_name;
      for (const ReadFile& file : files) {
        if (file.text->path != problem.path) continue;
        problem.span = value_span(file, problem.line, aspect_name, value_name);
        break;
      }
    }
    analysis.warnings.push_back(std::move(problem));
  }
}

std::string shown(std::string_view name) {
  if (name.empty()) return "(empty)";
  return "`" + support::display_text(name) + "`";
}

// The first mention of each value of the story that no event uses, as a
// hint shown faded.
void find_unused(const loader::Story& story, const AnalysisInput& input,
                 std::vector<Problem>& problems) {
  // One pass over every way: the values it holds, and the aspects it names.
  std::vector<std::size_t> starts(story.aspect_count() + 1, 0);
  for (std::size_t a = 0; a < story.aspect_count(); ++a)
    starts[a + 1] = starts[a] + story.value_count(a);
  std::vector<bool> used(starts.back(), false);
  std::vector<bool> mentioned(story.aspect_count(), false);
  for (model::EventId e = 0; e < story.event_count(); ++e) {
    const model::Event event = story.model().event(e);
    for (std::size_t k = 0; k < event.alternative_count(); ++k) {
      for (const model::Entry entry : event.alternative(k)) {
        mentioned[entry.aspect] = true;
        used[starts[entry.aspect] + entry.from] = true;
        used[starts[entry.aspect] + entry.to] = true;
      }
    }
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> unused;  // aspect, value
  for (std::size_t a = 0; a < story.aspect_count(); ++a) {
    // Aspects that no event mentions are the lint's to report; the default
    // (value 0) is where every play starts: always in use.
    if (!mentioned[a]) continue;
    for (std::size_t v = 1; v < story.value_count(a); ++v) {
      if (!used[starts[a] + v]) unused.emplace_back(a, v);
    }
  }
  for (const auto& [aspect, value] : unused) {
    // Where the loader met it first: the line, then the name on that line.
    const loader::SourceLocation place = story.value_location(aspect, value);
    const std::string_view aspect_name = story.aspect_name(aspect);
    const std::string_view value_name = story.value_name(aspect, value);
    Problem problem;
    problem.path = std::string(place.file);
    problem.line = place.line;
    problem.subject = value_name;
    problem.message =
        fmt::format("No event uses the value {} of {}", shown(value_name), shown(aspect_name));
    problem.code = "unused-value";
    problem.severity = Severity::Hint;
    problem.unnecessary = true;
    for (const ReadFile& file : input.files) {
      if (file.text->path != place.file) continue;
      problem.span = value_span(file, place.line, aspect_name, value_name);
      break;
    }
    problems.push_back(std::move(problem));
  }
}

}  // namespace

SearchBudget search_budget(const explore::CompactStory& story, std::uint64_t wanted_states,
                           bool with_goals) {
  SearchBudget budget;
  // Half of what the process may use: the story, its reading and the
  // editor's documents take the rest.
  const std::uint64_t memory = memory_available() / 2;
  const auto typed = [](std::uint64_t n) { return findings::TypedCount{std::to_string(n), n}; };
  auto states = findings::max_states_for(story, with_goals, typed(wanted_states), memory);
  if (!states) {
    budget.refused = findings::to_string(states.error(), "searchStates");
    // The setting's default in its place, if that fits; else no states at all.
    const std::uint64_t fallback =
        std::min(Settings{}.search_states,
                 *findings::max_states_for(story, with_goals, std::nullopt, memory));
    states = findings::max_states_for(story, with_goals, typed(fallback), memory);
  }
  budget.max_states = states ? *states : 0;
  const explore::MemoryCost cost = explore::memory_cost(story);
  const std::uint64_t per_state =
      std::max<std::uint64_t>(cost.per_state + (with_goals ? cost.per_goal_state : 0), 1);
  budget.max_states = std::min(budget.max_states, kSearchMemory / per_state);
  budget.max_nodes = kSearchNodes;
  budget.time_limit = kSearchTime;
  return budget;
}

Analysis analyze(const AnalysisInput& input, const std::function<bool()>& cancelled) {
  Analysis analysis;
  for (const ReadFile& file : input.files) analysis.texts.emplace(file.text->path, file.text);
  try {
    std::vector<const loader::KeptFile*> kept;
    kept.reserve(input.files.size() - input.first_tree_file);
    for (std::size_t f = input.first_tree_file; f < input.files.size(); ++f) {
      kept.push_back(input.files[f].kept.get());
    }
    analysis.story =
        std::make_shared<const loader::Story>(loader::merge_kept_files(*input.walk, kept));
    const loader::Story& story = *analysis.story;
    for (model::EventId e = 0; e < story.model().event_count();) {
      const loader::SourceLocation first = story.event_location(e);
      model::EventId end = e + 1;
      while (end < story.model().event_count() && story.event_location(end).file == first.file)
        ++end;
      analysis.events_of[std::string(first.file)] = {e, end - e};
      e = end;
    }
    if (cancelled()) {
      analysis.cancelled = true;
      return analysis;
    }

    // The lint's second look reads the texts as they were read.
    ReadTexts texts(input.store);
    for (const ReadFile& file : input.files) texts.add(file.text->path, file.text->bytes);
    for (const lint::Diagnostic& warning : lint::story_warnings(
             texts, input.root,
             input.aspect_path ? std::optional<std::string_view>(*input.aspect_path)
                               : std::nullopt)) {
      analysis.warnings.push_back(problem_of(findings::lint_finding(warning)));
    }
    // In a story with errors, names of the lines refused stay: unused says nothing.
    if (input.loaded) find_unused(story, input, analysis.warnings);
    if (cancelled()) {
      analysis.cancelled = true;
      return analysis;
    }

    // A story with errors is only part of itself: what it could reach says
    // nothing of the whole.
    if (!input.loaded) return analysis;
    explore::ExploreOptions options;
    const auto resolve = [&](const std::vector<std::string>& given, std::string_view what,
                             std::vector<explore::GoalTarget>& targets) {
      for (const std::string& text : given) {
        auto target = findings::resolve_goal(story, text);
        if (target) {
          targets.push_back(std::move(*target));
        } else {
          analysis.refused_goals.push_back(fmt::format(
              "{}: the {} is left out", findings::to_string(target.error(), what), what));
        }
      }
    };
    resolve(input.settings.goals, "goal", options.goals);
    resolve(input.settings.endings, "ending", options.endings);
    const explore::CompactStory compact = explore::compact_story(story);
    analysis.budget = search_budget(compact, input.settings.search_states, !options.goals.empty());
    options.engine = explore::EngineChoice::Auto;
    options.max_states = analysis.budget.max_states;
    options.max_nodes = analysis.budget.max_nodes;
    options.time_limit = analysis.budget.time_limit;
    options.jobs = 1;
    options.examples = 3;
    options.alternative_results = true;
    options.cancelled = cancelled;
    auto exploration =
        std::make_shared<explore::Exploration>(explore::explore_story(compact, options));
    if (exploration->search.cancelled || cancelled()) {
      analysis.cancelled = true;
      return analysis;
    }
    exploration_problems(story, compact, *exploration, options.goals, input.files, analysis);
    analysis.exploration = std::move(exploration);
  } catch (const std::bad_alloc&) {
    analysis.failure = "the analysis ran out of memory";
  } catch (const std::exception& error) {
    analysis.failure = error.what();
  }
  return analysis;
}

}  // namespace plotweave::lsp
