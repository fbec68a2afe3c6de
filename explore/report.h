// The three forms of an exploration's report: text for people, JSON for
// scripts and editors (a versioned contract, streamed), SARIF for code
// scanning. Names and places come from the loaded story.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "explore/compact_story.h"
#include "explore/exploration.h"
#include "explore/explore.h"
#include "findings/gates.h"
#include "loader/story.h"
#include "support/output_buffer.h"

namespace plotweave::explore {

struct ReportInput {
  const loader::Story& story;
  const CompactStory& compact;
  const Exploration& exploration;
  std::string_view story_path;  // as given on the command line
  bool paths = false;           // a shortest path to every reachable event (text)
  bool inline_paths = false;    // JSON: each path as its steps, not as a node of the tree
  // The goals and endings as resolved, in the order given.
  std::span<const GoalTarget> goals = {};
  std::span<const GoalTarget> endings = {};
  // The kinds that fail the run (--fail-on): their findings are errors.
  findings::Gates gates = {};
  // Whether an aspect file was read beside the definition files, which the
  // count of files leaves out.
  bool aspect_file = false;
  // The absolute URI of the story's root, for SARIF; empty when unknown.
  std::string_view root_uri = {};
  // The engines asked for: a search that stored nothing says why.
  EngineChoice engine = EngineChoice::Auto;
};

// The version of the JSON contract that write_json writes.
inline constexpr std::uint64_t kJsonVersion = 2;

void write_text(const ReportInput& input, support::OutputBuffer& out);
void write_json(const ReportInput& input, support::OutputBuffer& out);
void write_sarif(const ReportInput& input, support::OutputBuffer& out);

// A file's path (as load errors print it) relative to the story root: the
// folder the story path names, or for a story of one file the folder holding
// it. A file elsewhere (an aspect file) keeps its path as given.
[[nodiscard]] std::string_view path_below_root(std::string_view story_path, std::string_view file);

}  // namespace plotweave::explore
