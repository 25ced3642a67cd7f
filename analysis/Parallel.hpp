// Runs body(i) for i in [0, count) on several threads, each index once:
// the calling thread and up to threads - 1 workers of the shared pool (fewer
// when the pool is busy; see common/WorkPool.hpp). Results go to slots the
// body owns, so the outcome does not depend on the scheduling. The calling
// thread is the one that reports progress. The first exception a body
// throws is rethrown after every thread has stopped.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "common/WorkPool.hpp"

namespace korvane::analysis {

// done of total; called on the calling thread only.
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

// 0 threads: as many as the machine has.
inline unsigned ThreadCount(unsigned requested) {
  if (requested > 0) return requested;
  return std::max(1u, std::thread::hardware_concurrency());
}

template <typename Body>
void ParallelFor(std::int64_t count, unsigned threads, const Progress& progress, Body body) {
  if (count <= 0) {
    if (progress) progress(0, 0);
    return;
  }
  threads = ThreadCount(threads);
  const std::int64_t chunk = std::clamp<std::int64_t>(count / (64 * std::int64_t{threads}), 1, 256);
  std::atomic<std::int64_t> next{0};
  std::atomic<std::int64_t> done{0};
  std::atomic<bool> stop{false};
  std::exception_ptr failed;
  std::mutex failedMutex;

  auto work = [&](bool reporting) {
    try {
      while (!stop.load(std::memory_order_relaxed)) {
        const std::int64_t from = next.fetch_add(chunk);
        if (from >= count) break;
        const std::int64_t to = std::min(count, from + chunk);
        for (std::int64_t i = from; i < to; ++i) body(i);
        const std::int64_t now = done.fetch_add(to - from) + (to - from);
        if (reporting && progress) progress(now, count);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failedMutex);
      if (!failed) failed = std::current_exception();
      stop = true;
    }
  };

  {
    WorkPool::Job helpers = WorkPool::Shared().Start(threads - 1, [&] { work(false); });
    work(true);
    helpers.Wait();
  }
  if (failed) std::rethrow_exception(failed);
  if (progress) progress(count, count);
}

}  // namespace korvane::analysis
