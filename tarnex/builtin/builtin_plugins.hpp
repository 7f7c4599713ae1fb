#pragma once

#include <memory>
#include <vector>

#include "tarnex/builtin/key_event_plugin.hpp"
#include "tarnex/builtin/keyboard_shortcuts.hpp"
#include "tarnex/builtin/lifecycle_plugin.hpp"
#include "tarnex/builtin/navigation_plugin.hpp"
#include "tarnex/builtin/platform_plugin.hpp"
#include "tarnex/builtin/text_input_plugin.hpp"
#include "tarnex/desktop/desktop.hpp"
#include "tarnex/internal/tasker/tasker.hpp"

struct GLFWwindow;

namespace flutter {

// The five built-in plugins as one set. The text input plugin is given the navigation
// plugin it sends Escape's route pop through; it and the platform plugin share the
// desktop's services (Desktop). Not copyable: plugins hand |this| to their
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

  // Hands the main-thread task queue to the platform plugin and the desktop (after the
  // engine started; null once the loop has ended).
  void SetMainThreadQueue(tasker::Tasker* main_thread);

  // The desktop's services the plugins share; the main loop waits on it and flushes it.
  Desktop& GetDesktop() { return desktop_; }

  // The window callbacks the plugins serve.
  void KeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
  void CharCallback(GLFWwindow* window, unsigned int codepoint);
  void IconifyCallback(GLFWwindow* window, bool iconified);

 private:
  Desktop desktop_;
  NavigationPlugin default_navigation_plugin_;
  PlatformPlugin default_platform_plugin_{desktop_};
  TextInputPlugin default_textinput_plugin_{default_navigation_plugin_, desktop_};
  LifecyclePlugin default_lifecycle_plugin_;
  KeyEventPlugin default_keyevents_plugin_;
};

}  // namespace flutter
