// The work pool: every piece of shared work done once across many jobs and
// callers, nested jobs from its workers finishing on their calling threads,
// a helper's exception reaching the caller, and a wait with a timeout
// returning while a helper is held. Every wait here ends on an event.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__unix__)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "common/WorkPool.hpp"

namespace korvane {
namespace {

// Shared work over `size` indices: each thread that runs it takes the next
// index until none is left.
struct Indices {
  explicit Indices(std::size_t size) : Hits(size) {}
  void Share() {
    for (std::size_t i = Next++; i < Hits.size(); i = Next++) ++Hits[i];
  }
  std::atomic<std::size_t> Next{0};
  std::vector<std::atomic<int>> Hits;
};

struct PoolCase {
  unsigned Workers;
  unsigned Helpers;  // asked for by each job
  unsigned Callers;  // threads starting jobs at the same time
};

class WorkPoolCases : public ::testing::TestWithParam<PoolCase> {};

TEST_P(WorkPoolCases, EachIndexOnceAcrossRepeatedJobs) {
  const PoolCase& c = GetParam();
  constexpr int kJobs = 300;
  WorkPool pool(c.Workers);
  struct Tally {
    unsigned Helpers = 0;
    int Shares = 0;  // calls of the share, the caller's own among them
    std::vector<int> Wrong;  // jobs where some index was not done once
  };
  std::vector<Tally> tallies(c.Callers);
  auto call = [&](Tally& tally) {
    for (int job = 0; job < kJobs; ++job) {
      Indices work(1000);
      std::atomic<int> shares{0};
      WorkPool::Job helpers = pool.Start(c.Helpers, [&] {
        ++shares;
        work.Share();
      });
      ++shares;
      work.Share();
      helpers.Wait();
      tally.Helpers += helpers.Helpers();
      tally.Shares += shares;
      for (const std::atomic<int>& hit : work.Hits) {
        if (hit != 1) {
          tally.Wrong.push_back(job);
          break;
        }
      }
    }
  };
  std::vector<std::thread> others;
  for (unsigned k = 1; k < c.Callers; ++k) others.emplace_back(call, std::ref(tallies[k]));
  call(tallies[0]);
  for (std::thread& other : others) other.join();

  for (const Tally& tally : tallies) {
    EXPECT_TRUE(tally.Wrong.empty()) << "first wrong job " << tally.Wrong.front();
    // Every helper a job was given called the share once.
    EXPECT_EQ(tally.Shares, kJobs + static_cast<int>(tally.Helpers));
  }
  if (c.Callers == 1) {
    // Alone, each job finds every worker idle again: none is lost.
    EXPECT_EQ(tallies[0].Helpers, kJobs * std::min(c.Workers, c.Helpers));
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, WorkPoolCases,
                         ::testing::Values(PoolCase{0, 3, 1}, PoolCase{1, 1, 1},
                                           PoolCase{3, 8, 1}, PoolCase{2, 0, 1},
                                           PoolCase{2, 2, 2}));

// A latch that every participant of a job passes only once all are in.
class Gate {
 public:
  void Expect(unsigned count) {
    const std::lock_guard<std::mutex> lock(mutex_);
    expected_ = count;
    changed_.notify_all();
  }
  void ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return arrived_ == expected_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned arrived_ = 0;
  unsigned expected_ = 0;
};

TEST(WorkPool, NestedJobsFromWorkersRunOnTheirCallers) {
  WorkPool pool(2);
  Gate everyoneIn, everyoneStarted;
  std::mutex mutex;  // guards what follows
  std::vector<unsigned> innerHelpers;
  std::vector<int> innerWrong;
  auto outer = [&] {
    // Every worker is inside the outer job before any inner job starts, and
    // stays there until every inner job has started: the pool is busy for
    // each of them.
    everyoneIn.ArriveAndWait();
    Indices work(500);
    WorkPool::Job inner = pool.Start(2, [&] { work.Share(); });
    everyoneStarted.ArriveAndWait();
    work.Share();
    inner.Wait();
    int wrong = 0;
    for (const std::atomic<int>& hit : work.Hits) wrong += hit != 1;
    const std::lock_guard<std::mutex> lock(mutex);
    innerHelpers.push_back(inner.Helpers());
    innerWrong.push_back(wrong);
  };
  WorkPool::Job job = pool.Start(2, outer);
  ASSERT_EQ(job.Helpers(), 2u);
  everyoneIn.Expect(job.Helpers() + 1);
  everyoneStarted.Expect(job.Helpers() + 1);
  outer();
  job.Wait();
  EXPECT_EQ(innerHelpers, (std::vector<unsigned>{0, 0, 0}));
  EXPECT_EQ(innerWrong, (std::vector<int>{0, 0, 0}));
}

TEST(WorkPool, AHelpersExceptionReachesTheCaller) {
  WorkPool pool(1);
  const std::thread::id caller = std::this_thread::get_id();
  WorkPool::Job job = pool.Start(1, [&] {
    if (std::this_thread::get_id() != caller) throw std::runtime_error("failed in a helper");
  });
  ASSERT_EQ(job.Helpers(), 1u);
  try {
    job.Wait();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "failed in a helper");
  }
}

TEST(WorkPool, AWaitWithATimeoutReturnsWhileAHelperIsHeld) {
  WorkPool pool(1);
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  WorkPool::Job job = pool.Start(1, [&] {
    released.wait();
    finished = true;
  });
  ASSERT_EQ(job.Helpers(), 1u);
  EXPECT_FALSE(job.WaitFor(std::chrono::milliseconds(20)));
  EXPECT_FALSE(finished);
  release.set_value();
  job.Wait();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(job.WaitFor(std::chrono::nanoseconds(0)));
}

#if defined(__unix__)
// The child of a fork has none of the parent's workers: its jobs still end.
TEST(WorkPool, TheSharedPoolWorksInTheChildOfAFork) {
  if (WorkPool::Shared().Size() == 0) GTEST_SKIP() << "one core: the shared pool has no workers";
  {
    Indices work(100);
    WorkPool::Job before = WorkPool::Shared().Start(1, [&] { work.Share(); });
    work.Share();
    before.Wait();
    ASSERT_EQ(before.Helpers(), 1u);  // the parent's workers exist
  }
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    Indices work(1000);
    WorkPool::Job job = WorkPool::Shared().Start(1, [&] { work.Share(); });
    work.Share();
    job.Wait();
    int wrong = 0;
    for (const std::atomic<int>& hit : work.Hits) wrong += hit != 1;
    _exit(wrong == 0 && job.Helpers() == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
}  // namespace korvane
