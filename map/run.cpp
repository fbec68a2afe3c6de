// The run of `plotweave map`.
#include "map/run.h"

#include <fmt/format.h>

#include <cstdio>
#include <future>
#include <memory>

#include "map/drawing.h"
#include "map/exploration_findings.h"
#include "map/findings.h"
#include "map/graph.h"
#include "map/story_source.h"
#include "support/output_buffer.h"

namespace plotweave::map {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

findings::Failure cannot_write(const std::string& output) {
  return {1, fmt::format("plotweave map: cannot write {}", display_text(output))};
}

}  // namespace

int run(const RunOptions& options, const findings::Context& context) {
  auto loaded = findings::load_story(context, options.story, "map");
  if (!loaded) return findings::report(context.err, loaded.error());
  const StorySource source(loaded->story, options.story.story_path);
  std::optional<std::uint64_t> max_states;
  if (options.max_states) {
    const auto limit =
        findings::max_states_for(source.compact(), !loaded->goals.empty(), options.max_states);
    if (!limit) {
      return findings::report(
          context.err,
          findings::usage_failure("map", findings::to_string(limit.error(), "--max-states")));
    }
    max_states = *limit;
  }
  // The story explored on a thread of its own while the graph every map is
  // drawn from is built: both only read the story.
  std::future<Findings> explored = std::async(
      std::launch::async,
      [&source, &options, max_states, goals = std::move(loaded->goals)]() mutable {
        return explore_findings(source, max_states, options.max_events, std::move(goals));
      });
  const StoryGraph graph(source);
  const Findings found = explored.get();
  Options drawing;
  drawing.format = options.format;
  drawing.max_events = options.max_events;
  drawing.title = options.story.story_path;

  const bool to_file = !options.output.empty() && options.output != "-";
  std::unique_ptr<std::FILE, FileCloser> file;
  std::FILE* stream = context.out;
  if (to_file) {
    file.reset(std::fopen(options.output.c_str(), "wb"));
    if (file == nullptr) return findings::report(context.err, cannot_write(options.output));
    stream = file.get();
  }
  support::OutputBuffer out(stream);
  auto written = write_map(source, graph, found, drawing, out);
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
