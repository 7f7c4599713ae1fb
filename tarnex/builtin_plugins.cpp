/*
 * Gives the application one place to reach the shared plugin instances, passing settings and
 * window callbacks on to the plugin that handles them.
 */
#include "tarnex/builtin_plugins.hpp"

#include "tarnex/key-events.hpp"
#include "tarnex/lifecycle.hpp"
#include "tarnex/navigation.hpp"
#include "tarnex/platform.hpp"
#include "tarnex/textinput.hpp"

namespace flutter {

// The pointers refer to shared instances that the caller does not own and must not delete.
std::vector<Plugin*> builtinPlugins() {
  return {&defaultNavigationPlugin, &defaultPlatformPlugin, &defaultTextinputPlugin,
          &defaultLifecyclePlugin, &defaultKeyeventsPlugin};
}

void builtinKeyboardLayout(const KeyboardShortcuts& layout) {
  defaultTextinputPlugin.keyboardLayout = layout;
}

// Only the pointer is stored, so the queue must outlive its use by the platform plugin.
void builtinGLFWTasker(tasker::Tasker* glfwTasker) { defaultPlatformPlugin.glfwTasker = glfwTasker; }

void builtinKeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods) {
  // Both always see the key: text input first, then the raw key event.
  defaultTextinputPlugin.glfwKeyCallback(window, key, scancode, action, mods);
  // The text input callback returns nothing and so cannot consume a key: an Escape that popped the
  // route is still sent here.
  defaultKeyeventsPlugin.sendKeyEvent(window, key, scancode, action, mods);
}

void builtinCharCallback(GLFWwindow* window, unsigned int codepoint) {
  defaultTextinputPlugin.glfwCharCallback(window, codepoint);
}

void builtinIconifyCallback(GLFWwindow* window, bool iconified) {
  defaultLifecyclePlugin.glfwIconifyCallback(window, iconified);
}

}  // namespace flutter
