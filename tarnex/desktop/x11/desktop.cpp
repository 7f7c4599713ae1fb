#include "tarnex/desktop/desktop.hpp"

#include <GLFW/glfw3.h>

#include <utility>

#include "tarnex/desktop/glfw_clipboard.hpp"
#include "tarnex/desktop/x11/clipboard_reader.hpp"
#include "tarnex/desktop/x11/connection.hpp"
#include "tarnex/desktop/x11/selection_reader.hpp"
#include "tarnex/log.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace flutter {

// Destroyed in reverse order: the reader before the connection it uses.
struct Desktop::Platform {
  std::unique_ptr<x11::Connection> connection;
  ClipboardReader clipboard;
};

Desktop::Desktop() : platform_(std::make_unique<Platform>()) {}
Desktop::~Desktop() = default;

void Desktop::SetMainThreadQueue(tasker::Tasker* main_thread) {
  Platform& p = *platform_;
  p.clipboard.SetMainThreadQueue(main_thread);
  Display* display = main_thread != nullptr ? glfwGetX11Display() : nullptr;
  if (display != nullptr &&
      (p.connection == nullptr || p.connection->DisplayName() != DisplayString(display))) {
    auto [made, err] = x11::Connection::Open(DisplayString(display));
    if (err) plugin::LogLine("the clipboard and the title go through GLFW: " + err.Text());
    p.connection = std::move(made);
  }
  p.clipboard.SetDesktop(p.connection.get());
}

Error Desktop::WriteClipboard(GLFWwindow* window, const std::string& text) {
  return platform_->clipboard.Write(window, text);
}

void Desktop::ReadClipboard(GLFWwindow* window, ClipboardDone done) {
  platform_->clipboard.Read(window, std::move(done));
}

bool Desktop::HoldsNoText(const Error& err) { return err && err.Text() == x11::kNoText; }

Error Desktop::SetTitle(GLFWwindow* window, const std::string& title) {
  // Through the runner's connection: no wait for Xlib's lock, which the render thread
  // may hold while it presents.
  if (platform_->connection != nullptr) {
    return platform_->connection->SetTitle(static_cast<uint32_t>(glfwGetX11Window(window)), title);
  }
  glfwSetWindowTitle(window, title.c_str());
  return {};
}

int Desktop::WatchedFd() const {
  return platform_->connection != nullptr ? platform_->connection->Fd() : -1;
}

bool Desktop::Dispatch() {
  return platform_->connection != nullptr && platform_->connection->Dispatch();
}

void Desktop::Flush() {
  if (platform_->connection == nullptr) return;
  if (Error err = platform_->connection->Flush()) {
    plugin::LogLine("the desktop connection: " + err.Text());
  }
}

void Desktop::HandOverClipboard() {
  if (platform_->connection != nullptr) platform_->connection->HandOver(kClipboardReadBound);
}

// The desktops this runs on under X11 publish no settings it reads.
DesktopSettings ReadDesktopSettings() { return {}; }

int X11KeyCodes::FromScanCode(int scancode) { return scancode; }

}  // namespace flutter
