#pragma once

#include <memory>

#include "tarnex/internal/tasker/tasker.hpp"
#include "tarnex/option.hpp"
#include "tarnex/plugin/method-channel.hpp"

struct GLFWwindow;

namespace flutter {

// What "SystemNavigator.pop" does. The runner keeps PopBehaviorNone.
enum class popBehavior : int64_t {};
inline constexpr popBehavior PopBehaviorNone{0};
inline constexpr popBehavior PopBehaviorHide{1};
inline constexpr popBehavior PopBehaviorIconify{2};
inline constexpr popBehavior PopBehaviorClose{3};

// Answers "flutter/platform": clipboard text, window title and the route-pop request.
// Its handlers run on worker threads and do every GLFW call on the main thread
// through glfwTasker.
class platformPlugin final : public PluginGLFW {
 public:
  Error InitPlugin(plugin::BinaryMessenger& messenger) override;
  Error InitPluginGLFW(GLFWwindow* window) override;

  // Written during start-up only (popBehavior before the engine starts, glfwTasker by
  // the application after it started), read by the handlers afterwards.
  flutter::popBehavior popBehavior = PopBehaviorNone;
  plugin::BinaryMessenger* messenger = nullptr;
  tasker::Tasker* glfwTasker = nullptr;
  GLFWwindow* window = nullptr;
  std::unique_ptr<plugin::MethodChannel> channel;

 private:
  Result<Value> handleClipboardSetData(const Value& arguments);
  Result<Value> handleClipboardGetData(const Value& arguments);
  Result<Value> handleWindowSetTitle(const Value& arguments);
  Result<Value> handleSystemNavigatorPop(const Value& arguments);
};

extern platformPlugin defaultPlatformPlugin;

}  // namespace flutter
