#pragma once

#include <memory>
#include <vector>

#include "tarnex/builtin/clipboard.hpp"
#include "tarnex/builtin/key_event_plugin.hpp"
#include "tarnex/builtin/lifecycle_plugin.hpp"
#include "tarnex/builtin/navigation_plugin.hpp"
#include "tarnex/builtin/platform_plugin.hpp"
#include "tarnex/builtin/text_input_plugin.hpp"
#include "tarnex/internal/tasker/tasker.hpp"
#include "tarnex/shell/config.hpp"

struct GLFWwindow;

namespace flutter {

// The five built-in plugins as one set. The text input plugin is given the navigation
// plugin it sends Escape's route pop through; it and the platform plugin share one
// clipboard reader. Not copyable: plugins hand |this| to their
// channels. Every method runs on the main thread.
class BuiltinPlugins {
 public:
  BuiltinPlugins();
  ~BuiltinPlugins();
  BuiltinPlugins(const BuiltinPlugins&) = delete;
  BuiltinPlugins& operator=(const BuiltinPlugins&) = delete;

  // The plugins in the order the application initialises them: navigation, platform,
  // text input, lifecycle, key events. The pointers stay valid as long as this set.
  std::vector<Plugin*> List();

  // Hands the keyboard shortcuts to the text input plugin (before the engine starts).
  void SetKeyboardLayout(const KeyboardShortcuts& layout);

  // Hands the main-thread task queue to the platform plugin and the clipboard reader
  // (after the engine started). On X11 the desktop connection (x11::Desktop) is made
  // then, for the clipboard and the window title; without one, GLFW serves them.
  void SetGlfwTasker(tasker::Tasker* glfw_tasker);

  // The descriptor the main loop watches for the desktop connection's events, -1 for
  // none; Dispatch handles them, and is false once nothing more will come.
  int WatchedFd() const;
  bool Dispatch();
  // Writes the desktop connection's requests made by the handlers of this pass (the
  // title, taking the clipboard); the main loop calls it after the pass's replies.
  void Flush();

  // At the end of the main loop: if the clipboard holds our text and a clipboard manager
  // runs, hands the text to it, so that it outlives the process (as GLFW does when it
  // terminates). Waits for the manager kClipboardReadBound at most.
  void HandOverClipboard();

  // The window callbacks the plugins serve.
  void KeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
  void CharCallback(GLFWwindow* window, unsigned int codepoint);
  void IconifyCallback(GLFWwindow* window, bool iconified);
  void FocusCallback(GLFWwindow* window, bool focused);

 private:
  std::unique_ptr<x11::Desktop> desktop_;
  ClipboardReader clipboard_;
  NavigationPlugin default_navigation_plugin_;
  PlatformPlugin default_platform_plugin_{clipboard_};
  TextInputPlugin default_textinput_plugin_{default_navigation_plugin_, clipboard_};
  LifecyclePlugin default_lifecycle_plugin_;
  KeyEventPlugin default_keyevents_plugin_;
};

}  // namespace flutter
