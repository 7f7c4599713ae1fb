#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "tarnex/internal/tasker/tasker.hpp"
#include "tarnex/plugin/method_channel.hpp"
#include "tarnex/shell/plugin.hpp"

struct GLFWwindow;

namespace flutter {

// What "SystemNavigator.pop" does. The runner keeps PopBehaviorNone.
struct PopBehavior {
  int64_t value;
  friend constexpr bool operator==(PopBehavior, PopBehavior) = default;
};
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
  PlatformPlugin() = default;
  PlatformPlugin(const PlatformPlugin&) = delete;
  PlatformPlugin& operator=(const PlatformPlugin&) = delete;

  // Stores |messenger|; never fails. Main thread, during start-up.
  Error InitPlugin(plugin::BinaryMessenger& messenger) override;
  // Stores |window|, creates the channel on the stored messenger and registers the four
  // handlers; never fails. Main thread, after InitPlugin, before the engine starts.
  Error InitPluginGLFW(GLFWwindow* window) override;

  // Both are set during start-up only, before the first message can arrive, and only
  // read by the handlers afterwards. The pop behaviour comes before InitPluginGLFW (the
  // runner keeps the default; tests choose others).
  void SetPopBehavior(PopBehavior behavior) { pop_behavior_ = behavior; }
  // |glfw_tasker| is not owned and is drained by the main loop; the application hands it
  // over once the engine runs. When it is missing or closed (the loop has ended) the
  // handlers answer with an error and touch no window.
  void SetGlfwTasker(tasker::Tasker* glfw_tasker) { glfw_tasker_ = glfw_tasker; }

 private:
  Result<Value> HandleClipboardSetData(const Value& arguments);
  Result<Value> HandleClipboardGetData(const Value& arguments);
  Result<Value> HandleWindowSetTitle(const Value& arguments);
  Result<Value> HandleSystemNavigatorPop(const Value& arguments);

  // Runs |f| on the main thread and waits for it; fails, without running |f|, when no
  // main loop drains glfw_tasker any more. Worker threads only.
  Error OnMainThread(const std::function<void()>& f);

  PopBehavior pop_behavior_ = PopBehaviorNone;
  plugin::BinaryMessenger* messenger_ = nullptr;
  tasker::Tasker* glfw_tasker_ = nullptr;
  GLFWwindow* window_ = nullptr;
  std::unique_ptr<plugin::MethodChannel> channel_;
};

}  // namespace flutter
