// plotweave map: the story as a picture. Events as nodes in boxes of their
// folders and files, arrows where one event brings about what another
// requires, coloured by what exploring the story found; written as one
// self-contained HTML page laid out by Graphviz, or as the DOT graph.
// Beyond `max_events` events the map shows one node per folder or file, and
// clicking one opens its own map, laid out in advance within a budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "map/graph.h"
#include "map/map_findings.h"
#include "support/output_buffer.h"

namespace plotweave::map {

enum class Format : std::uint8_t { Html, Dot };

// Most events drawn one by one in one map: dot lays out this many with a few
// short arrows each in under a second, and its time grows much faster than
// the events beyond (docs/performance.md). A map of events that still takes
// dot more than 5 s falls back to folders and files.
inline constexpr std::size_t kDefaultMaxEvents = 2000;

struct Options {
  Format format = Format::Html;
  std::size_t max_events = kDefaultMaxEvents;
  std::string title;  // the story's path as given, shown as the page's title
};

// What the map of one story is made of, for tests and for the writers.
struct MapSummary {
  std::size_t views = 0;        // maps laid out in the page
  std::size_t event_nodes = 0;  // events drawn one by one, over all views
  bool grouped = false;         // whether the first view shows folders or files
  // Whether a map of folders and files stands beside the first, a map of
  // every event too large to be read whole.
  bool overview = false;
};

// Writes the map of `story` to `out`, drawn from `graph` (built from the
// same story) and coloured by `findings`. Fails only when Graphviz fails (the
// message is the error's text); a failed write is the buffer's to report.
[[nodiscard]] tl::expected<MapSummary, std::string> write_map(const MapStory& story,
                                                              const StoryGraph& graph,
                                                              const MapFindings& findings,
                                                              const Options& options,
                                                              support::OutputBuffer& out);

}  // namespace plotweave::map
