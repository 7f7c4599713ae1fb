#include "tarnex/shell/task_runner.hpp"

namespace flutter {

void TaskRunner::Post(const embedder::Task& task, uint64_t target_nanos) {
  bool earliest;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // A task due after the earliest needs no wake-up: the loop's wait ends at the
    // earliest and then looks again.
    earliest = tasks_.empty() || target_nanos < tasks_.begin()->first;
    tasks_.emplace(target_nanos, task);  // after those with the same target
  }
  if (earliest) wake_();
}

std::optional<uint64_t> TaskRunner::NextTarget() const {
  std::lock_guard lock(mutex_);
  if (tasks_.empty()) return std::nullopt;
  return tasks_.begin()->first;
}

void TaskRunner::TakeDue(uint64_t now, std::vector<embedder::Task>& due) {
  due.clear();
  std::lock_guard lock(mutex_);
  const auto end = tasks_.upper_bound(now);
  for (auto it = tasks_.begin(); it != end; ++it) due.push_back(it->second);
  tasks_.erase(tasks_.begin(), end);
}

void TaskRunner::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  tasks_.clear();
}

}  // namespace flutter
