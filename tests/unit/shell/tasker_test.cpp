/*
 * Checks a queue whose tasks run on the thread that calls ExecuteTasks. Do blocks its caller until
 * the task has run and tells whether it ran to its end; Post returns at once. Close releases
 * blocked callers without running their tasks and hands back the posted ones. Where the order
 * matters, a test waits for the hand-over count to rise before it goes on.
 */
#include "tarnex/internal/tasker/tasker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/wait.hpp"

namespace flutter::tasker {
namespace {

using tarnex::testing::WaitUntil;

// A queue whose wake-up counts hand-overs, so a test knows when a caller is waiting.
struct CountedQueue {
  std::atomic<int> queued{0};
  // The wake-up counts through this, so the counter is declared first: members are destroyed in
  // reverse order, and it outlives the queue.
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
  // The second thread starts once the first hand-over has been counted, which fixes the arrival
  // order at 1, 2.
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
      // This runs on the test's thread, inside the drain. The first task does not end before the
      // late caller's task is in the queue, so the drain meets it on its way.
      late = std::thread([&] { q.queue->Do([&] { late_ran = true; }); });
      ASSERT_TRUE(WaitUntil([&] { return q.queued == 2; }));
    });
  });
  ASSERT_TRUE(WaitUntil([&] { return q.queued == 1; }));
  q.queue->ExecuteTasks();
  // No other drain has run by now, so this one must have served the late caller.
  EXPECT_TRUE(late_ran);
  first.join();
  // Releases the late caller should it have come after the drain: a failure, not a hang.
  q.queue->Close();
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
  // Hand-overs after the close do not call the wake-up: the count stays at the three callers.
  EXPECT_EQ(q.queued, 3);
}

TEST(Tasker, ThrowingTaskIsLoggedAndReleasesItsCallerAndTheDrainGoesOn) {
  CountedQueue q;
  // Starts as true so that the false checked at the end must come from Do.
  std::atomic<bool> threw_returned{true};
  std::atomic<bool> next_ran{false};
  std::thread thrower(
      [&] { threw_returned = q.queue->Do([] { throw std::runtime_error("boom"); }); });
  ASSERT_TRUE(WaitUntil([&] { return q.queued == 1; }));
  // An int is no std::exception and has no text to log, which leads to the "unknown exception"
  // line.
  q.queue->Post([] { throw 42; });
  std::thread next([&] { EXPECT_TRUE(q.queue->Do([&] { next_ran = true; })); });
  ASSERT_TRUE(WaitUntil([&] { return q.queued == 3; }));

  ::testing::internal::CaptureStdout();
  q.queue->ExecuteTasks();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tarnex: a task on the main thread's queue failed: boom\n"
            "tarnex: a task on the main thread's queue failed: unknown exception\n");
  thrower.join();
  next.join();
  EXPECT_FALSE(threw_returned) << "a task that threw did not run to its end";
  EXPECT_TRUE(next_ran);
}

TEST(Tasker, CloseHandsBackThePostedTasksAndRefusesLaterPosts) {
  CountedQueue q;
  std::vector<int> ran;
  EXPECT_TRUE(q.queue->Post([&] { ran.push_back(1); }));
  std::thread waiter([&] { EXPECT_FALSE(q.queue->Do([&] { ran.push_back(0); })); });
  ASSERT_TRUE(WaitUntil([&] { return q.queued == 2; }));
  EXPECT_TRUE(q.queue->Post([&] { ran.push_back(2); }));

  auto posted = q.queue->Close();
  waiter.join();
  // Three tasks were queued, but the one handed over with Do is not among those given back; its
  // caller was told false instead.
  ASSERT_EQ(posted.size(), 2u);
  for (auto& f : posted) f();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_FALSE(q.queue->Post([&] { ran.push_back(3); }));
  EXPECT_TRUE(q.queue->Close().empty());
}

// Callers released by the destructor still take the lock on their way out: the queue
// must not be gone before they have left (ThreadSanitizer and AddressSanitizer see it).
TEST(Tasker, DestructionWaitsUntilEveryReleasedCallerHasLeft) {
  // Whether a caller is still inside when the queue goes depends on timing, so the test tries it
  // 20 times.
  for (int round = 0; round < 20; ++round) {
    CountedQueue q;
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
      // The pointer is copied on the test's thread: reset() changes the unique_ptr while callers
      // may be running.
      callers.emplace_back([queue = q.queue.get()] { EXPECT_FALSE(queue->Do([] {})); });
    }
    ASSERT_TRUE(WaitUntil([&] { return q.queued == 4; }));
    q.queue.reset();
    for (auto& t : callers) t.join();
  }
}

TEST(Tasker, ManyCallersEachSeeTheirOwnTaskDone) {
  Tasker queue;
  constexpr int callers = 32;
  std::atomic<int> done{0};
  // Each task writes its own element and the vector keeps its size, so no lock is needed.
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
  // This queue has no wake-up to count, so the test drains it again and again until the 32 callers
  // are through.
  ASSERT_TRUE(WaitUntil([&] {
    queue.ExecuteTasks();
    return done == callers;
  }));
  for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace flutter::tasker
