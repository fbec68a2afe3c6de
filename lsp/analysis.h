// What the server works out when the author pauses, on a thread of its own:
// the story made of the files as last read, the lint's warnings, the names
// nothing uses, and the exploration within a small budget. It reads only
// what it is handed (shared, unchanging texts and images), so that the
// reading goes on beside it; it stops early when asked to.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "explore/compact_story.h"
#include "explore/exploration.h"
#include "loader/kept_files.h"
#include "loader/story.h"
#include "lsp/document_store.h"
#include "lsp/problem.h"
#include "lsp/story_reading.h"

namespace plotweave::lsp {

struct Settings {
  // The aspect file: absolute, or relative to the story's root. Without it,
  // the one file of the root folder whose name ends in ".aspects" (the first
  // by name when there are several), else the file beside the root folder
  // named as it with ".aspects".
  std::optional<std::string> aspects;
  bool check_on_type = true;  // otherwise only on opening and saving
  std::uint32_t debounce_ms = 25;
  // How long the author pauses before the warnings and the exploration,
  // which take longer than the errors, are brought up to date.
  std::uint32_t analysis_delay_ms = 300;
  // The explicit search's budget of states (within what memory allows, see
  // search_budget); 0 for the fixpoint alone.
  std::uint64_t search_states = 200000;
  // Goals and intended endings, written as `plotweave explore --goal` and
  // `--ending` take them: the exploration finds each goal's soft locks and
  // points of no return, and the stuck states where no ending holds are dead
  // ends. One that names nothing in the story is left out, and the editor's
  // log says why.
  std::vector<std::string> goals;
  std::vector<std::string> endings;
};

// The exploration's budget: the states of the setting, refused as
// `plotweave explore --max-states` is, by the one rule of findings/command.h,
// when they could need more than half of the memory the process may use
// (the machine's, or less under a limit on the address space), the default
// then in their place, and never more than 128 MiB of states hold; the
// symbolic engine's nodes and the time limit kept small, so that an answer
// comes as the author pauses.
struct SearchBudget {
  std::uint64_t max_states = 0;
  std::uint64_t max_nodes = 0;
  std::chrono::milliseconds time_limit{0};
  std::optional<std::string> refused;  // why the setting was refused
};
// `with_goals` counts what goals need beside each state.
[[nodiscard]] SearchBudget search_budget(const explore::CompactStory& story,
                                         std::uint64_t wanted_states, bool with_goals = false);

struct AnalysisInput {
  std::string root;
  std::optional<std::string> aspect_path;
  std::shared_ptr<const loader::StoryWalk> walk;
  std::vector<ReadFile> files;  // as StoryReading::files()
  std::size_t first_tree_file = 0;
  bool loaded = false;  // no file has an error
  DocumentStore store;  // the documents as they were, over the disk
  Settings settings;
};

struct Analysis {
  std::shared_ptr<const loader::Story> story;
  // The texts analysed, by path: a warning of a file shows while the file's
  // text is the one analysed.
  std::map<std::string, std::shared_ptr<const SourceText>, std::less<>> texts;
  std::vector<Problem> warnings;
  // The exploration, when the story loaded without errors.
  std::shared_ptr<const explore::Exploration> exploration;
  // Why each event that can never happen cannot, a line each, by event id.
  std::map<std::uint64_t, std::vector<std::string>> never_why;
  SearchBudget budget;
  // Why goals or endings of the settings were left out, a line each.
  std::vector<std::string> refused_goals;
  // The events of each file in the story: the first id and how many.
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>, std::less<>> events_of;
  bool cancelled = false;
  std::string failure;  // why it ended early, when it failed
};

// Analyses `input`; `cancelled` is asked now and then.
[[nodiscard]] Analysis analyze(const AnalysisInput& input, const std::function<bool()>& cancelled);

}  // namespace plotweave::lsp
