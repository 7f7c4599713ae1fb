#include "tarnex/shell/loop_waker.hpp"

#include <GLFW/glfw3.h>

#include <cmath>
#include <thread>

#ifndef _WIN32
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#endif

namespace flutter {

bool LoopWaker::WakeHere() {
  if (std::this_thread::get_id() != loop_thread_.load(std::memory_order_relaxed)) return false;
  // The loop is not waiting but running this: its next Wait need only not sleep.
  woken_here_ = true;
  return true;
}

bool LoopWaker::Enter() {
  loop_thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  const bool at_once = woken_here_;
  woken_here_ = false;
  return at_once;
}

#ifndef _WIN32

LoopWaker::LoopWaker() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

LoopWaker::~LoopWaker() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

void LoopWaker::Wake() {
  if (WakeHere()) return;
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof(one));
  }
  // Until the first Wait has found an X11 display, GLFW's wait may be the one to end.
  if (!polls_fd_.load(std::memory_order_acquire)) glfwPostEmptyEvent();
}

void LoopWaker::Wait(double timeout_seconds) {
  const bool at_once = Enter();
  Display* display = glfwGetX11Display();
  if (display == nullptr || wake_fd_ < 0) {
    if (at_once) {
      glfwPollEvents();
    } else if (std::isinf(timeout_seconds)) {
      glfwWaitEvents();
    } else {
      glfwWaitEventsTimeout(timeout_seconds);
    }
    window_events_ = false;  // processed already
    return;
  }
  polls_fd_.store(true, std::memory_order_release);
  // No Xlib call that locks: events another thread reads into Xlib's queue while this
  // waits are seen at the time-out, as they are in GLFW's wait after its XPending.
  const bool forever = !at_once && std::isinf(timeout_seconds);
  const auto ns = at_once || forever ? 0 : static_cast<long long>(timeout_seconds * 1e9);
  const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  pollfd fds[3] = {
      {wake_fd_, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}, {watched_fd_, POLLIN, 0}};
  const int ready = ppoll(fds, watched_fd_ >= 0 ? 3 : 2, forever ? nullptr : &timeout, nullptr);
  if (watched_fd_ >= 0 && fds[2].revents != 0 && !watched_ready_()) Watch(-1, nullptr);
  if ((fds[0].revents & POLLIN) != 0) {
    uint64_t count = 0;
    (void)!read(wake_fd_, &count, sizeof(count));
  }
  // Without news on the connection, events another thread has read into Xlib's queue
  // are the only ones to handle; its length is read without the lock.
  window_events_ = (ready > 0 && (fds[1].revents & POLLIN) != 0) || XQLength(display) > 0;
}

void LoopWaker::PollEvents() {
  if (window_events_) glfwPollEvents();
}

void LoopWaker::Watch(int fd, std::function<bool()> ready) {
  watched_fd_ = fd;
  watched_ready_ = fd >= 0 ? std::move(ready) : nullptr;
}

#else

LoopWaker::LoopWaker() = default;
LoopWaker::~LoopWaker() = default;
void LoopWaker::Wake() {
  if (!WakeHere()) glfwPostEmptyEvent();
}

void LoopWaker::Wait(double timeout_seconds) {
  if (Enter()) {
    glfwPollEvents();
  } else if (std::isinf(timeout_seconds)) {
    glfwWaitEvents();
  } else {
    glfwWaitEventsTimeout(timeout_seconds);
  }
}
void LoopWaker::PollEvents() {}
void LoopWaker::Watch(int, std::function<bool()>) {}

#endif  // _WIN32

}  // namespace flutter
