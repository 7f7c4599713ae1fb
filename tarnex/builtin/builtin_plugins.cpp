#include "tarnex/builtin/builtin_plugins.hpp"

#include <GLFW/glfw3.h>

#include "tarnex/builtin/x11_desktop.hpp"
#include "tarnex/plugin/log.hpp"

#ifndef _WIN32
// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#endif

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

void BuiltinPlugins::SetGlfwTasker(tasker::Tasker* glfw_tasker) {
  default_platform_plugin_.SetGlfwTasker(glfw_tasker);
  clipboard_.SetMainThreadQueue(glfw_tasker);
#ifndef _WIN32
  Display* display = glfw_tasker != nullptr ? glfwGetX11Display() : nullptr;
  if (display != nullptr &&
      (desktop_ == nullptr || desktop_->DisplayName() != DisplayString(display))) {
    auto [made, err] = x11::Desktop::Open(DisplayString(display));
    if (err) plugin::LogLine("the clipboard and the title go through GLFW: " + err.Text());
    desktop_ = std::move(made);
  }
  clipboard_.SetDesktop(desktop_.get());
  default_platform_plugin_.SetDesktop(desktop_.get());
#endif
}

int BuiltinPlugins::WatchedFd() const {
#ifndef _WIN32
  if (desktop_ != nullptr) return desktop_->Fd();
#endif
  return -1;
}

bool BuiltinPlugins::Dispatch() {
#ifndef _WIN32
  if (desktop_ != nullptr) return desktop_->Dispatch();
#endif
  return false;
}

void BuiltinPlugins::Flush() {
#ifndef _WIN32
  if (desktop_ == nullptr) return;
  if (Error err = desktop_->Flush()) plugin::LogLine("the desktop connection: " + err.Text());
#endif
}

void BuiltinPlugins::HandOverClipboard() {
#ifndef _WIN32
  if (desktop_ != nullptr) desktop_->HandOver(kClipboardReadBound);
#endif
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

void BuiltinPlugins::FocusCallback(GLFWwindow* window, bool focused) {
  default_lifecycle_plugin_.GlfwFocusCallback(window, focused);
}

}  // namespace flutter
