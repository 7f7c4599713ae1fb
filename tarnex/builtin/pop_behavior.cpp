#include <GLFW/glfw3.h>

#include "tarnex/builtin/platform_plugin.hpp"
#include "tarnex/plugin/log.hpp"

namespace flutter {

Result<Value> PlatformPlugin::HandleSystemNavigatorPop(const Value& /*arguments*/) {
  if (pop_behavior_ == PopBehaviorNone) return {};

  if (pop_behavior_ == PopBehaviorHide) {
    if (Error err = OnMainThread([this] { glfwHideWindow(window_); })) {
      return {{}, Error::Wrap("failed to hide window", err)};
    }
    return {};
  }

  if (pop_behavior_ == PopBehaviorIconify) {
    Error iconify_err;
    Error err = OnMainThread([&] {
      glfwGetError(nullptr);  // GLFW keeps the last error until it is read: drop a stale one
      glfwIconifyWindow(window_);
      const char* description = nullptr;
      if (glfwGetError(&description) != GLFW_NO_ERROR) {
        iconify_err = Error(description != nullptr ? description : "unknown GLFW error");
      }
    });
    if (err) return {{}, Error::Wrap("failed to iconify window", err)};
    if (iconify_err) {
      plugin::LogLine("error on iconifying window: " + iconify_err.Text());
      return {{}, Error::Wrap("failed to iconify window", iconify_err)};
    }
    return {};
  }

  if (pop_behavior_ == PopBehaviorClose) {
    if (Error err = OnMainThread([this] { glfwSetWindowShouldClose(window_, GLFW_TRUE); })) {
      return {{}, Error::Wrap("failed to close window", err)};
    }
    return {};
  }

  return {{},
          Error("unknown pop behavior flutter.popBehavior not implemented by platform handler")};
}

}  // namespace flutter
