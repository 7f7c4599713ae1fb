#include "tarnex/desktop/desktop.hpp"

// Before GLFW, which otherwise defines APIENTRY itself.
#include <windows.h>

#include <GLFW/glfw3.h>

#include <iterator>
#include <string_view>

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

DesktopSettings ReadDesktopSettings() {
  DesktopSettings s;
  DWORD light = 1;
  DWORD size = sizeof light;
  // Missing on Windows before 10's dark mode: light, as those systems are.
  if (RegGetValueW(HKEY_CURRENT_USER,
                   L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light,
                   &size) == ERROR_SUCCESS) {
    s.dark = light == 0;
  }
  wchar_t format[80] = {};
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STIMEFORMAT, format,
                      static_cast<int>(std::size(format))) > 0) {
    // "H" is the 24-hour hour in the locale's pattern, "h" the 12-hour one.
    s.always_use_24_hour_format = std::wstring_view(format).find(L'H') != std::wstring_view::npos;
  }
  return s;
}

int X11KeyCodes::FromScanCode(int scancode) { return windows_.ToX11(scancode); }

}  // namespace flutter
