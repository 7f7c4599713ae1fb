#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace flutter::tasker {

// Hands work from any thread to the thread that drains the queue (the main loop)
// and lets the handing thread wait until the work is done. The queue holds a task
// only while its caller waits inside Do, or until the next drain for Post, so nothing
// is kept over or lost unseen.
class Tasker {
 public:
  // |wakeup|, if set, is called (from the handing thread) whenever a task is queued, so
  // that a loop blocked in an event wait turns to the queue at once.
  explicit Tasker(std::function<void()> wakeup = nullptr);
  // Closes the queue and returns once every caller it released has left Do, so that no
  // waiter is left on a destroyed lock.
  ~Tasker();

  Tasker(const Tasker&) = delete;
  Tasker& operator=(const Tasker&) = delete;

  // Runs |f| on the draining thread and returns after it has finished. Callable from
  // any thread except the draining one. After Close() it returns at once without
  // running |f|; callers already waiting are released the same way.
  // Returns true when |f| ran to its end; false when it did not run or threw (the
  // exception is logged on the draining thread, never passed on).
  bool Do(std::function<void()> f);

  // Queues |f| to run on the draining thread at its next ExecuteTasks and returns at
  // once: true, or false after Close(), when |f| is dropped. Any thread, including the
  // draining one.
  bool Post(std::function<void()> f);

  // Runs every queued task, including those that arrive while it runs, in arrival
  // order; never waits for a task to arrive. A task that throws is logged and the
  // drain goes on. Draining thread only.
  void ExecuteTasks();

  // Ends the queue: waiting and future callers of Do return without running their
  // task, and later Posts are dropped. Returns the posted tasks that had not run yet,
  // for the caller to run or drop. Called when the main loop has ended, from the
  // draining thread.
  std::vector<std::function<void()>> Close();

  // Whether Close() was called: the loop that drained the queue has ended. Any thread.
  bool Closed();

 private:
  struct Task;
  std::mutex mu_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<Task>> queue_;
  int waiters_ = 0;  // callers inside Do
  bool closed_ = false;
  std::function<void()> wakeup_;
};

// Makes a new queue (see Tasker).
std::unique_ptr<Tasker> New(std::function<void()> wakeup = nullptr);

}  // namespace flutter::tasker
