// The run of `plotweave map`.
#include "map/run.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "explore/explore.h"
#include "map/graph.h"
#include "map/map_findings.h"
#include "support/display_text.h"
#include "support/output_buffer.h"

namespace plotweave::map {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

findings::Failure cannot_write(std::string_view output) {
  return {1, fmt::format("plotweave map: cannot write {}", support::display_text(output))};
}

// Whether writing `output` would write over what the story is read from: its
// file, its aspect file, or a definition file inside its folder. Paths that
// cannot be resolved are taken as they are.
bool overwrites_story(const std::string& output, const findings::StoryRequest& story) {
  namespace fs = std::filesystem;
  const auto resolved = [](const std::string& path) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(fs::path(path), error);
    return error ? fs::path(path).lexically_normal() : canonical;
  };
  const fs::path target = resolved(output);
  const fs::path root = resolved(story.story_path);
  if (target == root) return true;
  if (story.aspect_path && target == resolved(*story.aspect_path)) return true;
  if (target.extension() != ".pvd") return false;
  // Inside the folder: the folder's parts lead the target's.
  const auto mismatch = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  return mismatch.first == root.end();
}

}  // namespace

int run(const RunOptions& options, const findings::Context& context) {
  const bool to_file = !options.output.empty() && options.output != "-";
  if (to_file && overwrites_story(options.output, options.story)) {
    return findings::report(
        context.err,
        findings::usage_failure("map", fmt::format("-o {} would write into the story's own files",
                                                   support::display_text(options.output))));
  }
  auto loaded = findings::load_story(context, options.story, "map");
  if (!loaded) return findings::report(context.err, loaded.error());
  const explore::CompactStory compact = explore::compact_story(loaded->story);
  const MapStory story{loaded->story, compact, options.story.story_path};

  auto chosen = explore::explore_options(options.search, compact, std::move(loaded->goals), "map");
  if (!chosen) return findings::report(context.err, chosen.error());
  chosen->endings = std::move(loaded->endings);
  const explore::ExploreOptions& exploring = *chosen;

  // The story explored on a thread of its own while the graph every map is
  // drawn from is built: both only read the story.
  std::future<explore::Exploration> explored =
      std::async(std::launch::async,
                 [&compact, &exploring] { return explore::explore_story(compact, exploring); });
  const StoryGraph graph(story);
  const MapFindings findings(story, explored.get());

  Options map_options;
  map_options.format = options.format;
  map_options.max_events = options.max_events;
  map_options.title = options.story.story_path;

  std::unique_ptr<std::FILE, FileCloser> file;
  std::FILE* stream = context.out;
  if (to_file) {
    file.reset(std::fopen(options.output.c_str(), "wb"));
    if (file == nullptr) return findings::report(context.err, cannot_write(options.output));
    stream = file.get();
  }
  support::OutputBuffer out(stream);
  auto written = write_map(story, graph, findings, map_options, out);
  if (!written) {
    (void)out.finish();
    return findings::report(context.err, {1, fmt::format("plotweave map: {}", written.error())});
  }
  if (auto finished = out.finish(); !finished) {
    return findings::report(
        context.err, to_file
                         ? cannot_write(options.output)
                         : findings::Failure{1, std::string(support::to_string(finished.error()))});
  }
  if (file != nullptr && std::fclose(file.release()) != 0) {
    return findings::report(context.err, cannot_write(options.output));
  }
  return 0;
}

}  // namespace plotweave::map
