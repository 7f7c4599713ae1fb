/*
 * Answers a pop request by doing what popBehavior selects: nothing, hiding the window, iconifying
 * it or asking it to close. The window calls go through onMainThread, and a failure there comes
 * back as the result's error.
 */
#include <GLFW/glfw3.h>

#include "tarnex/platform.hpp"
#include "tarnex/plugin/log.hpp"

namespace flutter {

Result<Value> platformPlugin::handleSystemNavigatorPop(const Value& /*arguments*/) {
  if (popBehavior == PopBehaviorNone) return {};

  if (popBehavior == PopBehaviorHide) {
    if (Error err = onMainThread([this] { glfwHideWindow(window); })) {
      return {{}, Error::Wrap("failed to hide window", err)};
    }
    return {};
  }

  if (popBehavior == PopBehaviorIconify) {
    // Carries GLFW's own failure out of the lambda, since err holds only what onMainThread
    // returns.
    Error iconifyErr;
    Error err = onMainThread([&] {
      glfwGetError(nullptr);  // GLFW keeps the last error until it is read: drop a stale one
      glfwIconifyWindow(window);
      const char* description = nullptr;
      if (glfwGetError(&description) != GLFW_NO_ERROR) {
        iconifyErr = Error(description != nullptr ? description : "unknown GLFW error");
      }
    });
    if (err) return {{}, Error::Wrap("failed to iconify window", err)};
    if (iconifyErr) {
      plugin::LogLine("error on iconifying window: " + iconifyErr.Text());
      return {{}, Error::Wrap("failed to iconify window", iconifyErr)};
    }
    return {};
  }

  if (popBehavior == PopBehaviorClose) {
    // This only sets a flag: the window stays open until the main loop, which tests the flag
    // before each pass, sees it and ends.
    if (Error err = onMainThread([this] { glfwSetWindowShouldClose(window, GLFW_TRUE); })) {
      return {{}, Error::Wrap("failed to close window", err)};
    }
    return {};
  }

  return {{},
          Error("unknown pop behavior flutter.popBehavior not implemented by platform handler")};
}

}  // namespace flutter
