/*
 * Checks in which order TaskRunner gives out tasks and when it calls its wake-up. Post stores a
 * task with a target time, TakeDue hands over those whose time has come, and NextTarget tells the
 * earliest time left. Close ends this: waiting tasks are dropped and later posts ignored.
 */
#include "tarnex/shell/task_runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace flutter {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<uint64_t> Ids(const std::vector<embedder::Task>& tasks) {
  std::vector<uint64_t> ids;
  for (const embedder::Task& t : tasks) ids.push_back(t.Id);
  return ids;
}

TEST(TaskRunner, RunsDueTasksByTargetTimeThenPostingOrder_WakingForANewEarliestOnly) {
  int wakes = 0;
  TaskRunner tasks([&] { ++wakes; });
  EXPECT_EQ(tasks.NextTarget(), std::nullopt);
  tasks.Post({1, 1}, 20);
  tasks.Post({1, 2}, 10);
  tasks.Post({1, 3}, 10);
  tasks.Post({1, 4}, 30);
  EXPECT_EQ(wakes, 2);  // for 20, then for 10
  EXPECT_EQ(tasks.NextTarget(), 10u);

  std::vector<embedder::Task> due;
  tasks.TakeDue(9, due);
  EXPECT_THAT(due, IsEmpty());
  tasks.TakeDue(20, due);
  EXPECT_THAT(Ids(due), ElementsAre(2, 3, 1));
  EXPECT_EQ(tasks.NextTarget(), 30u);
  // The vector still holds the three tasks taken before; TakeDue replaces them, so just task 4 is
  // in it afterwards.
  tasks.TakeDue(100, due);
  EXPECT_THAT(Ids(due), ElementsAre(4));
}

TEST(TaskRunner, PostsFromManyThreadsAreKeptUntilCloseDropsThemAll) {
  std::atomic<int> wakes{0};
  TaskRunner tasks([&] { ++wakes; });
  std::vector<std::thread> posters;
  for (uint64_t t = 0; t < 4; ++t) {
    posters.emplace_back([&tasks, t] {
      for (uint64_t i = 0; i < 100; ++i) tasks.Post({t, i}, 1000 - i);
    });
  }
  for (std::thread& p : posters) p.join();
  // How often a post brings a new earliest time depends on how the threads interleave, so just the
  // lower bound is certain.
  EXPECT_GE(wakes, 1);
  std::vector<embedder::Task> due;
  tasks.TakeDue(1000, due);
  EXPECT_EQ(due.size(), 400u);

  tasks.Post({0, 1}, 0);
  tasks.Close();
  tasks.Post({0, 2}, 0);
  tasks.TakeDue(1000, due);
  EXPECT_THAT(due, IsEmpty());
  EXPECT_EQ(tasks.NextTarget(), std::nullopt);
}

}  // namespace
}  // namespace flutter
