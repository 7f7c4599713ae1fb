#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "tarnex/builtin/clipboard.hpp"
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

// Answers "flutter/platform": clipboard text ("Clipboard.setData", "Clipboard.getData",
// "Clipboard.hasStrings"),
// the window title ("SystemChrome.setApplicationSwitcherDescription") and the route-pop
// request ("SystemNavigator.pop"). Its handlers run on the main thread, where the engine
// delivers, and do their window-system work at once. On X11 the clipboard and the title go
// through the runner's own connection (x11::Desktop): the clipboard is ours for this
// process at once, and its requests reach the X server when the loop's pass has sent its
// replies, before the loop waits or delivers again. All but "Clipboard.getData" answer
// before the next message is delivered; a clipboard read that another program takes long
// to answer is answered later from the main loop (see ClipboardReader).
class PlatformPlugin final : public PluginGLFW {
 public:
  // |clipboard| serves the two clipboard methods; it must outlive the plugin.
  explicit PlatformPlugin(ClipboardReader& clipboard) : clipboard_(clipboard) {}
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
  // over once the engine runs and closes it when the loop ends. When it is missing or
  // closed the handlers answer with an error and touch no window, which may be gone.
  void SetGlfwTasker(tasker::Tasker* glfw_tasker) { glfw_tasker_ = glfw_tasker; }
  // The X11 connection the title is set through; not owned, null for none (then GLFW
  // sets it). Nothing on Windows.
  void SetDesktop(x11::Desktop* desktop) { desktop_ = desktop; }

 private:
  Result<Value> HandleClipboardSetData(const Value& arguments);
  void HandleClipboardGetData(const Value& arguments, plugin::MethodResponder responder);
  void HandleClipboardHasStrings(const Value& arguments, plugin::MethodResponder responder);
  Result<Value> HandleWindowSetTitle(const Value& arguments);
  Result<Value> HandleSystemNavigatorPop(const Value& arguments);

  // Fails when no main loop runs (see SetGlfwTasker): the window must not be touched.
  Error WindowAvailable() const;

  ClipboardReader& clipboard_;
  PopBehavior pop_behavior_ = PopBehaviorNone;
  plugin::BinaryMessenger* messenger_ = nullptr;
  tasker::Tasker* glfw_tasker_ = nullptr;
  GLFWwindow* window_ = nullptr;
  x11::Desktop* desktop_ = nullptr;
  std::unique_ptr<plugin::MethodChannel> channel_;
};

}  // namespace flutter
