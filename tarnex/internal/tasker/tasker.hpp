#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace flutter::tasker {

// Hands work from any thread to the thread that drains the queue (the main loop)
// and lets the handing thread wait until the work is done. The queue holds a task
// only while its caller waits inside Do, so nothing is kept over or lost.
class Tasker {
 public:
  // |wakeup|, if set, is called (from the calling thread of Do or Post) whenever a task
  // is queued, so that a loop blocked in an event wait turns to the queue at once. It is
  // called after the queue's lock is let go, so it may come just after Close(): it must
  // stay safe to call for as long as threads may hand work to the queue.
  explicit Tasker(std::function<void()> wakeup = nullptr);
  ~Tasker();

  Tasker(const Tasker&) = delete;
  Tasker& operator=(const Tasker&) = delete;

  // Runs |f| on the draining thread and returns after it has finished. Callable from
  // any thread except the draining one. After Close() it returns at once without
  // running |f|; callers already waiting are released the same way.
  // Returns true when |f| ran.
  bool Do(std::function<void()> f);

  // Queues |f| to run on the draining thread at its next ExecuteTasks and returns at
  // once. Dropped after Close(). Any thread, including the draining one.
  void Post(std::function<void()> f);

  // Runs every task whose caller is waiting, including those that arrive while it
  // runs, in arrival order; never waits for a task to arrive. Draining thread only.
  void ExecuteTasks();

  // Ends the queue: waiting and future callers of Do return without running their
  // task. Called when the main loop has ended, from the draining thread.
  void Close();

  // Whether Close() was called: the loop that drained the queue has ended. Any thread.
  bool Closed();

 private:
  struct Task;
  void Wake();
  std::mutex mu_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<Task>> queue_;
  bool closed_ = false;
  std::function<void()> wakeup_;
};

// Makes a new queue (see Tasker).
std::unique_ptr<Tasker> New(std::function<void()> wakeup = nullptr);

}  // namespace flutter::tasker
