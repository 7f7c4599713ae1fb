#include "tarnex/internal/tasker/tasker.hpp"

#include <utility>

#include "tarnex/log.hpp"

namespace flutter::tasker {

struct Tasker::Task {
  std::function<void()> f;
  bool waited = false;  // a caller waits for it in Do
  bool done = false;
  bool ran = false;
};

Tasker::Tasker(std::function<void()> wakeup) : wakeup_(std::move(wakeup)) {}

Tasker::~Tasker() {
  Close();
  // A released caller still takes the lock to leave its wait.
  std::unique_lock lock(mu_);
  done_.wait(lock, [this] { return waiters_ == 0; });
}

std::unique_ptr<Tasker> New(std::function<void()> wakeup) {
  return std::make_unique<Tasker>(std::move(wakeup));
}

bool Tasker::Do(std::function<void()> f) {
  auto task = std::make_shared<Task>();
  task->f = std::move(f);
  task->waited = true;
  std::unique_lock lock(mu_);
  if (closed_) return false;
  queue_.push_back(task);
  ++waiters_;
  // Woken under the lock so that Close(), which the owner calls before it tears the
  // event loop down, cannot slip between the push and the wake-up.
  if (wakeup_) wakeup_();
  done_.wait(lock, [&] { return task->done; });
  --waiters_;
  if (waiters_ == 0 && closed_) done_.notify_all();  // the destructor may wait for this
  return task->ran;
}

bool Tasker::Post(std::function<void()> f) {
  auto task = std::make_shared<Task>();
  task->f = std::move(f);
  std::lock_guard lock(mu_);
  if (closed_) return false;
  queue_.push_back(std::move(task));
  if (wakeup_) wakeup_();
  return true;
}

void Tasker::ExecuteTasks() {
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::lock_guard lock(mu_);
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // The lock is not held while the task runs: it may itself call Do on another queue.
    const bool ran = plugin::RunLogged("a task on the main thread's queue", task->f);
    if (!task->waited) continue;
    {
      std::lock_guard lock(mu_);
      task->ran = ran;
      task->done = true;
    }
    done_.notify_all();
  }
}

std::vector<std::function<void()>> Tasker::Close() {
  std::vector<std::function<void()>> posted;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (auto& task : queue_) {
      if (task->waited) {
        task->done = true;
      } else {
        posted.push_back(std::move(task->f));
      }
    }
    queue_.clear();
  }
  done_.notify_all();
  return posted;
}

bool Tasker::Closed() {
  std::lock_guard lock(mu_);
  return closed_;
}

}  // namespace flutter::tasker
