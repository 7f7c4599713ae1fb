#include "tarnex/desktop/desktop.hpp"

#include <GLFW/glfw3.h>

#include "tarnex/desktop/glfw_clipboard.hpp"

namespace flutter {

// GLFW serves the clipboard and the title; nothing waits beside GLFW's own events.
struct Desktop::Platform {};

Desktop::Desktop() : platform_(std::make_unique<Platform>()) {}
Desktop::~Desktop() = default;

void Desktop::SetMainThreadQueue(tasker::Tasker*) {}

Error Desktop::WriteClipboard(GLFWwindow* window, const std::string& text) {
  return WriteWithGlfw(window, text);
}

void Desktop::ReadClipboard(GLFWwindow* window, ClipboardDone done) { done(ReadWithGlfw(window)); }

// GLFW's read fails at once, only for want of text or an open clipboard.
bool Desktop::HoldsNoText(const Error& err) { return static_cast<bool>(err); }

Error Desktop::SetTitle(GLFWwindow* window, const std::string& title) {
  glfwSetWindowTitle(window, title.c_str());
  return {};
}

int Desktop::WatchedFd() const { return -1; }
bool Desktop::Dispatch() { return false; }
void Desktop::Flush() {}
void Desktop::HandOverClipboard() {}

int X11KeyCodes::FromScanCode(int scancode) { return windows_.ToX11(scancode); }

}  // namespace flutter
