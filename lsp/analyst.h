// The thread on which analyses run: one at a time, each stopped early when
// a newer one of the same story is asked for, its result handed back to the
// server's thread, which is woken to take it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "lsp/analysis.h"

namespace plotweave::lsp {

class Analyst {
 public:
  // `wake` is called on the analyst's thread whenever a result is ready.
  explicit Analyst(std::function<void()> wake);
  Analyst(const Analyst&) = delete;
  Analyst& operator=(const Analyst&) = delete;
  ~Analyst();

  // Analyses `input` for `story` (a key the caller chooses): a job of the
  // same story waiting to start is replaced, one running is asked to stop.
  void start(const void* story, AnalysisInput input);
  // Stops the job of `story`, waiting or running; its result never comes.
  void cancel(const void* story);

  struct Result {
    const void* story;
    std::shared_ptr<const Analysis> analysis;
  };
  // The results ready since the last call, in the order they were made.
  [[nodiscard]] std::vector<Result> take();
  // Waits until no job waits or runs.
  void wait_idle();

 private:
  struct Job {
    const void* story;
    std::shared_ptr<AnalysisInput> input;
    std::shared_ptr<std::atomic<bool>> stop;
  };
  void run(const std::stop_token& stop);

  std::function<void()> wake_;
  std::mutex lock_;
  std::condition_variable_any changed_;
  std::deque<Job> waiting_;
  std::optional<Job> running_;
  std::vector<Result> done_;
  std::jthread thread_;  // last: it starts once the rest is ready
};

}  // namespace plotweave::lsp
