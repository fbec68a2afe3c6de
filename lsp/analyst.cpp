// The analyst's thread and its queue of jobs.
#include "lsp/analyst.h"

#include <algorithm>

namespace plotweave::lsp {

// Runs analyses one after another on a thread of its own. Callers queue jobs; a job moves from
// `waiting_` to `running_` and, unless it was stopped, leaves a result in `done_` for `take` to
// hand over. These three are shared under `lock_`, and `changed_` tells both the thread and
// `wait_idle` that they may have changed.
Analyst::Analyst(std::function<void()> wake)
    : wake_(std::move(wake)), thread_([this](const std::stop_token& stop) { run(stop); }) {}

Analyst::~Analyst() {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    // With the queue empty, the thread's wait returns false once the stop is requested; a job left
    // here would still be started.
    waiting_.clear();
    if (running_) running_->stop->store(true);
  }
  thread_.request_stop();
  changed_.notify_all();
}

void Analyst::start(const void* story, AnalysisInput input) {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    std::erase_if(waiting_, [&](const Job& job) { return job.story == story; });
    if (running_ && running_->story == story) running_->stop->store(true);
    waiting_.push_back(Job{story, std::make_shared<AnalysisInput>(std::move(input)),
                           std::make_shared<std::atomic<bool>>(false)});
  }
  changed_.notify_all();
}

void Analyst::cancel(const void* story) {
  const std::lock_guard<std::mutex> guard(lock_);
  std::erase_if(waiting_, [&](const Job& job) { return job.story == story; });
  if (running_ && running_->story == story) running_->stop->store(true);
  std::erase_if(done_, [&](const Result& result) { return result.story == story; });
}

std::vector<Analyst::Result> Analyst::take() {
  const std::lock_guard<std::mutex> guard(lock_);
  return std::exchange(done_, {});
}

void Analyst::wait_idle() {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [&] { return waiting_.empty() && !running_; });
}

void Analyst::run(const std::stop_token& stop) {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> guard(lock_);
      if (!changed_.wait(guard, stop, [&] { return !waiting_.empty(); })) return;
      job = std::move(waiting_.front());
      waiting_.pop_front();
      // A copy that shares the stop flag, so that `start` and `cancel` can reach the job while it
      // runs outside the lock.
      running_ = job;
    }
    const std::atomic<bool>& stopped = *job.stop;
    auto analysis = std::make_shared<Analysis>(analyze(*job.input, [&] {
      return stopped.load(std::memory_order_relaxed) || stop.stop_requested();
    }));
    job.input.reset();
    bool ready = false;
    {
      const std::lock_guard<std::mutex> guard(lock_);
      running_.reset();
      // Asked again under the lock, since a cancel may come after the analysis ended but before
      // its result is queued.
      if (!job.stop->load() && !analysis->cancelled) {
        done_.push_back(Result{job.story, std::move(analysis)});
        ready = true;
      }
    }
    changed_.notify_all();
    // Called without the lock, so that the callback may itself call `take`.
    if (ready && wake_) wake_();
  }
}

}  // namespace plotweave::lsp
