#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "tarnex/internal/tasker/tasker.hpp"
#include "tarnex/shell/option.hpp"
#include "tarnex/plugin/method_channel.hpp"

struct GLFWwindow;

namespace flutter {

// What "SystemNavigator.pop" does. The runner keeps PopBehaviorNone.
enum class PopBehavior : int64_t {};
inline constexpr PopBehavior PopBehaviorNone{0};
inline constexpr PopBehavior PopBehaviorHide{1};     // glfwHideWindow
inline constexpr PopBehavior PopBehaviorIconify{2};  // glfwIconifyWindow
inline constexpr PopBehavior PopBehaviorClose{3};    // sets the close flag, ending the main loop

// Answers "flutter/platform": clipboard text ("Clipboard.setData", "Clipboard.getData"),
// the window title ("SystemChrome.setApplicationSwitcherDescription") and the route-pop
// request ("SystemNavigator.pop"). Its handlers run on worker threads, one per call, and
// do every GLFW call on the main thread through glfw_tasker, waiting until the main loop
// has run it; so a reply is sent only after its window-system work is done.
class PlatformPlugin final : public PluginGLFW {
 public:
  // Stores |messenger|; never fails. Main thread, during start-up.
  Error InitPlugin(plugin::BinaryMessenger& messenger) override;
  // Stores |window|, creates the channel on the stored messenger and registers the four
  // handlers; never fails. Main thread, after InitPlugin, before the engine starts.
  Error InitPluginGLFW(GLFWwindow* window) override;

  // Written during start-up only, before the first message can arrive, and only read by
  // the handlers afterwards: PopBehavior before InitPluginGLFW (the runner keeps the
  // default; tests choose others), glfw_tasker by the application once the engine runs.
  flutter::PopBehavior pop_behavior = PopBehaviorNone;
  plugin::BinaryMessenger* messenger = nullptr;
  // Not owned; drained by the main loop. When it is missing or closed (the loop has
  // ended) the handlers answer with an error and touch no window.
  tasker::Tasker* glfw_tasker = nullptr;
  GLFWwindow* window = nullptr;
  std::unique_ptr<plugin::MethodChannel> channel;

 private:
  Result<Value> HandleClipboardSetData(const Value& arguments);
  Result<Value> HandleClipboardGetData(const Value& arguments);
  Result<Value> HandleWindowSetTitle(const Value& arguments);
  Result<Value> HandleSystemNavigatorPop(const Value& arguments);

  // Runs |f| on the main thread and waits for it; fails, without running |f|, when no
  // main loop drains glfw_tasker any more. Worker threads only.
  Error OnMainThread(const std::function<void()>& f);
};

// Used by the application; lives as long as the process.
extern PlatformPlugin default_platform_plugin;

}  // namespace flutter
