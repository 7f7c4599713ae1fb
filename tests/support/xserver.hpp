#pragma once

// A private X display for end-to-end tests: Xvfb with openbox as the EWMH window manager,
// and the X command-line tools the tests drive it with (xdotool, xprop, xwininfo, wmctrl,
// xclip, ImageMagick's import). POSIX only.

#ifndef _WIN32

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tarnex/error.hpp"
#include "tests/support/process.hpp"

namespace tarnex::testing {

using WindowId = unsigned long;

struct XServerOptions {
  int width = 1280;
  int height = 1024;
  // Sets the core screen's size in millimetres. Through RandR GLFW reads the output's
  // instead, which Xvfb leaves at 0, and then assumes 96 dots per inch.
  int dpi = 96;
  // false: no RandR extension, so GLFW measures the monitor by the core screen, |dpi|.
  bool randr = true;
  bool window_manager = true;  // start openbox
};

// An RGB image, 8 bits per channel, rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;

  struct Pixel {
    int r, g, b;
  };
  Pixel At(int x, int y) const;
};

// Xvfb on a display number it chooses itself (-displayfd), plus openbox. Start() returns
// only when the server accepts connections and the window manager manages windows
// (_NET_CLIENT_LIST is set), so a window created afterwards is shown. The destructor
// ends every process this object started: helpers first, then openbox, then Xvfb.
class XServer {
 public:
  static flutter::Result<std::unique_ptr<XServer>> Start(const XServerOptions& options = {});

  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer();

  // ":N"
  const std::string& Display() const { return display_; }

  // Environment for a client of this display.
  std::map<std::string, std::string> ClientEnv() const { return {{"DISPLAY", display_}}; }

  // Runs an X client tool against this display (see RunCommand).
  CommandResult Run(const std::vector<std::string>& argv) const;

  // The top-level window that process |pid| shows (its _NET_WM_PID), waited for until it
  // exists and is mapped. 0 on time-out.
  WindowId WaitForWindowOf(pid_t pid, std::chrono::milliseconds timeout = kE2eTimeout) const;

  // The value of a window property as xprop prints it after "NAME = ", e.g. "\"Loading..\""
  // for a string. Error when the property is not set.
  flutter::Result<std::string> Property(WindowId window, const std::string& name) const;

  // A 32-bit CARDINAL list property (e.g. _NET_WM_ICON) as numbers; empty when not set.
  std::vector<uint32_t> CardinalProperty(WindowId window, const std::string& name) const;

  // Inner size of the window in pixels as the X server sees it.
  flutter::Result<std::pair<int, int>> WindowSize(WindowId window) const;

  // Asks the window manager to close the window (_NET_CLOSE_WINDOW, as its close button does).
  flutter::Error CloseWindow(WindowId window) const;

  // The window's content as the X server holds it.
  flutter::Result<Image> Capture(WindowId window) const;
  // Saves the window's content; the format follows |path|'s extension.
  flutter::Error SaveScreenshot(WindowId window, const std::string& path) const;

  // Runs "xdotool <args>". Input goes through XTEST, like a real device.
  flutter::Error Xdotool(const std::vector<std::string>& args) const;

  // The text of the CLIPBOARD selection; an error when no client owns it.
  flutter::Result<std::string> Clipboard() const;
  // Makes a helper client own the CLIPBOARD with |text|; returns once it can be read back.
  // The helper is ended by this object's destructor (or when another client takes over).
  flutter::Error SetClipboard(const std::string& text);

  static std::string Hex(WindowId window);

 private:
  XServer() = default;

  std::string display_;
  std::unique_ptr<TempDir> dir_;  // logs of the server and the window manager
  std::unique_ptr<Process> xvfb_;
  std::unique_ptr<Process> openbox_;
  std::vector<std::unique_ptr<Process>> helpers_;
};

// Parses a binary PPM (P6, maxval 255).
flutter::Result<Image> ParsePpm(const std::string& bytes);

}  // namespace tarnex::testing

#endif  // _WIN32
