/*
 * Applies the configured pop behavior to the GLFW window when the system navigator pop arrives:
 * leave it alone, hide it, iconify it or flag it for closing. Each branch that touches the window
 * first asks WindowAvailable and returns its error wrapped with the action that failed.
 */
#include <GLFW/glfw3.h>

#include "tarnex/builtin/platform_plugin.hpp"
#include "tarnex/log.hpp"

namespace flutter {

Result<Value> PlatformPlugin::HandleSystemNavigatorPop(const Value& /*arguments*/) {
  // Succeeds before any window check, so this setting works without a window.
  if (pop_behavior_ == PopBehaviorNone) return {};

  if (pop_behavior_ == PopBehaviorHide) {
    if (Error err = WindowAvailable()) return {{}, Error::Wrap("failed to hide window", err)};
    glfwHideWindow(window_);
    return {};
  }

  if (pop_behavior_ == PopBehaviorIconify) {
    if (Error err = WindowAvailable()) return {{}, Error::Wrap("failed to iconify window", err)};
    glfwGetError(nullptr);  // GLFW keeps the last error until it is read: drop a stale one
    glfwIconifyWindow(window_);
    const char* description = nullptr;
    if (glfwGetError(&description) != GLFW_NO_ERROR) {
      const Error iconify_err(description != nullptr ? description : "unknown GLFW error");
      plugin::LogLine("error on iconifying window: " + iconify_err.Text());
      return {{}, Error::Wrap("failed to iconify window", iconify_err)};
    }
    return {};
  }

  if (pop_behavior_ == PopBehaviorClose) {
    if (Error err = WindowAvailable()) return {{}, Error::Wrap("failed to close window", err)};
    // Only sets GLFW's close flag; the window stays until the code that polls the flag acts on it.
    glfwSetWindowShouldClose(window_, GLFW_TRUE);
    return {};
  }

  return {{},
          Error("unknown pop behavior flutter.popBehavior not implemented by platform handler")};
}

}  // namespace flutter
