#include "tarnex/internal/tasker/tasker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/wait.hpp"

namespace flutter::tasker {
namespace {

using tarnex::testing::WaitUntil;

// A queue whose wake-up counts hand-overs, so a test knows when a caller is waiting.
struct CountedQueue {
  std::atomic<int> queued{0};
  std::unique_ptr<Tasker> queue = New([this] { queued++; });
};

TEST(Tasker, ExecuteTasksWithNoCallerRunsNothing) {
  CountedQueue q;
  q.queue->ExecuteTasks();
  EXPECT_EQ(q.queued, 0);
}

TEST(Tasker, RunsWaitingCallersInArrivalOrderAndReleasesEachAfterItsTask) {
  CountedQueue q;
  std::mutex mu;
  std::vector<int> ran;
  std::atomic<int> returned{0};
  std::atomic<bool> caller_returned[3] = {false, false, false};
  auto caller = [&](int id) {
    EXPECT_TRUE(q.queue->Do([&, id] {
      std::lock_guard lock(mu);
      ran.push_back(id);
      // The caller is still waiting while its task runs.
      EXPECT_FALSE(caller_returned[id]);
    }));
    caller_returned[id] = true;
    returned++;
  };
  std::thread a(caller, 1);
  ASSERT_TRUE(WaitUntil([&] { return q.queued == 1; }));
  std::thread b(caller, 2);
  ASSERT_TRUE(WaitUntil([&] { return q.queued == 2; }));
  EXPECT_EQ(returned, 0);

  q.queue->ExecuteTasks();
  a.join();
  b.join();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(returned, 2);
}

TEST(Tasker, CallerArrivingDuringADrainIsServedBySameDrain) {
  CountedQueue q;
  std::thread late;
  std::atomic<bool> late_ran{false};
  std::thread first([&] {
    q.queue->Do([&] {
      late = std::thread([&] { q.queue->Do([&] { late_ran = true; }); });
      ASSERT_TRUE(WaitUntil([&] { return q.queued == 2; }));
    });
  });
  ASSERT_TRUE(WaitUntil([&] { return q.queued == 1; }));
  q.queue->ExecuteTasks();
  EXPECT_TRUE(late_ran);
  first.join();
  late.join();
}

TEST(Tasker, PostRunsAtTheNextDrainWithoutWaiting) {
  CountedQueue q;
  int ran = 0;
  q.queue->Post([&] { ran++; });
  EXPECT_EQ(q.queued, 1);
  EXPECT_EQ(ran, 0);
  q.queue->ExecuteTasks();
  EXPECT_EQ(ran, 1);
}

TEST(Tasker, CloseReleasesWaitingCallersWithoutRunningTheirTasks) {
  CountedQueue q;
  std::atomic<bool> task_ran{false};
  std::atomic<int> released{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; i++) {
    callers.emplace_back([&] {
      EXPECT_FALSE(q.queue->Do([&] { task_ran = true; }));
      released++;
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return q.queued == 3; }));
  q.queue->Close();
  for (auto& t : callers) t.join();
  EXPECT_EQ(released, 3);

  // After the close, hand-overs return at once and nothing runs.
  EXPECT_FALSE(q.queue->Do([&] { task_ran = true; }));
  q.queue->Post([&] { task_ran = true; });
  q.queue->ExecuteTasks();
  EXPECT_FALSE(task_ran);
  EXPECT_EQ(q.queued, 3);
}

TEST(Tasker, ManyCallersEachSeeTheirOwnTaskDone) {
  Tasker queue;
  constexpr int callers = 32;
  std::atomic<int> done{0};
  std::vector<int> results(callers, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < callers; i++) {
    threads.emplace_back([&, i] {
      queue.Do([&, i] { results[static_cast<size_t>(i)] = i + 1; });
      // What the task wrote is visible once Do has returned.
      EXPECT_EQ(results[static_cast<size_t>(i)], i + 1);
      done++;
    });
  }
  ASSERT_TRUE(WaitUntil([&] {
    queue.ExecuteTasks();
    return done == callers;
  }));
  for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace flutter::tasker
