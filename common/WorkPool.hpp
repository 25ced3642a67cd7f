// One set of worker threads for the whole plain stack, made once, so that a
// call that spreads its work over the cores does not pay for starting and
// joining threads each time.
//
// A job is shared work: one function that every thread running it calls,
// each taking the next piece from state the function shares (an atomic
// counter, say) until none is left. Start hands the function to up to k
// workers and returns at once; the calling thread then does its own share
// by calling the function itself, and waits for the helpers, fully or with
// a timeout (the Python module polls for signals between waits).
//
// Never a deadlock: a job gets only workers that are idle when it starts,
// and none that are busy. A job started while the pool is busy (from inside
// another job's function, or by a second thread calling at the same time)
// gets fewer helpers or none, and its calling thread then does the whole
// work alone. No temporary thread is made for it: a busy pool means busy
// cores, and more threads would only queue for them. Likewise a worker that
// cannot be created leaves the pool smaller: no work is lost, since the
// calling thread's own share runs until nothing is left.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane {

class WorkPool {
 public:
  class Job;

  // A pool of up to `workers` threads, made at its first job.
  explicit WorkPool(unsigned workers);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // The program's pool: one worker fewer than the machine has cores, the
  // calling thread being the last. In the child of a fork it is a new pool
  // (the parent's workers do not exist there).
  static WorkPool& Shared();

  // Hands share to up to `helpers` idle workers, which call it once each.
  // The caller keeps share's state alive until the job has been waited for
  // (the Job's destructor waits).
  Job Start(unsigned helpers, std::function<void()> share);

  // The workers the pool has (made or to be made).
  unsigned Size() const { return wanted_; }

 private:
  struct State;
  void MakeWorkers();  // called with mutex_ held
  void Serve();

  const unsigned wanted_;
  std::mutex mutex_;  // guards what follows
  std::condition_variable wake_;
  std::vector<std::thread> workers_;
  bool made_ = false;
  bool stop_ = false;
  unsigned idle_ = 0;  // workers neither running a share nor promised one
  std::deque<std::shared_ptr<State>> queue_;  // one entry per promised helper
};

// A started job. Waiting ends when every helper has returned from its share.
class WorkPool::Job {
 public:
  Job() = default;
  Job(Job&&) noexcept = default;
  Job& operator=(Job&& other) noexcept;
  ~Job();

  // The workers that took the job; 0 when the pool was busy.
  unsigned Helpers() const { return helpers_; }

  // True when every helper has returned; false when the timeout ran out first.
  bool WaitFor(std::chrono::nanoseconds timeout);

  // Waits for every helper, then rethrows the first exception a helper's
  // share threw.
  void Wait();

 private:
  friend class WorkPool;
  std::shared_ptr<State> state_;
  unsigned helpers_ = 0;
};

}  // namespace korvane
