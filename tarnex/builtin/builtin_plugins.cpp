#include "tarnex/builtin/builtin_plugins.hpp"

#include "tarnex/builtin/key_event_plugin.hpp"
#include "tarnex/builtin/lifecycle_plugin.hpp"
#include "tarnex/builtin/navigation_plugin.hpp"
#include "tarnex/builtin/platform_plugin.hpp"
#include "tarnex/builtin/text_input_plugin.hpp"

namespace flutter {

std::vector<Plugin*> BuiltinPlugins() {
  return {&default_navigation_plugin, &default_platform_plugin, &default_textinput_plugin,
          &default_lifecycle_plugin, &default_keyevents_plugin};
}

void BuiltinKeyboardLayout(const KeyboardShortcuts& layout) {
  default_textinput_plugin.keyboard_layout = layout;
}

void BuiltinGLFWTasker(tasker::Tasker* glfw_tasker) { default_platform_plugin.glfw_tasker = glfw_tasker; }

void BuiltinKeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods) {
  // Both always see the key: text input first, then the raw key event.
  default_textinput_plugin.GlfwKeyCallback(window, key, scancode, action, mods);
  default_keyevents_plugin.SendKeyEvent(window, key, scancode, action, mods);
}

void BuiltinCharCallback(GLFWwindow* window, unsigned int codepoint) {
  default_textinput_plugin.GlfwCharCallback(window, codepoint);
}

void BuiltinIconifyCallback(GLFWwindow* window, bool iconified) {
  default_lifecycle_plugin.GlfwIconifyCallback(window, iconified);
}

}  // namespace flutter
