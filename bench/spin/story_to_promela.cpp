// Writes a story as a Promela model, for comparing the explicit search with
// a model checker on the same states: one global variable per aspect
// holding its value's id, and one process whose loop takes, in one
// indivisible step, any way of any event that applies. Its reachable states
// are the story's (the process is always at the loop's head between steps,
// and a state where no way applies is a valid end).
//
//   story_to_promela STORY [ASPECTS] > model.pml
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "explore/compact_story.h"
#include "loader/load_story.h"

namespace {

// The narrowest Promela type that holds the ids of `values` values.
const char* type_for(std::uint32_t values) {
  if (values <= 256) return "byte";
  if (values <= 32768) return "short";
  return "int";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace plotweave;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s STORY [ASPECTS]\n", argv[0]);
    return 2;
  }
  std::optional<std::string_view> aspects;
  if (argc > 2) aspects = argv[2];
  auto story = loader::load_story(argv[1], aspects);
  if (!story) {
    std::fprintf(stderr, "%s\n", loader::to_string(story.error()).c_str());
    return 1;
  }
  const explore::CompactStory compact = explore::compact_story(*story);
  std::string out = "/* " + std::string(argv[1]) + ": " + std::to_string(compact.event_count()) +
                    " events, " + std::to_string(compact.alternative_count()) + " ways, " +
                    std::to_string(compact.aspect_count()) + " aspects */\n";
  for (std::size_t a = 0; a < compact.aspect_count(); ++a) {
    out += std::string(type_for(compact.value_counts[a])) + " a" + std::to_string(a) + " = 0;\n";
  }
  out += "\nactive proctype play() {\nend:\n  do\n";
  for (std::size_t alt = 0; alt < compact.alternative_count(); ++alt) {
    std::string guard;
    std::string changes;
    for (const explore::CompactEntry& e : compact.entries_of(alt)) {
      const std::string name = "a" + std::to_string(e.aspect);
      if (!guard.empty()) guard += " && ";
      guard += name + " == " + std::to_string(e.from);
      if (e.from != e.to) {
        if (!changes.empty()) changes += "; ";
        changes += name + " = " + std::to_string(e.to);
      }
    }
    out += "  :: d_step { (" + (guard.empty() ? std::string("true") : guard) + ") -> " +
           (changes.empty() ? std::string("skip") : changes) + " }\n";
  }
  out += "  od\n}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::ferror(stdout) != 0 ? 1 : 0;
}
