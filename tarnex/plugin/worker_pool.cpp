/*
 * Runs tasks on threads that share one queue, an idle count and a list of ended ids, all guarded
 * by mu_. Submit queues a task, then wakes a waiting worker or starts another. A worker loops in
 * Work until it idles too long or the pool stops, and a later Submit or the destructor joins it.
 */
#include "tarnex/plugin/worker_pool.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace flutter::plugin {

WorkerPool::WorkerPool(std::chrono::milliseconds idle_timeout) : idle_timeout_(idle_timeout) {}

WorkerPool::~WorkerPool() {
  std::list<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    // Moved out so that the joins run without mu_, which a worker must take again to finish.
    workers = std::move(workers_);
  }
  wake_.notify_all();
  for (std::thread& t : workers) t.join();
}

void WorkerPool::Submit(std::function<void()> task) {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
    ended = TakeEnded();
    // Each idle worker takes one task; a task without one gets a new worker.
    if (idle_ >= tasks_.size()) {
      wake_.notify_one();
    } else {
      try {
        // A notified worker counts as idle until it has the lock again, and its task stays queued:
        // a second quick Submit compares 1 with 2 and starts a thread.
        workers_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        // Out of threads: the task waits for the next worker that becomes free.
      }
    }
  }
  for (std::thread& t : ended) t.join();
}

std::vector<std::thread> WorkerPool::TakeEnded() {
  std::vector<std::thread> ended;
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (std::find(ended_.begin(), ended_.end(), it->get_id()) != ended_.end()) {
      ended.push_back(std::move(*it));
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
  ended_.clear();
  return ended;
}

void WorkerPool::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (!tasks_.empty()) {
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      // Without the lock, a task can itself call Submit.
      lock.unlock();
      task();
      task = nullptr;  // release what the task holds before waiting again
      lock.lock();
      continue;
    }
    // Reached only with an empty queue, so workers finish queued tasks before stopping.
    if (stopping_) return;
    ++idle_;
    const bool woken =
        wake_.wait_for(lock, idle_timeout_, [this] { return !tasks_.empty() || stopping_; });
    --idle_;
    if (!woken) {
      ended_.push_back(std::this_thread::get_id());
      return;
    }
  }
}

WorkerPool& HandlerPool() {
  static WorkerPool pool;
  return pool;
}

}  // namespace flutter::plugin
