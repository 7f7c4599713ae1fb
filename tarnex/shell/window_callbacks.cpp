/*
 * Registers C callbacks with GLFW and forwards each event to the object that handles it, reached
 * afresh through Process::Get() every time. Refresh, cursor, button and scroll events go to the
 * active window manager and are dropped when there is none; key, character, iconify and focus
 * events go to Builtins() without that check. Both paths run inside Guarded.
 */
#include "tarnex/shell/window_callbacks.hpp"

#include <GLFW/glfw3.h>

#include "tarnex/log.hpp"
#include "tarnex/shell/process.hpp"

namespace flutter {
namespace {

// GLFW calls plain C functions: an exception must not unwind through its frames.
template <class F>
void Guarded(const char* name, F&& f) noexcept {
  // Since Guarded is noexcept, an exception that got past RunLogged would end the process through
  // std::terminate.
  plugin::RunLogged("the window callback ", name, std::forward<F>(f));
}

// GLFW calls plain functions; they reach the window manager and the plugins through
// the process's one owner, since the window's user pointer is the engine cell.
template <class F>
void WithWindowManager(const char* name, F f) {
  Guarded(name, [&] {
    // Looked up on each event and not captured, so no stale pointer is used after the active
    // window manager changes.
    if (WindowManager* manager = Process::Get().ActiveWindowManager()) f(*manager);
  });
}

}  // namespace

void SetWindowCallbacks(GLFWwindow* window) {
  // GLFW takes a plain function pointer, to which a lambda converts when it captures nothing; the
  // inner lambdas are free to capture.
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) {
    WithWindowManager("refresh", [w](WindowManager& m) { m.GlfwRefreshCallback(w); });
  });
  glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
    Guarded("key", [=] { Process::Get().Builtins().KeyCallback(w, key, scancode, action, mods); });
  });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int codepoint) {
    Guarded("char", [=] { Process::Get().Builtins().CharCallback(w, codepoint); });
  });
  glfwSetWindowIconifyCallback(window, [](GLFWwindow* w, int iconified) {
    Guarded("iconify",
            [=] { Process::Get().Builtins().IconifyCallback(w, iconified == GLFW_TRUE); });
  });
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) {
    Guarded("focus", [=] { Process::Get().Builtins().FocusCallback(w, focused == GLFW_TRUE); });
  });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
    WithWindowManager("cursor enter", [=](WindowManager& m) {
      m.GlfwCursorEnterCallback(w, entered == GLFW_TRUE);
    });
  });
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
    WithWindowManager("cursor position",
                      [=](WindowManager& m) { m.GlfwCursorPosCallback(w, x, y); });
  });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int mods) {
    WithWindowManager("mouse button", [=](WindowManager& m) {
      m.GlfwMouseButtonCallback(w, button, action, mods);
    });
  });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double xoff, double yoff) {
    WithWindowManager("scroll", [=](WindowManager& m) { m.GlfwScrollCallback(w, xoff, yoff); });
  });
}

}  // namespace flutter
