// Runs the symbolic engine alone on a story, for whole-process timing and
// peak memory (hyperfine, /usr/bin/time -v) and for comparing variable
// orders; prints what it found and what it cost on one line.
//
//   symbolic_story [--order=ways|linked|declaration] [--no-reorder] [--max-nodes=N]
//                  [--factors] STORY [ASPECTS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "explore/compact_story.h"
#include "explore/explore.h"
#include "explore/fixpoint.h"
#include "explore/symbolic.h"
#include "loader/load_story.h"
#include "loader/story.h"

// Reads the options and one or two paths, loads the story, makes it compact, and runs the fixpoint
// and the symbolic search once. Options may stand before, between or after the paths, and a
// repeated one overrides the earlier value. The exit status tells a script how far it got: 2 for
// wrong usage, 1 for a story that did not load, 3 for a search that stopped early, and 0 for a
// complete one.
int main(int argc, char** argv) {
  using namespace plotweave;
  explore::SymbolicTuning tuning;
  explore::ExploreOptions options;
  options.max_nodes = explore::kDefaultMaxNodes;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--order=ways") {
      tuning.order = explore::symbolic::AspectOrder::Ways;
    } else if (arg == "--order=linked") {
      tuning.order = explore::symbolic::AspectOrder::Linked;
    } else if (arg == "--order=declaration") {
      tuning.order = explore::symbolic::AspectOrder::Declaration;
    } else if (arg == "--no-reorder") {
      tuning.reorder = false;
    } else if (arg == "--factors") {
      options.factors = true;
    } else if (arg.starts_with("--max-nodes=")) {
      // The number starts after the 12 characters of the prefix, so --max-nodes=5000 gives 5000.
      // It is read from argv because strtoull needs a terminated string, which a string_view does
      // not promise.
      options.max_nodes = std::strtoull(argv[i] + 12, nullptr, 10);
    } else {
      paths.emplace_back(arg);
    }
  }
  if (paths.empty() || paths.size() > 2) {
    std::fprintf(stderr,
                 "usage: %s [--order=ways|linked|declaration] [--no-reorder] [--max-nodes=N] "
                 "[--factors] STORY [ASPECTS]\n",
                 argv[0]);
    return 2;
  }
  std::optional<std::string_view> aspects;
  // This view points into paths, which must stay unchanged until the load returns.
  if (paths.size() == 2) aspects = paths[1];
  auto story = loader::load_story(paths[0], aspects);
  if (!story) {
    std::fprintf(stderr, "%s\n", loader::to_string(story.error()).c_str());
    return 1;
  }
  const explore::CompactStory compact = explore::compact_story(*story);
  // The clock starts after loading and compacting, so the first time printed covers the fixpoint
  // and the whole search, while the one in brackets is the search's own figure.
  const auto begin = std::chrono::steady_clock::now();
  const explore::Fixpoint fixpoint = explore::compute_fixpoint(compact);
  explore::Exploration result;
  explore::SymbolicFigures figures;
  const bool complete =
      explore::symbolic_search(compact, fixpoint, options, result, tuning, &figures);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  // A stopped search prints ? for its states, since no full count exists; the other figures are
  // still printed.
  std::printf(
      "%s: %s states, depth %llu, %llu variables, %llu layers, %llu nodes at most, %llu in the "
      "layers, %.3f s (layers %.3f s)\n",
      complete ? "complete" : "stopped", complete ? result.search.states.to_string().c_str() : "?",
      static_cast<unsigned long long>(result.search.depth),
      static_cast<unsigned long long>(figures.variables),
      static_cast<unsigned long long>(figures.layers),
      static_cast<unsigned long long>(figures.peak_nodes),
      static_cast<unsigned long long>(figures.layer_nodes), seconds, figures.search_seconds);
  if (complete && options.factors) {
    for (const explore::AspectFactor& factor : result.search.factors) {
      // Ends the list at the first factor of 1 or less, so factors 8, 2.5, 1 print two lines. This
      // relies on the factors coming largest first.
      if (factor.factor <= 1) break;
      std::printf("  %s ×%.2f\n", std::string(story->names().aspect_name(factor.aspect)).c_str(),
                  factor.factor);
    }
  }
  return complete ? 0 : 3;
}
