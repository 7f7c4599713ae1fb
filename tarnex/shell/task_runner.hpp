#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "tarnex/embedder/embedder.hpp"

namespace flutter {

// The engine's tasks for the main thread, kept by the time they are due: the engine posts
// them from any of its threads, the main loop sleeps until the earliest is due and runs
// those that are. Tasks with the same target time run in the order they were posted.
class TaskRunner {
 public:
  // |wake| ends the loop's wait; Post calls it, from the posting thread and without the
  // lock, when the new task is due before every other one. It must outlive the runner.
  explicit TaskRunner(std::function<void()> wake) : wake_(std::move(wake)) {}
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Keeps |task| until |target_nanos| (the engine's clock). Any thread; dropped after
  // Close.
  void Post(const embedder::Task& task, uint64_t target_nanos);

  // The earliest target time among the tasks kept, if any. Main thread.
  std::optional<uint64_t> NextTarget() const;

  // Replaces |due| with the tasks whose target time is not after |now|, taken out, in the
  // order they are to run. Tasks posted meanwhile wait for the next call. Main thread.
  void TakeDue(uint64_t now, std::vector<embedder::Task>& due);

  // Drops every task kept and every later one: none may run after the engine's shutdown.
  // Main thread, before the shutdown.
  void Close();

 private:
  const std::function<void()> wake_;
  mutable std::mutex mutex_;  // held only to read or update the two below
  std::multimap<uint64_t, embedder::Task> tasks_;
  bool closed_ = false;
};

}  // namespace flutter
