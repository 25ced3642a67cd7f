// The hook that stops one long computation: polls throw only inside a scope
// whose check said stop, the check runs only on the thread that installed
// it, the helpers of a job started in the scope stop with it, and a new
// scope starts with a fresh flag. Every loop here ends by a deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/Interrupt.hpp"
#include "common/WorkPool.hpp"

namespace korvane {
namespace {

std::atomic<bool> stopAsked{false};
std::atomic<int> checks{0};
std::atomic<bool> checkedOffThread{false};
std::thread::id installer;

bool Check() {
  ++checks;
  if (std::this_thread::get_id() != installer) checkedOffThread = true;
  return stopAsked.load();
}

constexpr auto kDeadline = std::chrono::seconds(20);

// Polls until Interrupted is thrown (true) or the deadline passes (false).
bool PollUntilInterrupted() {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  try {
    while (std::chrono::steady_clock::now() < end)
      for (int k = 0; k < 4096; ++k) PollInterrupt();
  } catch (const Interrupted&) {
    return true;
  }
  return false;
}

void PollFor(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end)
    for (int k = 0; k < 4096; ++k) PollInterrupt();
}

class InterruptHook : public ::testing::Test {
 protected:
  void SetUp() override {
    stopAsked = false;
    checks = 0;
    checkedOffThread = false;
    installer = std::this_thread::get_id();
  }
};

TEST_F(InterruptHook, PollsOutsideAScopeNeverThrow) {
  stopAsked = true;
  EXPECT_NO_THROW(PollFor(std::chrono::milliseconds(200)));
  EXPECT_EQ(checks.load(), 0);
}

TEST_F(InterruptHook, AScopeStopsWhenItsCheckSaysSoAndNotBefore) {
  const InterruptScope scope(&Check);
  EXPECT_NO_THROW(PollFor(std::chrono::milliseconds(300)));
  EXPECT_GT(checks.load(), 0);  // asked, at most every kInterruptInterval
  EXPECT_LE(checks.load(), 300 / kInterruptInterval.count() + 1);
  stopAsked = true;
  EXPECT_TRUE(PollUntilInterrupted());
}

TEST_F(InterruptHook, HelpersStopWithTheCallAndOnlyTheInstallerIsAsked) {
  WorkPool pool(2);
  std::atomic<int> stopped{0};
  std::atomic<int> running{0};
  {
    const InterruptScope scope(&Check);
    WorkPool::Job job = pool.Start(2, [&] {
      ++running;
      if (PollUntilInterrupted()) ++stopped;
    });
    ASSERT_EQ(job.Helpers(), 2u);
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (running.load() < 2 && std::chrono::steady_clock::now() < end)
      std::this_thread::yield();
    stopAsked = true;
    EXPECT_TRUE(PollUntilInterrupted());  // the calling thread's own check
    job.Wait();
  }
  EXPECT_EQ(stopped.load(), 2);
  EXPECT_FALSE(checkedOffThread.load());

  // The pool works on, and a new scope starts with its flag down.
  stopAsked = false;
  std::atomic<int> pieces{0};
  {
    const InterruptScope scope(&Check);
    WorkPool::Job job = pool.Start(2, [&] {
      PollFor(std::chrono::milliseconds(100));
      ++pieces;
    });
    job.Wait();
  }
  EXPECT_EQ(pieces.load(), 2);
}

TEST_F(InterruptHook, StopFromTheBindingReachesHelpers) {
  // A binding that learnt of the interruption itself (between elements)
  // sets the flag, and a helper inside a long element stops.
  WorkPool pool(1);
  std::atomic<bool> stopped{false};
  const InterruptScope scope(&Check);
  WorkPool::Job job = pool.Start(1, [&] { stopped = PollUntilInterrupted(); });
  ASSERT_EQ(job.Helpers(), 1u);
  InterruptScope inner(&Check);  // nested: leaves the outer scope in place
  inner.Stop();
  job.Wait();
  EXPECT_TRUE(stopped.load());
  EXPECT_TRUE(PollUntilInterrupted());
}

}  // namespace
}  // namespace korvane
