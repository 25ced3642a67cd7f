#include "common/WorkPool.hpp"

#include "common/Interrupt.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#endif

namespace korvane {

struct WorkPool::State {
  std::function<void()> Share;
  std::mutex Mutex;  // guards what follows
  std::condition_variable Finished;
  unsigned Running = 0;  // helpers not yet returned
  std::exception_ptr Failed;
};

WorkPool::WorkPool(unsigned workers) : wanted_(workers) {}

WorkPool::~WorkPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

namespace {

std::atomic<WorkPool*> shared{nullptr};

unsigned SharedSize() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? cores - 1 : 0;
}

#if defined(__unix__) || defined(__APPLE__)
// The child of a fork has only the forking thread: the parent's pool, whose
// workers are gone and whose lock another thread may have held, is left as
// it is (never freed) and the child gets a pool of its own.
void RenewAfterFork() { shared.store(new WorkPool(SharedSize())); }
#endif

}  // namespace

WorkPool& WorkPool::Shared() {
  static const bool made = [] {
    shared.store(new WorkPool(SharedSize()));  // lives as long as the program
#if defined(__unix__) || defined(__APPLE__)
    pthread_atfork(nullptr, nullptr, RenewAfterFork);
#endif
    return true;
  }();
  (void)made;
  return *shared.load();
}

void WorkPool::MakeWorkers() {
  made_ = true;
  workers_.reserve(wanted_);
  for (unsigned k = 0; k < wanted_; ++k) {
    try {
      workers_.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the pool stays smaller
    }
    ++idle_;
  }
}

WorkPool::Job WorkPool::Start(unsigned helpers, std::function<void()> share) {
  Job job;
  job.state_ = std::make_shared<State>();
  if (helpers == 0) return job;
  // The helpers stop with the calling thread's call (common/Interrupt.hpp).
  if (InterruptToken* token = CurrentInterruptToken()) {
    job.state_->Share = [token, share = std::move(share)] {
      const InterruptTokenScope scope(token);
      share();
    };
  } else {
    job.state_->Share = std::move(share);
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!made_) MakeWorkers();
    // Only idle workers are promised: each entry queued is taken at once by
    // a worker that has nothing else to do.
    job.helpers_ = std::min(helpers, idle_);
    if (job.helpers_ == 0) return job;
    idle_ -= job.helpers_;
    job.state_->Running = job.helpers_;
    for (unsigned k = 0; k < job.helpers_; ++k) queue_.push_back(job.state_);
  }
  if (job.helpers_ == 1) {
    wake_.notify_one();
  } else {
    wake_.notify_all();
  }
  return job;
}

void WorkPool::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing promised is left
    const std::shared_ptr<State> state = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    std::exception_ptr failed;
    try {
      state->Share();
    } catch (...) {
      failed = std::current_exception();
    }
    // Idle again before the job is seen finished, so that a job started
    // right after this one was waited for can have this worker again.
    lock.lock();
    ++idle_;
    const std::lock_guard<std::mutex> done(state->Mutex);
    if (failed && !state->Failed) state->Failed = std::move(failed);
    if (--state->Running == 0) state->Finished.notify_all();
  }
}

WorkPool::Job& WorkPool::Job::operator=(Job&& other) noexcept {
  if (this != &other) {
    if (state_) (void)WaitFor(std::chrono::nanoseconds::max());
    state_ = std::move(other.state_);
    helpers_ = other.helpers_;
  }
  return *this;
}

WorkPool::Job::~Job() {
  if (state_) (void)WaitFor(std::chrono::nanoseconds::max());
}

bool WorkPool::Job::WaitFor(std::chrono::nanoseconds timeout) {
  if (!state_) return true;
  std::unique_lock<std::mutex> lock(state_->Mutex);
  auto finished = [&] { return state_->Running == 0; };
  if (timeout == std::chrono::nanoseconds::max()) {
    state_->Finished.wait(lock, finished);
    return true;
  }
  return state_->Finished.wait_for(lock, timeout, finished);
}

void WorkPool::Job::Wait() {
  if (!state_) return;
  (void)WaitFor(std::chrono::nanoseconds::max());
  std::exception_ptr failed;
  {
    const std::lock_guard<std::mutex> lock(state_->Mutex);
    failed = std::exchange(state_->Failed, nullptr);
  }
  if (failed) std::rethrow_exception(failed);
}

}  // namespace korvane
