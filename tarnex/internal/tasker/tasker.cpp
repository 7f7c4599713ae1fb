#include "tarnex/internal/tasker/tasker.hpp"

#include <utility>

namespace flutter::tasker {

struct Tasker::Task {
  std::function<void()> f;
  bool done = false;
  bool ran = false;
};

Tasker::Tasker(std::function<void()> wakeup) : wakeup_(std::move(wakeup)) {}

Tasker::~Tasker() { Close(); }

std::unique_ptr<Tasker> New(std::function<void()> wakeup) {
  return std::make_unique<Tasker>(std::move(wakeup));
}

bool Tasker::Do(std::function<void()> f) {
  auto task = std::make_shared<Task>();
  task->f = std::move(f);
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    queue_.push_back(task);
  }
  Wake();
  std::unique_lock lock(mu_);
  done_.wait(lock, [&] { return task->done; });
  return task->ran;
}

void Tasker::Post(std::function<void()> f) {
  auto task = std::make_shared<Task>();
  task->f = std::move(f);
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    queue_.push_back(std::move(task));
  }
  Wake();
}

void Tasker::Wake() {
  // Outside the lock: the woken loop goes straight to the queue instead of waiting for
  // this thread, which a busy machine may not run again for milliseconds, to let go of
  // the lock.
  if (wakeup_) wakeup_();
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
    task->f();
    {
      std::lock_guard lock(mu_);
      task->ran = true;
      task->done = true;
    }
    done_.notify_all();
  }
}

void Tasker::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (auto& task : queue_) task->done = true;
    queue_.clear();
  }
  done_.notify_all();
}

bool Tasker::Closed() {
  std::lock_guard lock(mu_);
  return closed_;
}

}  // namespace flutter::tasker
