// The files of a story tree read on several threads: each into an image of
// its own, the images merged into the story one by one in walk order.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <tl/expected.hpp>

#include "loader/definition_tree.h"
#include "loader/file_system.h"
#include "loader/load_error.h"
#include "loader/story.h"
#include "support/threads.h"

namespace plotweave::loader {

// The number of threads that loading uses: support::thread_count of the
// request that `jobs_variable` (the value of PLOTWEAVE_JOBS) makes, so at
// most the processors the process may run on, and 1 under a limit on the
// address space.
inline constexpr std::size_t kMaxJobs = support::kMaxThreads;
[[nodiscard]] std::size_t load_jobs(std::optional<std::string_view> jobs_variable);
// The same, from the environment.
[[nodiscard]] std::size_t load_jobs();

// The stages through which images go on several threads, each item known by
// its number: `hand_out` gives the next number, or nothing after the last
// (on one thread, in order); `read` makes the item's image (on any thread);
// `merge_names` merges its names into the story (on one thread, in order);
// `translate` puts its events in the story's ids (on any thread);
// `merge_events` appends them to the story (on one thread, in order: the
// names of one image go in while the events of one before it do); `drop`
// frees the image (on any thread). The allocator is the program's to tune
// (support::fix_allocator_for_threads).
struct ImageStages {
  std::function<std::optional<std::size_t>()> hand_out;
  std::function<void(std::size_t)> read;
  std::function<void(std::size_t)> merge_names;
  std::function<void(std::size_t)> translate;
  std::function<void(std::size_t)> merge_events;
  std::function<void(std::size_t)> drop;
};

// Runs `stages` on `threads` threads (at most the processors) with at most
// `tokens` items in flight. A thread that the system cannot start is a
// failed allocation (support::allocation_failed). The stages hand items over inside
// the threading library, which thread checkers cannot see into: every
// stage's start and end are marked on one lock, which shows them the order.
void run_image_stages(std::size_t threads, std::size_t tokens, const ImageStages& stages);

// How many runs of neighbouring files each thread reads, one image per run.
inline constexpr std::size_t kRunsPerThread = 2;

// Reads `files` into `story` as reading them one after another in their
// order would, on up to `jobs` threads, with a bounded number of images in
// flight. Ends at the first file in order that fails, with its error; files
// after it may have been read, but nothing of them reaches the story.
[[nodiscard]] tl::expected<void, DefinitionError> read_tree_files(const FileSystem& file_system,
                                                                  StoryDraft& story,
                                                                  std::span<const TreeFile> files,
                                                                  std::size_t jobs);

}  // namespace plotweave::loader
