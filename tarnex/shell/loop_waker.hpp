#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace flutter {

// The main loop's wait for work, and the wake-up that ends it: whatever queues work for
// the main thread calls Wake, from any thread; the loop calls Wait between its passes.
//
// On X11, Wait polls the display connection and a wake-up descriptor of its own, and
// returns without taking Xlib's display lock, so a wake-up is seen at once also while
// another thread (the engine's render thread presenting through GLX) holds that lock;
// GLFW's own wait (glfwWaitEventsTimeout) takes the lock before it looks at its empty
// events. The window events are left to PollEvents, after the queued work, and a pass
// that only queued work woke does not take the lock at all.
// Elsewhere (Windows) Wait is glfwWaitEventsTimeout and Wake is glfwPostEmptyEvent.
class LoopWaker {
 public:
  LoopWaker();
  ~LoopWaker();
  LoopWaker(const LoopWaker&) = delete;
  LoopWaker& operator=(const LoopWaker&) = delete;

  // Ends the current Wait, or makes the next one return at once. Any thread; never
  // blocks. The waker must outlive every thread that may call it. On the loop's own
  // thread (a reply from a synchronous handler) it costs no system call.
  void Wake();

  // Returns when woken, when the window system has input for GLFW, or after
  // |timeout_seconds|; an infinite time-out waits without one. Main thread, between
  // glfwInit and glfwTerminate.
  //
  // Without a time-out, events that another thread reads into Xlib's queue while this
  // waits are seen only at the next wake-up: a thread that uses the display connection
  // (the render thread presenting) must call Wake after it.
  void Wait(double timeout_seconds);

  // Watches |fd| too (X11): when a Wait finds it readable, it calls |ready| on the loop's
  // thread, which returns false to stop the watch (nothing more will come). One watch;
  // -1 ends it. Main thread; nothing on Windows.
  void Watch(int fd, std::function<bool()> ready);

  // Lets GLFW process the window events (glfwPollEvents) when the last Wait found any:
  // not when queued work alone woke it, nor when it timed out with none. Main thread,
  // after Wait.
  void PollEvents();

 private:
  // On the loop's thread: notes that the next Wait must not sleep. False elsewhere.
  bool WakeHere();
  // Called by Wait on the loop's thread: whether it was woken there since the last one.
  bool Enter();

  std::atomic<std::thread::id> loop_thread_{};  // the thread that last called Wait
  bool woken_here_ = false;                     // loop thread only
  int wake_fd_ = -1;                            // an eventfd; -1 where there is none
  std::atomic<bool> polls_fd_{false};           // Wait polls |wake_fd_| (an X11 display)
  bool window_events_ = false;                  // the last Wait found window events
  int watched_fd_ = -1;
  std::function<bool()> watched_ready_;
};

}  // namespace flutter
