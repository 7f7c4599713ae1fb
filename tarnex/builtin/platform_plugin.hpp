#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "tarnex/desktop/desktop.hpp"
#include "tarnex/internal/tasker/tasker.hpp"
#include "tarnex/plugin/method_channel.hpp"
#include "tarnex/plugin/plugin.hpp"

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

// Answers "flutter/platform": clipboard text ("Clipboard.setData", "Clipboard.getData",
// "Clipboard.hasStrings"),
// the window title ("SystemChrome.setApplicationSwitcherDescription") and the route-pop
// request ("SystemNavigator.pop"). Its handlers run on the main thread, where the engine
// delivers, and do their window-system work at once through the desktop (Desktop): the
// clipboard is ours for this process at once, and the desktop's requests reach the window
// system when the loop's pass has sent its replies, before the loop waits or delivers
// again. All but "Clipboard.getData" answer before the next message is delivered; a
// clipboard read that another program takes long to answer is answered later from the
// main loop.
class PlatformPlugin final : public PluginGLFW {
 public:
  // |desktop| serves the clipboard and the title; it must outlive the plugin.
  explicit PlatformPlugin(Desktop& desktop) : desktop_(desktop) {}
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
  // |main_thread| is not owned and is drained by the main loop; the application hands it
  // over once the engine runs and closes it when the loop ends. When it is missing or
  // closed the handlers answer with an error and touch no window, which may be gone.
  void SetMainThreadQueue(tasker::Tasker* main_thread) { main_thread_ = main_thread; }

 private:
  Result<Value> HandleClipboardSetData(const Value& arguments);
  void HandleClipboardGetData(const Value& arguments, plugin::MethodResponder responder);
  void HandleClipboardHasStrings(const Value& arguments, plugin::MethodResponder responder);
  Result<Value> HandleWindowSetTitle(const Value& arguments);
  Result<Value> HandleSystemNavigatorPop(const Value& arguments);

  // Fails when no main loop runs (see SetMainThreadQueue): the window must not be touched.
  Error WindowAvailable() const;

  Desktop& desktop_;
  PopBehavior pop_behavior_ = PopBehaviorNone;
  plugin::BinaryMessenger* messenger_ = nullptr;
  tasker::Tasker* main_thread_ = nullptr;
  GLFWwindow* window_ = nullptr;
  std::unique_ptr<plugin::MethodChannel> channel_;
};

}  // namespace flutter
