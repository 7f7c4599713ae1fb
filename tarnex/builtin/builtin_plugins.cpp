#include "tarnex/builtin/builtin_plugins.hpp"

#include <GLFW/glfw3.h>

namespace flutter {

std::vector<Plugin*> BuiltinPlugins::List() {
  return {&default_navigation_plugin_, &default_platform_plugin_, &default_textinput_plugin_,
          &default_lifecycle_plugin_, &default_keyevents_plugin_};
}

void BuiltinPlugins::SetKeyboardLayout(const KeyboardShortcuts& layout) {
  default_textinput_plugin_.SetKeyboardLayout(layout);
}

BuiltinPlugins::BuiltinPlugins() = default;
BuiltinPlugins::~BuiltinPlugins() = default;

void BuiltinPlugins::SetMainThreadQueue(tasker::Tasker* main_thread) {
  default_platform_plugin_.SetMainThreadQueue(main_thread);
  desktop_.SetMainThreadQueue(main_thread);
}

void BuiltinPlugins::KeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods) {
  // Both always see the key: text input first, then the raw key event.
  default_textinput_plugin_.GlfwKeyCallback(window, key, scancode, action, mods);
  default_keyevents_plugin_.SendKeyEvent(window, key, scancode, action, mods);
}

void BuiltinPlugins::CharCallback(GLFWwindow* window, unsigned int codepoint) {
  default_textinput_plugin_.GlfwCharCallback(window, codepoint);
}

void BuiltinPlugins::IconifyCallback(GLFWwindow* window, bool iconified) {
  default_lifecycle_plugin_.GlfwIconifyCallback(window, iconified);
}

}  // namespace flutter
