// Work over many elements with the Python lock released, on one thread per
// core: the calling thread and helpers from the shared pool (fewer when it
// is busy: see common/WorkPool.hpp). Ctrl-C is honoured: every tenth of a
// second the calling thread takes the lock to let the interpreter run its
// signal handlers, between its own elements and, once it has no more to
// take, while it waits for the others; inside a long element the engine's
// own loops make the same check (common/Interrupt.hpp). When one raises
// (KeyboardInterrupt), every thread stops, inside the element in hand too,
// and the exception propagates. (The calling thread works rather than only waits: on a busy
// machine a helper may wait for a core behind every thread already waiting
// for one, and a short call would mostly wait for its helpers.)
#pragma once

#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/Interrupt.hpp"
#include "common/WorkPool.hpp"

namespace korvane::python {

namespace py = pybind11;

// How often a long call lets the interpreter see a signal.
inline constexpr std::chrono::milliseconds kSignalInterval{100};

// Raised out of work that found a signal's handler raising; the Python
// exception is already set.
struct Interrupted {};

// Runs the interpreter's signal handlers; throws Interrupted when one
// raised. Call with the lock released, from the thread that released it.
inline void CheckSignals() {
  const py::gil_scoped_acquire locked;
  if (PyErr_CheckSignals() != 0) throw Interrupted{};
}

// The check the engine's long loops make on the calling thread
// (common/Interrupt.hpp), inside one element: true when a signal's handler
// raised, the Python exception then set.
inline bool PythonAskedToStop() {
  const py::gil_scoped_acquire locked;
  return PyErr_CheckSignals() != 0;
}

// Calls CheckSignals at most once per kSignalInterval: for the progress
// callbacks of the analysis library, which run on the calling thread.
class SignalPoll {
 public:
  void operator()() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kSignalInterval) return;
    last_ = now;
    CheckSignals();
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The refusals of a run, by element index.
using Refusals = std::vector<std::pair<std::size_t, std::string>>;

// Runs work(i) for i = 0 .. count - 1, in chunks taken in order; work
// returns a refusal or nothing. With firstOnly, stops taking elements past
// the first refusal found so far and returns that one alone (the first by
// index); otherwise every element is done and every refusal returned,
// sorted by index. Call with the lock held; it is released meanwhile.
// Throws Interrupted (the Python exception set) when a signal's handler
// raised.
//
// prepare(begin, end), where given, runs on the thread that takes each
// chunk before its elements: work done for a whole chunk at once. Where it
// returns a bool, true means that it did every element of the chunk, and
// work is not called for them.
template <typename Work, typename Prepare>
Refusals ForEachElement(std::size_t count, std::size_t chunk, bool firstOnly, Work work,
                        Prepare prepare) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first{kNone};
  std::atomic<bool> stop{false};
  std::mutex mutex;  // guards found
  Refusals found;

  auto offer = [&](std::size_t i, std::string message) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (firstOnly) {
      if (i >= first.load(std::memory_order_relaxed)) return;
      first.store(i, std::memory_order_relaxed);
      found.assign(1, {i, std::move(message)});
    } else {
      found.emplace_back(i, std::move(message));
    }
  };
  auto open = [&](std::size_t i) {
    return !stop.load(std::memory_order_relaxed) && i < first.load(std::memory_order_relaxed);
  };
  // Runs chunks until none is left; between elements, poll() may stop it.
  auto run = [&](auto&& poll) {
    for (;;) {
      const std::size_t begin = next.fetch_add(chunk);
      if (begin >= count || !open(begin)) return;
      const std::size_t end = std::min(count, begin + chunk);
      if constexpr (std::is_same_v<std::invoke_result_t<Prepare&, std::size_t, std::size_t>,
                                   bool>) {
        if (prepare(begin, end)) {
          poll();
          continue;
        }
      } else {
        prepare(begin, end);
      }
      for (std::size_t i = begin; i < end && open(i); ++i) {
        try {
          if (std::optional<std::string> message = work(i)) offer(i, std::move(*message));
        } catch (const std::exception& e) {
          offer(i, std::string("Unexpected failure: ") + e.what());
        }
        poll();
      }
    }
  };

  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t chunks = (count + chunk - 1) / chunk;
  InterruptScope inside(&PythonAskedToStop);
  try {
    const py::gil_scoped_release unlocked;
    if (chunks <= 1) {
      run([] {});  // one chunk is short: no pool and no wait
    } else {
      WorkPool::Job helpers = WorkPool::Shared().Start(
          static_cast<unsigned>(std::min(cores, chunks) - 1), [&] { run([] {}); });
      bool interrupted = false;
      auto interrupt = [&] {
        try {
          CheckSignals();
        } catch (const Interrupted&) {
          interrupted = true;
          stop = true;
          inside.Stop();  // and the helpers inside long elements
        }
      };
      // The clock is read every 16 elements: a few nanoseconds apiece.
      std::size_t sinceClock = 0;
      auto last = std::chrono::steady_clock::now();
      run([&] {
        if (interrupted || ++sinceClock < 16) return;
        sinceClock = 0;
        const auto now = std::chrono::steady_clock::now();
        if (now - last < kSignalInterval) return;
        last = now;
        interrupt();
      });
      while (!helpers.WaitFor(kSignalInterval)) {
        if (!interrupted) interrupt();
      }
      helpers.Wait();
      if (interrupted) throw Interrupted{};
    }
  } catch (const korvane::Interrupted&) {
    throw Interrupted{};  // the check inside an element found the signal
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return found;
}

template <typename Work>
Refusals ForEachElement(std::size_t count, std::size_t chunk, bool firstOnly, Work work) {
  return ForEachElement(count, chunk, firstOnly, std::move(work), [](std::size_t, std::size_t) {});
}

}  // namespace korvane::python
