// Parallel reading of a tree's files with a oneTBB pipeline: handing out the
// files in order, reading each into an image on any thread, merging the
// images in order on one thread at a time.
#include "loader/parallel_load.h"

#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "loader/file_image.h"
#include "support/out_of_memory.h"

namespace plotweave::loader {

namespace {

// The pipeline orders its stages, but inside the TBB library, which thread
// checkers cannot see into. Under ThreadSanitizer each stage marks its start
// and, on every way out, its end on a lock, which makes that order visible to
// the checker. The lock is the process's, not the run's: a lock on the stack
// would share its memory with what a later run keeps there, and the checker
// would take the reuse for a race on the lock itself. Other builds mark
// nothing.
#if defined(__SANITIZE_THREAD__)
#define PLOTWEAVE_MARK_STAGES 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLOTWEAVE_MARK_STAGES 1
#endif
#endif

class Stage {
 public:
  Stage() { mark(); }
  ~Stage() { mark(); }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

 private:
#if defined(PLOTWEAVE_MARK_STAGES)
  static void mark() {
    static std::mutex lock;
    const std::lock_guard<std::mutex> marked(lock);
  }
#else
  static void mark() {}
#endif
};

}  // namespace

std::size_t load_jobs(std::optional<std::string_view> jobs_variable) {
  return support::thread_count(support::jobs_requested(jobs_variable));
}

std::size_t load_jobs() { return support::thread_count_from_environment(); }

void run_image_stages(std::size_t threads, std::size_t tokens, const ImageStages& stages) {
  { const Stage started; }
  const auto step = [](const std::function<void(std::size_t)>& stage) {
    return [&stage](std::size_t number) {
      const Stage marked;
      stage(number);
      return number;
    };
  };
  // Never more than the processors: a larger arena changes nothing but
  // makes the library warn on standard error.
  tbb::task_arena arena(static_cast<int>(std::min(threads, support::processors_available())));
  try {
    arena.execute([&] {
      tbb::parallel_pipeline(std::max<std::size_t>(tokens, 2),
                             tbb::make_filter<void, std::size_t>(
                                 tbb::filter_mode::serial_in_order,
                                 [&](tbb::flow_control& control) -> std::size_t {
                                   const Stage marked;
                                   const std::optional<std::size_t> number = stages.hand_out();
                                   if (!number) control.stop();
                                   return number.value_or(0);
                                 }) &
                                 tbb::make_filter<std::size_t, std::size_t>(
                                     tbb::filter_mode::parallel, step(stages.read)) &
                                 tbb::make_filter<std::size_t, std::size_t>(
                                     tbb::filter_mode::serial_in_order, step(stages.merge_names)) &
                                 tbb::make_filter<std::size_t, std::size_t>(
                                     tbb::filter_mode::parallel, step(stages.translate)) &
                                 tbb::make_filter<std::size_t, std::size_t>(
                                     tbb::filter_mode::serial_in_order, step(stages.merge_events)) &
                                 tbb::make_filter<std::size_t, void>(tbb::filter_mode::parallel,
                                                                     [&](std::size_t number) {
                                                                       const Stage marked;
                                                                       stages.drop(number);
                                                                     }));
    });
  } catch (const std::exception&) {
    // The library's one failure here: a thread the system cannot start, for
    // want of memory as a rule, which the story would soon run out of too.
    support::allocation_failed();
  }
  { const Stage ended; }
}

tl::expected<void, DefinitionError> read_tree_files(const FileSystem& file_system,
                                                    StoryDraft& story,
                                                    std::span<const TreeFile> files,
                                                    std::size_t jobs) {
  if (jobs <= 1 || files.size() <= 1) {
    if (auto merged = merge_image(story, read_file_image(file_system, files)); !merged) {
      return merged;
    }
    return {};
  }

  // The files go out in runs of neighbours, each read into one image: most
  // names of a run recur from file to file, so an image holds each once and
  // the merge, the one part that runs on one thread, resolves each once.
  // Several runs per thread keep the threads busy to the end; a bounded
  // number in flight keeps the images held at once small beside the story.
  const std::size_t threads = std::min(jobs, files.size());
  const std::size_t runs = std::min(files.size(), threads * kRunsPerThread);
  const std::size_t tokens = threads + 2;
  const auto run_end = [&](std::size_t run) { return files.size() * run / runs; };
  // The image of each run, from its reading to its freeing. The stages pass
  // only the run's number.
  std::vector<std::unique_ptr<FileImage>> images(runs);
  std::vector<std::optional<ImageIds>> ids(runs);        // of each image whose names merged
  std::vector<std::optional<ImageEvents>> events(runs);  // and its events, translated
  std::vector<EventRoom::Placement> placements(runs);
  EventRoom room(story, runs);
  tl::expected<void, DefinitionError> result;
  std::atomic<bool> failed{false};
  std::size_t next = 0;
  ImageStages stages;
  stages.hand_out = [&]() -> std::optional<std::size_t> {
    if (next == runs || failed.load(std::memory_order_relaxed)) return std::nullopt;
    return next++;
  };
  stages.read = [&](std::size_t run) {
    const std::size_t begin = run_end(run);
    images[run] = std::make_unique<FileImage>(
        read_file_image(file_system, files.subspan(begin, run_end(run + 1) - begin)));
  };
  stages.merge_names = [&](std::size_t run) {
    if (!result) return;
    auto merged = merge_image_names(story, *images[run]);
    if (merged) {
      placements[run] = room.place(*images[run]);
      ids[run] = std::move(*merged);
    } else {
      result = tl::unexpected(std::move(merged.error()));
      failed.store(true, std::memory_order_relaxed);
    }
  };
  stages.translate = [&](std::size_t run) {
    if (!ids[run]) return;
    events[run] = placements[run].in_room
                      ? write_image_events(story, *images[run], *ids[run], placements[run].at)
                      : translate_image_events(*images[run], *ids[run]);
  };
  stages.merge_events = [&](std::size_t run) {
    if (!events[run]) return;
    if (!events[run]->written_end) room.make_room(story, placements[run]);
    append_image_events(story, *images[run], *ids[run], *events[run]);
  };
  stages.drop = [&](std::size_t run) {
    events[run].reset();
    ids[run].reset();
    images[run].reset();
  };
  run_image_stages(threads, tokens, stages);
  return result;
}

}  // namespace plotweave::loader
