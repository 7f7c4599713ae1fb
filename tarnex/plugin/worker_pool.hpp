#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace flutter::plugin {

// Runs tasks on worker threads, each task as soon as it is submitted: when no worker
// is idle a new one is started, so a task that blocks never delays another. Workers
// that stay idle for |idle_timeout| end. Destruction waits for every running task and
// joins every worker, so no thread outlives the pool.
class WorkerPool {
 public:
  explicit WorkerPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs |task| on a worker. Any thread. |task| must not throw.
  void Submit(std::function<void()> task);

 private:
  void Work();
  // Takes the threads of workers that have ended, to be joined outside the lock.
  std::vector<std::thread> TakeEnded();

  const std::chrono::milliseconds idle_timeout_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::list<std::thread> workers_;
  std::vector<std::thread::id> ended_;
  size_t idle_ = 0;  // workers waiting for a task
  bool stopping_ = false;
};

// The pool on which method channels run their asynchronous handlers. Made at first use
// and so destroyed, at exit, before any object that existed before it.
WorkerPool& HandlerPool();

}  // namespace flutter::plugin
