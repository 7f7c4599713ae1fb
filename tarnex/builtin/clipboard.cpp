#include "tarnex/builtin/clipboard.hpp"

#include <GLFW/glfw3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace flutter {

Result<std::string> ReadClipboard(GLFWwindow* window) {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::thread waker([&] {
    std::unique_lock lock(mu);
    while (!cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) {
      glfwPostEmptyEvent();
    }
  });

  // GLFW keeps the last error until it is read: drop a stale one so it is not taken
  // for this read's.
  glfwGetError(nullptr);
  const char* text = glfwGetClipboardString(window);
  // Copied before anything else touches the clipboard: GLFW's buffer is reused.
  Result<std::string> result;
  if (text != nullptr) {
    result.value = text;
  } else {
    const char* description = nullptr;
    glfwGetError(&description);
    result.err = Error(description != nullptr ? description : "the clipboard holds no text");
  }

  {
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_one();
  waker.join();
  return result;
}

}  // namespace flutter
