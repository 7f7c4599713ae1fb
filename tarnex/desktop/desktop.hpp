#pragma once

// The window system's services that the built-in plugins and the main loop use besides
// GLFW's window: the clipboard, the window title, key codes, and what the main loop
// waits on. One implementation per platform, chosen by the build: desktop/x11 (the
// runner's own X connection) and desktop/win32 (GLFW's clipboard and title).

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tarnex/desktop/windows_scan_code.hpp"
#include "tarnex/error.hpp"
#include "tarnex/internal/tasker/tasker.hpp"

struct GLFWwindow;

namespace flutter {

// How long a clipboard read may hold the main loop; a read the owner has not answered by
// then completes from the loop.
inline constexpr std::chrono::milliseconds kClipboardLoopBudget{50};
// How long a clipboard read may take in all: then it fails.
inline constexpr std::chrono::milliseconds kClipboardReadBound{1000};

// The clipboard, the title and the main loop's share of the window system. Not copyable.
// Main thread only.
//
// On X11 the clipboard and the title go through the runner's own connection, made when
// the main-thread queue is handed over; without one (no X display, or it failed), GLFW
// serves them. A clipboard read that another program takes long to answer completes from
// the main loop (x11::ClipboardReader). On Windows, GLFW reads the clipboard
// (OpenClipboard, GetClipboardData) synchronously: OpenClipboard fails at once while
// another program has the clipboard open, and text put there directly is copied at once.
// A program that offered its text with delayed rendering is asked for it by Windows
// (WM_RENDERFORMAT) inside GetClipboardData, which waits for that program: that wait is
// bounded by Windows, not by this runner.
class Desktop {
 public:
  // Called once per read with the clipboard's text or the read's error.
  using ClipboardDone = std::function<void(Result<std::string> text)>;

  Desktop();
  // Ends a clipboard read in progress without calling its ClipboardDone.
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // |main_thread| (not owned, drained by the main loop) is handed over once the engine
  // runs, after glfwInit, and null when the loop has ended. A clipboard read that
  // outlasts kClipboardLoopBudget ends through it; on X11 the runner's connection is made
  // here.
  void SetMainThreadQueue(tasker::Tasker* main_thread);

  // Puts |text| on the clipboard; the desktop keeps it and answers other programs from
  // the main loop.
  Error WriteClipboard(GLFWwindow* window, const std::string& text);
  // Reads the clipboard for |window| and calls |done| on the main thread: before the call
  // returns when the answer is there within kClipboardLoopBudget, else from the main loop
  // once the owner answers or kClipboardReadBound has passed. A read made while another
  // is waiting gets that read's answer.
  void ReadClipboard(GLFWwindow* window, ClipboardDone done);

  // Whether |err|, the error of a read, says only that the clipboard holds no text (no
  // owner, or none that offers text), as against a failure worth reporting.
  static bool HoldsNoText(const Error& err);

  // Sets |window|'s title.
  Error SetTitle(GLFWwindow* window, const std::string& title);

  // The descriptor the main loop watches for the desktop's events, -1 for none; Dispatch
  // handles them, and is false once nothing more will come.
  int WatchedFd() const;
  bool Dispatch();
  // Writes the requests made by the handlers of this pass (the title, taking the
  // clipboard); the main loop calls it after the pass's replies. A failure is logged.
  void Flush();

  // At the end of the main loop: if the clipboard holds our text and a clipboard manager
  // runs, hands the text to it, so that it outlives the process. Waits for the manager
  // kClipboardReadBound at most.
  void HandOverClipboard();

 private:
  struct Platform;
  std::unique_ptr<Platform> platform_;
};

// What the desktop says of the user's settings. On Windows: the apps' light or dark mode
// (the registry's AppsUseLightTheme) and the user locale's time format (24-hour when it
// has an "H"); the text scale is 1.0. On X11 nothing is read: light, 12-hour and 1.0.
struct DesktopSettings {
  bool dark = false;
  bool always_use_24_hour_format = false;
  double text_scale_factor = 1.0;
};
DesktopSettings ReadDesktopSettings();

// GLFW's key scan codes as the X11 key codes the "linux" keymap reads: GLFW's scan code
// itself on X11, which already is one; on Windows the PC scan code converted (0 when the
// key has none, logged once per code). Main thread.
class X11KeyCodes {
 public:
  int FromScanCode(int scancode);

 private:
  [[maybe_unused]] WindowsScanCodeConverter windows_;  // used on Windows only
};

}  // namespace flutter
